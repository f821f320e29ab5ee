// The control model, the property and event lists and their records, byte
// for byte as the loaded library hands them to the host, against values
// written out here; and the host's parsed view of them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/base/FarPointer.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Modules.h"
#include "tests/control/LoadedControl.h"

namespace {

using controltest::LoadedControl;

// A read-only view of the library's data segment. References inside it are 16-bit offsets from
// `base`, and 0 stands for no reference. It owns nothing, so it is valid only while the library
// stays loaded.
struct Segment {
  const std::uint8_t* base = nullptr;
  std::size_t size = 0;

  std::vector<std::uint8_t> Bytes(std::size_t offset, std::size_t count) const {
    EXPECT_LE(offset + count, size);
    return std::vector<std::uint8_t>(base + offset, base + offset + count);
  }
  // Low byte first: the bytes 00 03 read as 0x0300.
  std::uint16_t Word(std::size_t offset) const { return static_cast<std::uint16_t>(base[offset] | (base[offset + 1] << 8)); }
  // The zero-terminated text at a reference.
  std::string Text(std::uint16_t offset) const {
    EXPECT_NE(offset, 0);
    EXPECT_LT(offset, size);
    const char* p = reinterpret_cast<const char*>(base + offset);
    // The length is capped at the end of the segment, so a text without its terminator cannot run
    // past it.
    return std::string(p, strnlen(p, size - offset));
  }
};

Segment LibrarySegment(HINSTANCE instance) {
  const platform::ModuleDataSegment s = platform::GetModuleDataSegment(instance);
  return Segment{static_cast<const std::uint8_t*>(s.base), s.size};
}

// Writes the low byte first whatever the machine's own order, so 0x1234 becomes 34 12.
std::vector<std::uint8_t> LE16(std::uint16_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }
std::vector<std::uint8_t> LE32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}
// Concatenates the fields without padding, so the expected records have exactly the packed layout
// of the segment.
std::vector<std::uint8_t> Join(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
std::vector<std::uint8_t> B(std::uint8_t v) { return {v}; }

// What one property record should hold. The largest enumeration value is not listed, as it follows
// from the number of `values`.
struct ExpectedProperty {
  const char* name;
  std::uint32_t flags;
  std::uint8_t offset;
  std::uint8_t info;
  std::int32_t defaultValue;
  std::vector<std::string> values;
};

// In list order: row i belongs to entry 18 + i, after the host's own properties. The low byte of
// the flags is the property type, so 0x1E606 has type 6.
const ExpectedProperty kOwnProperties[] = {
    {"vFormatDate", 0x1E606, 5, 0, 0,
     {"0 - mm-dd-yyyy", "1 - mm-dd-yy", "2 - dd-mm-yyyy", "3 - dd-mm-yy", "4 - yyyymmdd", "5 - yymmdd",
      "6 - January 1, 1995", "7 - Jan 1, 1995", "8 - 01-Jan-1995"}},
    {"vFormatTime", 0x1E606, 7, 0, 0, {"0 - hh:mm", "1 - hh:mm am", "2 - hh:mm:ss", "3 - hh:mm:ss am", "4 - hhmm", "5 - hhmmss"}},
    {"vCommPort", 0x1E606, 9, 0, 0, {"0 - COM1", "1 - COM2", "2 - COM3", "3 - COM4"}},
    {"BorderStyle", 0x1E606, 11, 0, 0, {"0 - None", "1 - Thin", "2 - Thick", "3 - Double"}},
    {"vStart", 0xEE06, 27, 0, 0, {"0 - Inactive/Cancel", "1 - Initialize", "2 - Download"}},
    {"vID", 0x6603, 19, 0, 0, {}},
    {"vTimeOut", 0x16603, 23, 0, 65, {}},
    {"vShowStatus", 0x16604, 17, 16, -1, {}},
    {"vShowErrors", 0x16604, 15, 16, -1, {}},
    {"vLoadProgram", 0x16604, 13, 16, -1, {}},
    {"(About)", 0x45001, 0, 0, 0, {}},
    {"vProgFileName", 0x16601, 0, 0, 0, {}},
};

// Entries from 0xF000 upward are codes for properties the host supplies; lower ones are offsets of
// the library's own records.
const std::uint16_t kHostCodes[18] = {0xFFFF, 0xFFFE, 0xFFFC, 0xFFFB, 0xFFFA, 0xFFF9, 0xFFF8, 0xFFF7, 0xFFF2,
                                      0xFFED, 0xFFF1, 0xFFF0, 0xFFF6, 0xFFEB, 0xFFE6, 0xFFF5, 0xFFE0, 0xF000};

// What one event record should hold. In each row `words` is twice `count`, so ComInput's four
// parameters give 8.
struct ExpectedEvent {
  const char* name;
  std::uint16_t count;
  std::uint16_t words;
  std::vector<std::uint16_t> types;
  const char* profile;  // nullptr: none
};

// Row i belongs to entry 2 + i, after two host events. As the profiles show, type 6 is a string
// and type 1 an integer.
const ExpectedEvent kOwnEvents[] = {
    {"ComInput", 4, 8, {6, 6, 6, 1}, "vDate As String, vTime As String, vRec As String, vType As Integer"},
    {"ComError", 1, 2, {1}, "vError As Integer"},
    {"ComEnd", 0, 0, {}, nullptr},
};

class ModelBytesTest : public ::testing::Test {
 protected:
  // Loaded at design time. It must be declared before `seg`, whose initializer asks it for the
  // library instance.
  LoadedControl c{false};
  Segment seg = LibrarySegment(c.library->Instance());
  // The model's offset in the segment, where VBINITCC handed it over.
  std::uint16_t Model() const { return static_cast<std::uint16_t>(c.model->address - seg.base); }
};

// Before registration: the model is the 35-byte run that starts with the
// version 0x0300 and the flags 0x38 and holds the data size 35 and 8000.
std::uint16_t FindModel(const Segment& seg) {
  // Tries every byte offset, since the model need not be aligned, and stops where 35 bytes no
  // longer fit. Starting at 16 keeps 0 free to mean that nothing was found.
  for (std::size_t at = 16; at + 35 <= seg.size; ++at)
    if (seg.Word(at) == 0x0300 && seg.Word(at + 2) == 0x38 && seg.Word(at + 16) == 35 && seg.Word(at + 18) == 8000)
      return static_cast<std::uint16_t>(at);
  return 0;
}

TEST_F(ModelBytesTest, TheModelIs35BytesWithItsValues) {
  const std::uint16_t m = Model();
  ASSERT_LT(m, seg.size);
  const std::uint16_t name = seg.Word(m + 20);
  const std::uint16_t properties = seg.Word(m + 26);
  const std::uint16_t events = seg.Word(m + 28);
  // The far reference is stored low word first. It is read from the model because its value
  // depends on loading; what it points to is checked at the end.
  const std::uint32_t proc = static_cast<std::uint32_t>(seg.Word(m + 6)) | (static_cast<std::uint32_t>(seg.Word(m + 8)) << 16);
  // The references are taken from the model itself, so this comparison proves the layout and the
  // fixed values, and that the three name fields share one offset. The texts and the procedure are
  // checked separately below.
  const std::vector<std::uint8_t> expected = Join({
      LE16(0x0300), LE32(0x38), LE32(proc), LE16(0x0003), LE32(0), LE16(35), LE16(8000),
      LE16(name), LE16(name), LE16(name),  // the one text "Orvik"
      LE16(properties), LE16(events), B(0), B(2), B(0), LE16(0),
  });
  EXPECT_EQ(seg.Bytes(m, 35), expected);
  EXPECT_EQ(seg.Text(name), "Orvik");
  // The procedure is a far reference to the exported ORVIKCTLPROC.
  EXPECT_EQ(FarPointerTarget(proc), c.library->Export("ORVIKCTLPROC"));
}

TEST_F(ModelBytesTest, PropertyListHas30EntriesAndRecordsOf15Bytes) {
  const std::uint16_t list = seg.Word(Model() + 26);
  // Entries are two bytes each. After these 18 codes come 12 record offsets, which puts the
  // terminator at byte 60.
  for (int i = 0; i < 18; ++i) EXPECT_EQ(seg.Word(list + 2 * i), kHostCodes[i]) << "entry " << i;
  EXPECT_EQ(seg.Word(list + 2 * 30), 0) << "the terminator";
  for (int i = 0; i < 12; ++i) {
    const ExpectedProperty& p = kOwnProperties[i];
    SCOPED_TRACE(p.name);
    const std::uint16_t record = seg.Word(list + 2 * (18 + i));
    // A host code here would be followed as an offset into unrelated bytes, so the test stops.
    ASSERT_LT(record, 0xF000);
    const std::uint16_t name = seg.Word(record);
    const std::uint16_t values = seg.Word(record + 12);
    // The values count from 0: nine date formats give 8, four ports give 3, and a property without
    // texts gives 0.
    const std::uint8_t largest = p.values.empty() ? 0 : static_cast<std::uint8_t>(p.values.size() - 1);
    // The fields add up to 2 + 4 + 1 + 1 + 4 + 2 + 1 = 15 bytes.
    EXPECT_EQ(seg.Bytes(record, 15), Join({LE16(name), LE32(p.flags), B(p.offset), B(p.info),
                                           LE32(static_cast<std::uint32_t>(p.defaultValue)), LE16(values), B(largest)}));
    EXPECT_EQ(seg.Text(name), p.name);
    if (p.values.empty()) {
      EXPECT_EQ(values, 0);
    } else {
      // Consecutive zero-terminated texts.
      std::uint16_t at = values;
      for (const std::string& text : p.values) {
        EXPECT_EQ(seg.Text(at), text);
        // One more than the length steps over the terminator. "0 - None" has 8 characters, so "1 -
        // Thin" is expected 9 bytes further on.
        at = static_cast<std::uint16_t>(at + text.size() + 1);
      }
    }
  }
}

TEST_F(ModelBytesTest, EventListHasFiveEntriesAndRecordsOf14Bytes) {
  const std::uint16_t list = seg.Word(Model() + 28);
  EXPECT_EQ(seg.Word(list), 0xFFFF);
  EXPECT_EQ(seg.Word(list + 2), 0xF000);
  // Two host codes and three records fill bytes 0 to 9, so the terminator is at byte 10.
  EXPECT_EQ(seg.Word(list + 10), 0) << "the terminator";
  for (int i = 0; i < 3; ++i) {
    const ExpectedEvent& e = kOwnEvents[i];
    SCOPED_TRACE(e.name);
    const std::uint16_t record = seg.Word(list + 2 * (2 + i));
    const std::uint16_t name = seg.Word(record);
    const std::uint16_t types = seg.Word(record + 6);
    const std::uint16_t profile = seg.Word(record + 8);
    // Five words and a 32-bit zero make 14 bytes. The offsets of the types and the profile come
    // from the record and are followed below.
    EXPECT_EQ(seg.Bytes(record, 14),
              Join({LE16(name), LE16(e.count), LE16(e.words), LE16(types), LE16(profile), LE32(0)}));
    EXPECT_EQ(seg.Text(name), e.name);
    // An event without parameters, ComEnd here, has a zero reference in place of an empty list.
    if (e.types.empty()) {
      EXPECT_EQ(types, 0);
    } else {
      for (std::size_t t = 0; t < e.types.size(); ++t) EXPECT_EQ(seg.Word(types + 2 * t), e.types[t]);
    }
    if (e.profile == nullptr)
      EXPECT_EQ(profile, 0);
    else
      EXPECT_EQ(seg.Text(profile), e.profile);
  }
}

// Compares the host's parsed model with the same tables as the byte tests, so an error in the
// host's parsing shows up apart from one in the library's data.
TEST_F(ModelBytesTest, TheHostsViewMatchesTheBytes) {
  const vbhost::ModelInfo& m = *c.model;
  EXPECT_EQ(m.className, "Orvik");
  EXPECT_EQ(m.defaultName, "Orvik");
  EXPECT_EQ(m.windowClass, "Orvik");
  EXPECT_EQ(m.dataSize, 35);
  EXPECT_EQ(m.bitmapId, 8000);
  EXPECT_EQ(m.defaultEvent, 2);
  ASSERT_EQ(m.properties.size(), 30u);
  for (int i = 0; i < 18; ++i) {
    EXPECT_TRUE(m.properties[i].hostProperty);
    EXPECT_EQ(m.properties[i].entry, kHostCodes[i]);
  }
  EXPECT_EQ(m.properties[2].name, "BackColor");
  for (int i = 0; i < 12; ++i) {
    const ExpectedProperty& p = kOwnProperties[i];
    const vbhost::PropertyInfo& got = m.properties[18 + i];
    EXPECT_EQ(got.name, p.name);
    // The host's type is just the low byte of the flags: 0x16604 gives 4.
    EXPECT_EQ(got.type, p.flags & 0xFF) << p.name;
    EXPECT_EQ(got.defaultValue, p.defaultValue) << p.name;
    EXPECT_EQ(got.offset, p.offset) << p.name;
    EXPECT_EQ(got.enumTexts, p.values) << p.name;
  }
  EXPECT_EQ(m.FindProperty("vFormatDate")->enumTexts[2], "2 - dd-mm-yyyy");
  ASSERT_EQ(m.events.size(), 5u);
  EXPECT_TRUE(m.events[0].hostEvent && m.events[1].hostEvent);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(m.events[2 + i].name, kOwnEvents[i].name);
    EXPECT_EQ(m.events[2 + i].paramTypes, kOwnEvents[i].types);
    // A missing profile reaches the host's view as an empty string, not as a null pointer.
    EXPECT_EQ(m.events[2 + i].profile, kOwnEvents[i].profile ? kOwnEvents[i].profile : "");
  }
}

TEST_F(ModelBytesTest, OnlyVStartVIdAndAboutLackBit10000AndOnlyVStartHas800) {
  std::vector<std::string> without10000, with800;
  for (const vbhost::PropertyInfo& p : c.model->properties) {
    // The tables give no flags for the host's own properties, so only the library's twelve are
    // sorted here.
    if (p.hostProperty) continue;
    if (!(p.flags & 0x10000)) without10000.push_back(p.name);
    if (p.flags & 0x800) with800.push_back(p.name);
  }
  // The order is that of the property list. vStart's 0xEE06 lies below 0x10000 and contains 0x800,
  // so it appears in both lists.
  EXPECT_EQ(without10000, (std::vector<std::string>{"vStart", "vID", "(About)"}));
  EXPECT_EQ(with800, (std::vector<std::string>{"vStart"}));
}

// Loads the library directly, without the host, so that the model can be seen before VBINITCC has
// run. LoadedControl would register it at once.
TEST(ModelBeforeRegistrationTest, TheNamesAndTheProcedureAreFilledInByVbinitcc) {
  platform::ResetPlatform();
  const HINSTANCE instance = LoadLibrary(ORVIK_LIBRARY_PATH);
  // Instance values below 32 are error codes from LoadLibrary.
  ASSERT_GE(instance, 32);
  const Segment seg = LibrarySegment(instance);
  // No host has been told the model's address yet, so it has to be found by its fixed values.
  const std::uint16_t m = FindModel(seg);
  ASSERT_NE(m, 0);
  // The three name references at bytes 20 to 25 and the procedure at bytes 6 to 9 must still be
  // zero.
  EXPECT_EQ(seg.Bytes(m + 20, 6), std::vector<std::uint8_t>(6, 0));
  EXPECT_EQ(seg.Bytes(m + 6, 4), std::vector<std::uint8_t>(4, 0));
  // Comes after the last read through `seg`, which points into the library's own data.
  FreeLibrary(instance);
  platform::ResetPlatform();
}

}  // namespace
