// Reading a model from a library's data segment: one model laid out by hand,
// read whole, then broken one reference or record at a time; each break is
// refused with the place it lies.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "host/ModelInfo.h"
#include "platform/base/FarPointer.h"
#include "tests/support/ResultAssertions.h"

namespace {

using vbhost::ModelInfo;
using vbhost::ReadModel;

// Where the parts of the model lie in the segment.
constexpr WORD kDefaultName = 0x10;
// A text must end, zero byte included, before the next part begins: "FakeClass" takes 10 bytes
// from 0x18 and ends at 0x21, below 0x24.
constexpr WORD kClassName = 0x18;
constexpr WORD kWindowClass = 0x24;
constexpr WORD kProperty = 0x30;
constexpr WORD kPropertyName = 0x50;
// Two entries fill 0x60 to 0x63, and the untouched zero word at 0x64 ends the list.
constexpr WORD kPropertyList = 0x60;
constexpr WORD kEvent = 0x68;
constexpr WORD kEventName = 0x80;
constexpr WORD kParamTypes = 0x88;
constexpr WORD kProfile = 0x90;
constexpr WORD kEventList = 0xB0;
constexpr WORD kEnumTexts = 0xC0;
constexpr WORD kSpare = 0x200;  // 512 bytes to the end
constexpr std::size_t kSegmentSize = 0x400;

// Nothing here calls it. Its address goes into the model as a far reference, and the reader must
// turn that back into the same function.
LRESULT NoProcedure(HCTL, HWND, UINT, WPARAM, LPARAM) { return 0; }

// One Integer property "Count" kept at offset 0 of 2 bytes of data, the
// host's BackColor, and one event "Ping" with one Integer parameter.
// Its parts are public: each case of the table below breaks one of them.
class ModelReaderTest : public ::testing::Test {
 public:
  // The model record is kept apart from the segment because ReadModel takes it by its own pointer.
  // Both start zeroed, which supplies the terminators of the property and event lists without
  // writing them.
  ModelReaderTest() : segment_(kSegmentSize, 0), model_(MODEL_SIZE, 0) {
    proc_ = MakeFarPointer(reinterpret_cast<const void*>(&NoProcedure));
    Text(kDefaultName, "Fake");
    Text(kClassName, "FakeClass");
    Text(kWindowClass, "FakeWindow");
    Put16(segment_, kProperty + PROPINFO_NAME, kPropertyName);
    Put32(segment_, kProperty + PROPINFO_FLAGS, PROP_TYPE_INTEGER | PROP_STORE | PROP_READBACK);
    // Offset 0 with a data size of 2 leaves no spare byte, so a later case needs to move the value
    // by just one to make it overrun.
    segment_[kProperty + PROPINFO_OFFSET] = 0;
    Put32(segment_, kProperty + PROPINFO_DEFAULT, 7);
    Text(kPropertyName, "Count");
    Put16(segment_, kPropertyList, kProperty);
    Put16(segment_, kPropertyList + 2, HOST_PROP_BACKCOLOR);
    Put16(segment_, kEvent + EVENTINFO_NAME, kEventName);
    Put16(segment_, kEvent + EVENTINFO_PARAMCOUNT, 1);
    // The one Integer travels as a far reference of two words; the table lowers this to 1 to make
    // the block too small.
    Put16(segment_, kEvent + EVENTINFO_PARAMWORDS, 2);
    Put16(segment_, kEvent + EVENTINFO_PARAMTYPES, kParamTypes);
    Put16(segment_, kEvent + EVENTINFO_PROFILE, kProfile);
    Text(kEventName, "Ping");
    Put16(segment_, kParamTypes, EVENT_PARAM_INTEGER);
    Text(kProfile, "vNumber As Integer");
    Put16(segment_, kEventList, kEvent);

    Put16(model_, MODEL_VERSION, 0x0300);
    Put32(model_, MODEL_CONTROLPROC, proc_);
    Put16(model_, MODEL_DATASIZE, 2);
    Put16(model_, MODEL_DEFAULTNAME, kDefaultName);
    Put16(model_, MODEL_CLASSNAME, kClassName);
    Put16(model_, MODEL_WINDOWCLASS, kWindowClass);
    Put16(model_, MODEL_PROPERTIES, kPropertyList);
    Put16(model_, MODEL_EVENTS, kEventList);
  }
  ~ModelReaderTest() override { ReleaseFarPointer(proc_); }

  // Stores the low 16 bits, low byte first, and drops the rest; Put32 relies on this order to
  // place its low half first.
  static void Put16(std::vector<BYTE>& bytes, std::size_t at, DWORD value) {
    bytes[at] = static_cast<BYTE>(value & 0xFF);
    bytes[at + 1] = static_cast<BYTE>((value >> 8) & 0xFF);
  }
  static void Put32(std::vector<BYTE>& bytes, std::size_t at, DWORD value) {
    Put16(bytes, at, value & 0xFFFF);
    Put16(bytes, at + 2, value >> 16);
  }
  void Text(WORD at, const std::string& text) {
    std::copy(text.begin(), text.end(), segment_.begin() + at);
    segment_[at + text.size()] = 0;
  }

  // Reads the bytes as they stand at the moment of the call, so a test can alter segment_ or
  // model_ and read again.
  Result<ModelInfo> Read() const { return ReadModel(segment_.data(), segment_.size(), model_.data()); }

  std::vector<BYTE> segment_;
  std::vector<BYTE> model_;
  FARPTR proc_ = 0;
};

TEST_F(ModelReaderTest, AWholeModelReadsWithItsPropertiesAndEvents) {
  const Result<ModelInfo> m = Read();
  ASSERT_TRUE(Succeeded(m));
  EXPECT_EQ(m->defaultName, "Fake");
  EXPECT_EQ(m->className, "FakeClass");
  EXPECT_EQ(m->windowClass, "FakeWindow");
  // The far reference made in the constructor stays valid until the destructor releases it, so it
  // resolves during the whole test.
  EXPECT_EQ(m->proc, &NoProcedure);
  ASSERT_EQ(m->properties.size(), 2u);
  EXPECT_EQ(m->properties[0].name, "Count");
  EXPECT_EQ(m->properties[0].type, PROP_TYPE_INTEGER);
  EXPECT_EQ(m->properties[0].defaultValue, 7);
  EXPECT_TRUE(m->properties[1].hostProperty);
  // The segment holds no such text: the reader supplies the name from the HOST_PROP_BACKCOLOR
  // entry itself.
  EXPECT_EQ(m->properties[1].name, "BackColor");
  ASSERT_EQ(m->events.size(), 1u);
  EXPECT_EQ(m->events[0].paramTypes, std::vector<WORD>{EVENT_PARAM_INTEGER});
  EXPECT_EQ(m->events[0].profile, "vNumber As Integer");
}

TEST_F(ModelReaderTest, ABrokenReferenceOrRecordIsRefusedWithItsPlace) {
  struct Case {
    const char* what;
    // The fixture is passed in as an argument, so the lambdas need no captures and change its
    // public byte arrays directly.
    std::function<void(ModelReaderTest&)> breakIt;
    const char* reason;
  };
  const Case cases[] = {
      {"no procedure", [](ModelReaderTest& t) { Put32(t.model_, MODEL_CONTROLPROC, 0); },
       "the model's control procedure is not a valid far reference"},
      {"no class name", [](ModelReaderTest& t) { Put16(t.model_, MODEL_CLASSNAME, 0); },
       "the model has no class name or no window class"},
      {"a name past the segment's end", [](ModelReaderTest& t) { Put16(t.model_, MODEL_WINDOWCLASS, 0x0FF0); },
       "text at offset 0x0FF0 has no terminator inside the data segment"},
      {"a name running to the segment's end",
       [](ModelReaderTest& t) {
         // Fills the last 8 bytes, from 0x400 - 8 = 0x3F8, so the name starts inside the segment
         // but meets no zero before its end.
         std::fill(t.segment_.end() - 8, t.segment_.end(), 'x');
         Put16(t.model_, MODEL_DEFAULTNAME, static_cast<WORD>(kSegmentSize - 8));
       },
       "text at offset 0x03F8 has no terminator inside the data segment"},
      {"a property list outside", [](ModelReaderTest& t) { Put16(t.model_, MODEL_PROPERTIES, 0x0FF0); },
       "property list at offset 0x0FF0 lies outside the data segment"},
      {"a property list without its 0",
       [](ModelReaderTest& t) {
         // Writes 256 entries that each name the valid property record, so the missing 0 is the
         // one thing wrong with the list.
         for (std::size_t at = kSpare; at < kSegmentSize; at += 2) Put16(t.segment_, at, kProperty);
         Put16(t.model_, MODEL_PROPERTIES, kSpare);
       },
       "property list has no 0 terminator"},
      {"a property record across the end",
       [](ModelReaderTest& t) { Put16(t.segment_, kPropertyList, static_cast<WORD>(kSegmentSize - 6)); },
       "property record at offset 0x03FA lies outside the data segment"},
      {"a property without a name", [](ModelReaderTest& t) { Put16(t.segment_, kProperty + PROPINFO_NAME, 0); },
       "property 0 has no name"},
      {"an unknown data type",
       [](ModelReaderTest& t) { Put32(t.segment_, kProperty + PROPINFO_FLAGS, 5 | PROP_STORE); },
       "property Count has the unknown data type 5"},
      {"a value past the control's data", [](ModelReaderTest& t) { t.segment_[kProperty + PROPINFO_OFFSET] = 1; },
       "property Count does not fit the control's data"},
      {"an enumeration without texts",
       [](ModelReaderTest& t) { Put32(t.segment_, kProperty + PROPINFO_FLAGS, PROP_TYPE_ENUM | PROP_STORE); },
       "enumeration Count has no value texts"},
      {"an enumeration text past the end",
       [](ModelReaderTest& t) {
         Put32(t.segment_, kProperty + PROPINFO_FLAGS, PROP_TYPE_ENUM | PROP_STORE);
         Put16(t.segment_, kProperty + PROPINFO_ENUMLIST, kEnumTexts);
         // A largest value of 1 calls for two texts. The first, "0 - Off", takes 8 bytes from
         // 0xC0, so the second starts at 0xC8, the offset in the expected reason, and runs through
         // x to the end.
         t.segment_[kProperty + PROPINFO_ENUMMAX] = 1;
         t.Text(kEnumTexts, "0 - Off");
         std::fill(t.segment_.begin() + kEnumTexts + 8, t.segment_.end(), 'x');
       },
       "text at offset 0x00C8 has no terminator inside the data segment"},
      {"an event list outside", [](ModelReaderTest& t) { Put16(t.model_, MODEL_EVENTS, 0x0FF0); },
       "event list at offset 0x0FF0 lies outside the data segment"},
      {"a parameter block too small", [](ModelReaderTest& t) { Put16(t.segment_, kEvent + EVENTINFO_PARAMWORDS, 1); },
       "event Ping has a parameter block too small for its parameters"},
      {"parameter types outside",
       [](ModelReaderTest& t) { Put16(t.segment_, kEvent + EVENTINFO_PARAMTYPES, 0x0FF0); },
       "parameter types at offset 0x0FF0 lies outside the data segment"},
      {"an unknown parameter type", [](ModelReaderTest& t) { Put16(t.segment_, kParamTypes, 3); },
       "event Ping has the unknown parameter type 3"},
  };
  for (const Case& c : cases) {
    // Saved and put back around each case, so a read meets a single break and the order of the
    // table does not matter.
    const std::vector<BYTE> segment = segment_;
    const std::vector<BYTE> model = model_;
    c.breakIt(*this);
    EXPECT_TRUE(FailedWith(Read(), c.reason)) << c.what;
    segment_ = segment;
    model_ = model;
  }
  // The model is whole again here, so the refusal comes from the absent segment.
  EXPECT_TRUE(FailedWith(ReadModel(nullptr, 0, model_.data()), "no data segment or no model"));
}

}  // namespace
