// The program file preparation on a file of any content, named as a text
// file or (first input byte odd) as an initialisation file. It must end,
// keep at most 50 lines, and keep only lines that pass the program-line
// test, with the total their byte counts add up to.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "files/DiskFile.h"
#include "files/ProgramList.h"
#include "platform/dialogs/MessageBox.h"
#include "text/DynString.h"
#include "tests/support/TempDir.h"

namespace {

struct Files {
  std::string text;
  std::string profile;
};

Files MakeFiles() {
  platform::SetMessageBoxMode(platform::MessageBoxMode::Captured);
  // Removed when the process ends.
  static const TempDir dir;
  if (!dir.Ok()) __builtin_trap();
  return {dir.File("PROGRAM.TXT"), dir.File("PROGRAM.INI")};
}

bool Write(const std::string& path, const std::uint8_t* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return done == size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Files files = MakeFiles();
  if (size == 0) return -1;
  const std::string& path = (data[0] & 1) ? files.profile : files.text;
  if (!Write(path, data + 1, size - 1)) __builtin_trap();

  DiskFile file;
  ProgramList list;
  const bool ok = PrepareProgramList(DynString(path.c_str()), file, list);
  if (file.IsOpen()) __builtin_trap();
  if (!ok) {
    // A refused file leaves nothing of itself in the list.
    if (list.lineCount != 0 || list.total != 0 || !list.lines[0].IsEmpty()) __builtin_trap();
    return 0;
  }
  if ((data[0] & 1) != 0) __builtin_trap();  // a profile file holds no program line
  if (list.lineCount < 1 || list.lineCount > ProgramList::kCapacity) __builtin_trap();
  std::int32_t total = 0;
  for (std::int16_t i = 0; i < ProgramList::kCapacity; ++i) {
    const DynString& line = list.lines[i];
    if (i >= list.lineCount) {
      if (!line.IsEmpty()) __builtin_trap();
      continue;
    }
    if (line.IsEmpty() || line.Find("W ") == 0 || !line.Mid(10, 1).Equals(":")) __builtin_trap();
    if (line.Text()[line.Length() - 1] == ' ') __builtin_trap();  // trailing blanks are removed
    total += ProgramLineByteCount(line);
  }
  if (static_cast<std::int16_t>(total) != list.total) __builtin_trap();
  return 0;
}
