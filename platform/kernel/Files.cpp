// The kernel's file functions over POSIX files.
//
// A handle is a small number into the platform's table of open files. Every
// open file keeps its own logical position and a read buffer: _lread serves
// bytes from the buffer and refills it with one pread of a whole block, so a
// caller reading a byte at a time pays one system call per block, not per
// byte. Writes go straight to the file with pwrite at the logical position
// and drop the buffer, so a read after a write always sees the new bytes.
// Only regular files open: a directory, a pipe or a device would either read
// as nonsense or block the one thread of the system.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "platform/kernel/Files.h"
#include "platform/base/PlatformReset.h"

namespace {

// Handles 0-4 belonged to the standard devices on the original system; the
// table hands out numbers from 5 upward, the lowest free first.
constexpr HFILE kFirstHandle = 5;
constexpr std::size_t kMaxOpenFiles = 256;
constexpr std::size_t kBlockSize = 4096;
constexpr UINT kReadFailed = static_cast<UINT>(-1);
constexpr UINT kWriteFailed = static_cast<UINT>(-1);

struct OpenFile {
  int fd = -1;
  std::int64_t position = 0;  // the logical position the caller sees
  // The buffered block: bytes [blockStart, blockStart + blockLength) of the file.
  std::int64_t blockStart = 0;
  std::size_t blockLength = 0;
  std::unique_ptr<char[]> block;

  void DropBlock() { blockLength = 0; }
};

struct FileTable {
  std::vector<std::unique_ptr<OpenFile>> slots;

  void CloseAll() {
    for (auto& slot : slots) {
      if (slot) {
        ::close(slot->fd);
        slot.reset();
      }
    }
  }

  OpenFile* Find(HFILE handle) {
    if (handle < kFirstHandle) return nullptr;
    const std::size_t index = static_cast<std::size_t>(handle - kFirstHandle);
    if (index >= slots.size()) return nullptr;
    return slots[index].get();
  }

  HFILE Add(int fd) {
    std::size_t index = 0;
    while (index < slots.size() && slots[index]) ++index;
    if (index >= kMaxOpenFiles) return HFILE_ERROR;
    if (index == slots.size()) slots.emplace_back();
    auto file = std::make_unique<OpenFile>();
    file->fd = fd;
    file->block = std::make_unique<char[]>(kBlockSize);
    slots[index] = std::move(file);
    return static_cast<HFILE>(index + kFirstHandle);
  }

  bool Remove(HFILE handle) {
    OpenFile* file = Find(handle);
    if (file == nullptr) return false;
    ::close(file->fd);
    slots[static_cast<std::size_t>(handle - kFirstHandle)].reset();
    return true;
  }
};

FileTable& Table() {
  static FileTable table;
  return table;
}

// A platform reset (between tests) closes every file still open.
[[maybe_unused]] const bool kResetRegistered = [] {
  platform::OnPlatformReset(platform::ResetStage::kClients, [] { Table().CloseAll(); });
  return true;
}();

// Opens path with the given flags, accepts only a regular file, and enters it
// in the table. O_NONBLOCK keeps the open itself from waiting on a pipe.
HFILE OpenRegular(LPCSTR path, int flags, mode_t createMode) {
  if (path == nullptr || path[0] == '\0') {
    errno = ENOENT;
    return HFILE_ERROR;
  }
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC | O_NONBLOCK, createMode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return HFILE_ERROR;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    errno = ENODEV;
    return HFILE_ERROR;
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  const HFILE handle = Table().Add(fd);
  if (handle == HFILE_ERROR) {
    ::close(fd);
    errno = EMFILE;
  }
  return handle;
}

ssize_t ReadAt(int fd, void* buffer, std::size_t count, std::int64_t offset) {
  ssize_t got;
  do {
    got = ::pread(fd, buffer, count, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  return got;
}

}  // namespace

HFILE _lopen(LPCSTR path, std::int16_t mode) {
  // The low two bits choose the access; the sharing bits (0x10-0x40) of the
  // original system are accepted and have no meaning here.
  int flags = -1;
  switch (mode & 0x03) {
    case OF_READ: flags = O_RDONLY; break;
    case OF_WRITE: flags = O_WRONLY; break;
    case OF_READWRITE: flags = O_RDWR; break;
    default: break;
  }
  if ((mode & ~0x0073) != 0 || flags < 0) {
    errno = EINVAL;
    return HFILE_ERROR;
  }
  return OpenRegular(path, flags, 0);
}

HFILE _lcreat(LPCSTR path, std::int16_t attribute) {
  // Attribute bit 0 makes the new file read-only; the handle returned is
  // still open for reading and writing, as on the original system. Hidden
  // and system bits have no meaning here.
  if (attribute < 0 || attribute > 7) return HFILE_ERROR;
  const mode_t mode = (attribute & 1) != 0 ? 0444 : 0666;
  return OpenRegular(path, O_RDWR | O_CREAT | O_TRUNC, mode);
}

HFILE _lclose(HFILE file) { return Table().Remove(file) ? 0 : HFILE_ERROR; }

UINT _lread(HFILE handle, void* buffer, UINT count) {
  OpenFile* file = Table().Find(handle);
  if (file == nullptr || (buffer == nullptr && count > 0)) return kReadFailed;
  if (count == 0) return 0;
  char* out = static_cast<char*>(buffer);
  // The common case: the bytes are all in the buffered block.
  const std::int64_t offset = file->position - file->blockStart;
  if (offset >= 0 && static_cast<std::uint64_t>(offset) + count <= file->blockLength) {
    if (count == 1) {
      *out = file->block[static_cast<std::size_t>(offset)];
    } else {
      std::memcpy(out, file->block.get() + offset, count);
    }
    file->position += count;
    return count;
  }
  std::size_t done = 0;
  while (done < count) {
    const std::int64_t blockEnd = file->blockStart + static_cast<std::int64_t>(file->blockLength);
    if (file->position >= file->blockStart && file->position < blockEnd) {
      const std::size_t offset = static_cast<std::size_t>(file->position - file->blockStart);
      std::size_t take = file->blockLength - offset;
      if (take > count - done) take = count - done;
      std::memcpy(out + done, file->block.get() + offset, take);
      done += take;
      file->position += static_cast<std::int64_t>(take);
      continue;
    }
    const std::size_t wanted = count - done;
    if (wanted >= kBlockSize) {
      // A large read bypasses the buffer.
      const ssize_t got = ReadAt(file->fd, out + done, wanted, file->position);
      if (got < 0) return done > 0 ? static_cast<UINT>(done) : kReadFailed;
      done += static_cast<std::size_t>(got);
      file->position += got;
      break;
    }
    const ssize_t got = ReadAt(file->fd, file->block.get(), kBlockSize, file->position);
    if (got < 0) {
      file->DropBlock();
      return done > 0 ? static_cast<UINT>(done) : kReadFailed;
    }
    file->blockStart = file->position;
    file->blockLength = static_cast<std::size_t>(got);
    if (got == 0) break;  // end of the file
  }
  return static_cast<UINT>(done);
}

UINT _lwrite(HFILE handle, const void* buffer, UINT count) {
  OpenFile* file = Table().Find(handle);
  if (file == nullptr || (buffer == nullptr && count > 0)) return kWriteFailed;
  file->DropBlock();
  if (count == 0) {
    // Writing nothing sets the file's length to the current position, as on
    // the original system.
    return ::ftruncate(file->fd, static_cast<off_t>(file->position)) == 0 ? 0 : kWriteFailed;
  }
  const char* in = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t put = ::pwrite(file->fd, in + done, count - done, static_cast<off_t>(file->position));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return done > 0 ? static_cast<UINT>(done) : kWriteFailed;
    done += static_cast<std::size_t>(put);
    file->position += put;
  }
  return static_cast<UINT>(done);
}

LONG _llseek(HFILE handle, LONG offset, std::int16_t origin) {
  OpenFile* file = Table().Find(handle);
  if (file == nullptr) return -1;
  std::int64_t base;
  switch (origin) {
    case 0: base = 0; break;
    case 1: base = file->position; break;
    case 2: {
      struct stat info {};
      if (::fstat(file->fd, &info) != 0) return -1;
      base = static_cast<std::int64_t>(info.st_size);
      break;
    }
    default: return -1;
  }
  const std::int64_t target = base + offset;
  // The position must fit the 32-bit result; moving past the end is allowed.
  if (target < 0 || target > std::numeric_limits<LONG>::max()) return -1;
  file->position = target;
  return static_cast<LONG>(target);
}
