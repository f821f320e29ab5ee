#include "files/DiskFile.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/dialogs/MessageBox.h"
#include "platform/kernel/Profiles.h"
#include "platform/user/User.h"

namespace {

constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;
constexpr UINT kReadFailed = static_cast<UINT>(-1);
// A line mode write goes out in pieces that a 16-bit count can carry.
constexpr std::size_t kWritePiece = 32768;

// The errors of an open for writing that an open for reading may not meet.
bool WritingRefused(int error) { return error == EACCES || error == EROFS || error == EPERM; }

void Warn(LPCSTR text) {
  MessageBeep(0xFFFF);
  MessageBox(0, text, "ERROR", MB_OK);
}

void WriteAll(HFILE handle, const char* bytes, std::size_t count) {
  while (count > 0) {
    const std::size_t piece = std::min(count, kWritePiece);
    const UINT written = _lwrite(handle, bytes, static_cast<UINT>(piece));
    if (written == static_cast<UINT>(-1) || written == 0) return;
    bytes += written;
    count -= written;
  }
}

}  // namespace

DiskFile::~DiskFile() { Close(); }

bool DiskFile::NamesProfileFile(const DynString& fileName) {
  DynString trimmed(fileName);
  trimmed.TrimRight(" ");
  if (trimmed.Length() < 3) return false;
  DynString tail = trimmed.Right(3);
  tail.ToUpper();
  return tail.Equals("INI");
}

std::int16_t DiskFile::Exists(const DynString& fileName) {
  if (isOpen_ != 0) return 1;
  const HFILE probe = _lopen(fileName.Text(), OF_READ);
  if (probe == HFILE_ERROR) return 0;
  _lclose(probe);
  return 1;
}

std::int16_t DiskFile::Open(const DynString& fileName, std::uint16_t length) {
  if (isOpen_ != 0) {
    if (profileMode_ == 0) Rewind();
    return 1;
  }
  const bool profile = NamesProfileFile(fileName);
  if (Exists(fileName) == 0) {
    // A file that exists but cannot be read must not be created anew: that
    // would empty it. It cannot be opened for reading and writing either.
    const HFILE writable = _lopen(fileName.Text(), OF_WRITE);
    if (writable != HFILE_ERROR) {
      _lclose(writable);
      return 0;
    }
    const HFILE created = _lcreat(fileName.Text(), 0);
    if (created == HFILE_ERROR) return 0;
    _lclose(created);
  }
  HFILE opened = 0;
  if (!profile) {
    opened = _lopen(fileName.Text(), OF_READWRITE);
    // A file this user may read but not write (read-only, root's, on a
    // read-only mount) is opened for reading: the control only reads its
    // files, and a write to it fails without changing the result.
    if (opened == HFILE_ERROR && WritingRefused(errno)) opened = _lopen(fileName.Text(), OF_READ);
    if (opened == HFILE_ERROR) return 0;
  }
  handle_ = opened;
  isOpen_ = 1;
  name_.Assign(fileName);
  recordLength_ = length;
  savedPosition_ = 0;
  profileMode_ = profile ? 1 : 0;
  atEnd_ = 0;
  return 1;
}

DynString DiskFile::Read(const DynString& section, const DynString& entry) {
  if (isOpen_ == 0) {
    Warn("Cannot READ! File not OPEN!");
    return DynString();
  }
  if (profileMode_ != 0) {
    char buffer[256];
    std::fill(std::begin(buffer), std::end(buffer), ' ');
    buffer[255] = '\0';
    GetPrivateProfileString(section.Text(), entry.Text(), "", buffer, 256, name_.Text());
    DynString value(buffer);
    value.TrimRight(" ");
    return value;
  }
  return recordLength_ != 0 ? ReadRecord() : ReadLine();
}

DynString DiskFile::ReadRecord() {
  savedPosition_ = Tell();
  std::vector<char> buffer(static_cast<std::size_t>(recordLength_) + 1, ' ');
  buffer[recordLength_] = '\0';
  const UINT got = _lread(handle_, buffer.data(), recordLength_);
  if (got == 0 || got == kReadFailed) {
    atEnd_ = 1;
    return DynString();
  }
  // The text ends at the record's first NUL byte, if any.
  DynString record(buffer.data());
  record.TrimRight(" ");
  return record;
}

DynString DiskFile::ReadLine() {
  savedPosition_ = Tell();
  // The line is gathered here and becomes a string once, at its end.
  char line[kMaxLineLength + 1];
  std::uint16_t length = 0;
  while (length < kMaxLineLength) {
    char byte = 0;
    if (_lread(handle_, &byte, 1) != 1) {
      atEnd_ = 1;
      break;
    }
    if (byte == kCarriageReturn) {
      char next = 0;
      if (_lread(handle_, &next, 1) != 1) {
        atEnd_ = 1;
      } else if (next != kLineFeed) {
        // A lone CR ends the line; the byte after it begins the next one.
        SeekTo(Tell() - 1);
      }
      break;
    }
    if (byte != 0) line[length++] = byte;
  }
  line[length] = '\0';
  return DynString(line);
}

std::int16_t DiskFile::Write(const DynString& first, const DynString& second, const DynString& third) {
  if (isOpen_ == 0) {
    Warn("Cannot WRITE! File not OPEN!");
    return 1;
  }
  if (profileMode_ != 0) {
    return WritePrivateProfileString(first.Text(), second.Text(), third.Text(), name_.Text()) != 0 ? 1 : 0;
  }
  if (recordLength_ != 0) {
    std::string record(recordLength_, ' ');
    const std::size_t take = std::min<std::size_t>(first.Length(), recordLength_);
    record.replace(0, take, first.Text(), take);
    savedPosition_ = Tell();
    WriteAll(handle_, record.data(), record.size());
    return 1;
  }
  DynString line(first);
  line.CutAtCR();
  line.AppendCRLF();
  savedPosition_ = Tell();
  WriteAll(handle_, line.Text(), line.Length());
  return 1;
}

void DiskFile::Close() {
  if (isOpen_ == 0) return;
  if (profileMode_ == 0) _lclose(handle_);
  name_.Clear();
  isOpen_ = 0;
  profileMode_ = 0;
  atEnd_ = 0;
  recordLength_ = 0;
  handle_ = 0;
  savedPosition_ = 0;
}

std::int32_t DiskFile::Tell() const { return _llseek(handle_, 0, 1); }

std::int32_t DiskFile::Length() const {
  const LONG position = Tell();
  const LONG length = _llseek(handle_, 0, 2);
  _llseek(handle_, position, 0);
  return length;
}

std::int32_t DiskFile::SeekTo(std::int32_t position) {
  if (!Movable()) return -1;
  savedPosition_ = Tell();
  if (position < Length()) {
    atEnd_ = 0;
    return _llseek(handle_, position, 0);
  }
  atEnd_ = 1;
  return _llseek(handle_, 0, 2);
}

std::int32_t DiskFile::Rewind() {
  if (!Movable()) return -1;
  savedPosition_ = Tell();
  atEnd_ = 0;
  return _llseek(handle_, 0, 0);
}

std::int32_t DiskFile::SeekEnd() {
  if (!Movable()) return -1;
  if (Length() > 0) {
    savedPosition_ = Tell();
    _llseek(handle_, 0, 2);
  }
  atEnd_ = 1;
  return Tell();
}
