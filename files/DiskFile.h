// The control's own file object over the kernel's file functions. A file is
// opened in one of three ways, chosen at DiskFile::Open:
// - line mode (record length 0): text lines ended by CR LF or a lone CR; a
//   lone LF is an ordinary character; a line holds at most 512 characters;
// - record mode (record length n): records of n bytes;
// - profile mode (a name ending in INI): values read and written by section
//   and entry through the kernel's profile functions; nothing is held open.
// Operations report 1 for success and 0 for failure.
#pragma once

#include <cstdint>

#include "platform/kernel/Files.h"
#include "text/DynString.h"

class DiskFile {
 public:
  static constexpr std::uint16_t kMaxLineLength = 512;

  DiskFile() = default;
  // Closes the file.
  ~DiskFile();
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  // True when, after trailing blanks are removed, the name's last three
  // characters are I, N and I in any case (no dot needed).
  static bool NamesProfileFile(const DynString& fileName);

  // 1 when the file can be opened for reading; 1 at once while open.
  std::int16_t Exists(const DynString& fileName);
  // Opens (creating the file when it does not exist) for reading and
  // writing, or for reading only when this user may not write it (then a
  // write changes nothing). An open object stays with its file and moves to
  // its start.
  std::int16_t Open(const DynString& fileName, std::uint16_t recordLength);
  // The next line or record, or in profile mode the value of entry in
  // section; the empty text at the end.
  DynString Read(const DynString& section, const DynString& entry);
  // Line mode: first up to its first CR, then CR LF. Record mode: first cut
  // or blank-filled to the record length. Profile mode: entry second of
  // section first becomes third.
  std::int16_t Write(const DynString& first, const DynString& second, const DynString& third);
  std::int16_t AtEnd() const { return atEnd_; }
  void Close();

  std::int32_t Tell() const;
  // The length; the position is unchanged.
  std::int32_t Length() const;
  // The moves do nothing (result -1) when closed or in profile mode.
  std::int32_t SeekTo(std::int32_t position);
  std::int32_t Rewind();
  std::int32_t SeekEnd();

  const DynString& Name() const { return name_; }
  std::int32_t SavedPosition() const { return savedPosition_; }
  std::int16_t IsOpen() const { return isOpen_; }
  std::int16_t ProfileMode() const { return profileMode_; }

 private:
  bool Movable() const { return isOpen_ != 0 && profileMode_ == 0; }
  DynString ReadLine();
  DynString ReadRecord();

  HFILE handle_ = 0;
  DynString name_;
  std::uint16_t recordLength_ = 0;
  std::int16_t isOpen_ = 0;
  std::int32_t savedPosition_ = 0;
  std::int16_t profileMode_ = 0;
  std::int16_t atEnd_ = 0;
};
