/*
 * Preparation empties the caller's list, then fills it from the built-in table or by filtering a
 * file's lines, adding each kept line's byte count to the total. Both overrun exits empty the list
 * again, so no partial program remains.
 */
#include "files/ProgramList.h"

#include <utility>

#include "resources/BuiltInProgramTable.h"

namespace {

// With its trailing blanks already removed.
bool IsProgramLine(const DynString& line) {
  if (line.IsEmpty()) return false;
  // Positions count from 1 and Find gives 0 for no match: in "W 080B.02:8080" the colon is
  // character 10.
  return line.Mid(10, 1).Equals(":") && line.Find("W ") != 0;
}

void Empty(ProgramList& list) {
  for (DynString& line : list.lines) line.Clear();
  list.lineCount = 0;
  list.total = 0;
}

bool ReadProgramFile(const DynString& fileName, DiskFile& file, ProgramList& list) {
  // An object still open would ignore the new name in Open and rewind its old file.
  file.Close();
  if (DiskFile::NamesProfileFile(fileName)) return false;
  // Open creates a missing file, so absence must be caught first.
  if (file.Exists(fileName) == 0) return false;
  if (file.Open(fileName, 0) == 0) return false;
  const DynString none;
  std::int32_t linesRead = 0;
  bool accepted = false;
  while (file.AtEnd() == 0) {
    // Remarks count too, so a file without program lines also reaches the limit.
    if (++linesRead > kMaxProgramFileLines) {
      file.Close();
      Empty(list);
      return false;
    }
    DynString line = file.Read(none, none);
    line.TrimRight(" ");
    if (!IsProgramLine(line)) continue;
    accepted = true;
    // A 51st program line: the list cannot hold the whole program, and a
    // reader loaded with part of one does not run.
    if (list.lineCount >= ProgramList::kCapacity) {
      file.Close();
      Empty(list);
      return false;
    }
    // Count the bytes before the move below gives up the line's text.
    list.total = static_cast<std::int16_t>(list.total + ProgramLineByteCount(line));
    list.lines[list.lineCount++] = std::move(line);
  }
  file.Close();
  return accepted;
}

}  // namespace

std::int16_t ProgramLineByteCount(const DynString& line) {
  return static_cast<std::int16_t>(line.Mid(8, 2).HexToLong());
}

bool PrepareProgramList(const DynString& fileName, DiskFile& file, ProgramList& list) {
  Empty(list);
  if (!fileName.IsEmpty()) return ReadProgramFile(fileName, file, list);
  for (std::int16_t index = 0; index < kBuiltInProgramLineCount; ++index) {
    list.lines[index] = BuiltInProgramLine(index);
    list.total = static_cast<std::int16_t>(list.total + ProgramLineByteCount(list.lines[index]));
  }
  return true;
}

DynString BuiltInProgramLine(std::int16_t index) {
  if (index < 0 || index >= kBuiltInProgramLineCount) return DynString();
  return DynString(kBuiltInProgramLines[index]);
}

bool BuiltInProgramIsGenuine() { return kBuiltInProgramGenuine; }
