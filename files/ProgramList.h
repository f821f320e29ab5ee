// The reader program the session loads into the reader: either the program
// built into the control or the W lines of a reader program file.
//
// A reader program file is a text file (lines end with CR LF or a lone CR;
// see DiskFile). A line, with its trailing blanks removed, is a program line
// when it is not empty, its 10th character is ":" (a shorter line is tested
// on its last character) and it holds "W " somewhere; every other line is a
// remark. A program line is a complete memory-write command, for example
// "W 080B.02:8080": address 080B, byte count 02, data bytes 80 80.
#pragma once

#include <cstdint>

#include "files/DiskFile.h"
#include "text/DynString.h"

struct ProgramList {
  static constexpr std::int16_t kCapacity = 50;

  DynString lines[kCapacity];  // W commands in sending order, without CR LF
  std::int16_t lineCount = 0;  // lines taken from a file (0 for the built-in program)
  std::int16_t total = 0;      // sum of the byte counts of the lines
};

// Reading a program file stops after this many lines: a file that grows
// while it is read (or any file this long) is refused.
constexpr std::int32_t kMaxProgramFileLines = 1 << 20;

// The byte count of a program line: its characters 8 and 9 as hexadecimal.
std::int16_t ProgramLineByteCount(const DynString& line);

// Fills the list from the built-in program (empty file name) or from the
// named reader program file, read with file (closed before and after).
// Fails for a missing file, one that cannot be opened for reading and
// writing, one without a program line, one with more program lines than the
// list holds (50), a name ending in INI (such a file opens as a profile
// file, which holds no lines), and a file longer than kMaxProgramFileLines
// lines. A failed preparation leaves the list empty.
bool PrepareProgramList(const DynString& fileName, DiskFile& file, ProgramList& list);

// Command index 0-21 of the built-in program; the empty text for any other.
DynString BuiltInProgramLine(std::int16_t index);

// False when the built-in program's unknown bytes are placeholder filler (a
// reader loaded with it would not run).
bool BuiltInProgramIsGenuine();
