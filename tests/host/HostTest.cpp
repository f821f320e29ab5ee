// The host against a small fake control: reading a model from its bytes,
// placing controls, the property paths the flag bits choose, events with
// converted parameters, reflected commands, and the host's texts.
#include <gtest/gtest.h>

#include "host/Control.h"
#include "host/Host.h"
#include "platform/loop/EventLoop.h"
#include "platform/base/FarPointer.h"
#include "platform/user/User.h"
#include "tests/host/FakeControl.h"
#include "tests/support/ResultAssertions.h"

namespace {

using vbhost::Control;
using vbhost::EventArgs;
using vbhost::Host;

// Drives the host from outside: a test sets or reads properties, sends WM_COMMAND to the form's
// window or calls the VB functions, then compares the outcome with the log kept inside the fake
// library. SetUp builds host, library, model, form and control in that order, since each step
// needs an earlier one. The fixture owns host_ alone; its other pointers refer to things reached
// through the host and go stale when those are removed or unloaded. The platform is reset on both
// sides of a test, so windows and handles do not carry over.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetPlatform();
    host_ = std::make_unique<Host>();
    const Result<vbhost::ControlLibrary*> library = host_->LoadControl(FAKE_CONTROL_PATH, true);
    ASSERT_TRUE(Succeeded(library));
    library_ = *library;
    // The log lives in the loaded library, so its address has to come from an exported function.
    log_ = reinterpret_cast<FakeControlLogProc>(library_->Export("FakeControlLogOf"))();
    // Clears the entries but leaves initCalls, which the model test still checks. Whatever placing
    // the control logged would show up in later comparisons.
    log_->entries.clear();
    model_ = library_->FindModel("Fake");
    ASSERT_NE(model_, nullptr);
    form_ = &host_->CreateForm("Form1", 300, 200);
    const Result<Control*> control = form_->PlaceControl(*model_, 10, 10, 100, 40);
    ASSERT_TRUE(Succeeded(control));
    control_ = *control;
  }
  void TearDown() override {
    // The host goes first, so its forms and controls are torn down while the platform state they
    // use still exists.
    host_.reset();
    platform::ResetPlatform();
  }

  // What the control's window would send its form.
  LRESULT Notify(WORD code) {
    // The low word carries the control's window and the high word the code, which is where
    // FAKECTLPROC looks for it. SendMessage is synchronous, so handlers have run by the time this
    // returns.
    return SendMessage(form_->Window(), WM_COMMAND, 1, MAKELPARAM(control_->Window(), code));
  }
  // Reads low byte first, as the fake does; bytes FF FF give -1.
  std::int16_t Stored16(int offset) const {
    return static_cast<std::int16_t>(control_->Data()[offset] | (control_->Data()[offset + 1] << 8));
  }

  std::unique_ptr<Host> host_;
  vbhost::ControlLibrary* library_ = nullptr;
  FakeControlLog* log_ = nullptr;
  const vbhost::ModelInfo* model_ = nullptr;
  vbhost::Form* form_ = nullptr;
  Control* control_ = nullptr;
};

TEST_F(HostTest, ReadsTheModelFromTheLibrarysBytes) {
  EXPECT_EQ(model_->version, 0x0300);
  EXPECT_EQ(model_->dataSize, 14);
  EXPECT_EQ(model_->windowClass, "Fake");
  // BackColor and the fake's six records; the terminating 0 is not counted.
  ASSERT_EQ(model_->properties.size(), 7u);
  EXPECT_TRUE(model_->properties[0].hostProperty);
  EXPECT_EQ(model_->properties[0].name, "BackColor");
  const vbhost::PropertyInfo* mode = model_->FindProperty("Mode");
  ASSERT_NE(mode, nullptr);
  // The index is the place in the property list, with the host's own BackColor at 0 and Caption at
  // 1.
  EXPECT_EQ(mode->index, 2);
  EXPECT_EQ(mode->type, PROP_TYPE_ENUM);
  EXPECT_EQ(mode->enumTexts, (std::vector<std::string>{"0 - Off", "1 - On", "2 - Auto"}));
  EXPECT_EQ(model_->FindProperty("Flag")->defaultValue, -1);
  ASSERT_EQ(model_->events.size(), 3u);
  EXPECT_TRUE(model_->events[0].hostEvent);
  const vbhost::EventInfo* ping = model_->FindEvent("Ping");
  ASSERT_NE(ping, nullptr);
  EXPECT_EQ(ping->paramTypes, (std::vector<WORD>{EVENT_PARAM_STRING, EVENT_PARAM_INTEGER}));
  EXPECT_EQ(ping->profile, "vText As String, vNumber As Integer");
  EXPECT_EQ(model_->FindEvent("Done")->paramCount, 0);
  EXPECT_EQ(log_->initCalls, 1);
}

// Does not use the fixture, whose SetUp demands a successful load. Every case gets a fresh Host,
// and a refused library must leave nothing behind in its list.
TEST(HostLoadTest, LibrariesThatCannotServeAreRefusedWithAReason) {
  platform::ResetPlatform();
  struct Case {
    const char* path;
    const char* reason;
  };
  const Case cases[] = {
      {"/nonexistent/libnothing.so", "cannot load"},
      {NOT_A_CONTROL_PATH, "no VBINITCC"},
      // A property record reference outside the data segment.
      {BAD_CONTROL_PATH, "does not read"},
  };
  for (const Case& c : cases) {
    Host host;
    EXPECT_TRUE(FailedWith(host.LoadControl(c.path, true), c.reason)) << c.path;
    EXPECT_TRUE(host.Libraries().empty());
  }
  platform::ResetPlatform();
}

TEST_F(HostTest, NewControlDataHoldsTheDefaults) {
  EXPECT_EQ(control_->DataSize(), 14u);
  EXPECT_EQ(Stored16(2), 1);   // Mode
  EXPECT_EQ(Stored16(4), -1);  // Flag: True
  EXPECT_TRUE(Holds(control_->GetProperty("Count"), 7));
  EXPECT_TRUE(Holds(control_->GetProperty("BackColor"), 0x00FFFFFF));
  EXPECT_TRUE(Holds(control_->GetPropertyText("Caption"), ""));
}

// Traces one change: FAKECTLPROC logs the old value 1, then sends its window index 2 and value 2,
// logged as "window 2 2", and then reaches VBDefControlProc. If the host stored the value before
// sending the message, the first entry would read "before 2".
TEST_F(HostTest, ThePropertySetMessageComesBeforeTheHostStoresTheValue) {
  ASSERT_TRUE(Succeeded(control_->SetProperty("Mode", 2)));
  EXPECT_EQ(log_->entries, (std::vector<std::string>{"before 1", "window 2 2"}));
  EXPECT_TRUE(Holds(control_->GetProperty("Mode"), 2));
  EXPECT_TRUE(Holds(control_->GetPropertyText("Mode"), "2 - Auto"));
}

TEST_F(HostTest, ValuesAreCheckedAndConvertedAsTheHostWould) {
  struct Case {
    const char* name;
    std::int32_t value;
    bool accepted;
    std::int32_t stored;  // read back when accepted
    const char* reason;   // when refused
  };
  // The cases share one control, so earlier ones matter: Mode holds 2 when 3 and -1 are tried, and
  // must still hold 2 afterwards.
  const Case cases[] = {
      {"Mode", 0, true, 0, ""},
      {"Mode", 2, true, 2, ""},
      {"Mode", 3, false, 0, "invalid value 3 for Mode (0 to 2)"},    // past the largest value
      {"Mode", -1, false, 0, "invalid value -1 for Mode (0 to 2)"},  // enumerations start at 0
      {"Flag", 5, true, -1, ""},                                     // any non-zero is True
      {"Flag", 0, true, 0, ""},
      {"Count", 70000, true, 70000, ""},
      {"Count", -1, true, -1, ""},
      {"Nonsense", 1, false, 0, "has no property Nonsense"},
      {"Caption", 1, false, 0, "Caption takes a text"},
      {"(Info)", 1, false, 0, "(Info) takes a text"},  // neither stored nor sent
  };
  // What a read gives: the value, or nothing when the property is not
  // readable as a number.
  auto read = [&](const char* name) -> std::optional<std::int32_t> {
    const Result<std::int32_t> value = control_->GetProperty(name);
    // A failed read becomes an empty optional, so unknown and text properties can also be compared
    // before and after a refused set.
    return value ? std::optional<std::int32_t>(*value) : std::nullopt;
  };
  for (const Case& c : cases) {
    const std::optional<std::int32_t> before = read(c.name);
    const Result<void> set = control_->SetProperty(c.name, c.value);
    if (c.accepted) {
      EXPECT_TRUE(Succeeded(set)) << c.name << " " << c.value;
      EXPECT_EQ(read(c.name), c.stored) << c.name;
    } else {
      EXPECT_TRUE(FailedWith(set, c.reason)) << c.name << " " << c.value;
      EXPECT_EQ(read(c.name), before) << c.name;
    }
  }
}

TEST_F(HostTest, ATextPropertyPassesAFarReferenceToACopy) {
  // A baseline, because other live texts may exist already. An empty Caption holds none, so two
  // sets must end at one more than this.
  const std::size_t texts = host_->Strings().LiveTexts();
  ASSERT_TRUE(Succeeded(control_->SetTextProperty("Caption", "first")));
  ASSERT_TRUE(Succeeded(control_->SetTextProperty("Caption", "second text")));
  EXPECT_EQ(log_->entries, (std::vector<std::string>{"window text first", "window text second text"}));
  EXPECT_TRUE(Holds(control_->GetPropertyText("Caption"), "second text"));
  // The first value's host text went when the second replaced it.
  EXPECT_EQ(host_->Strings().LiveTexts(), texts + 1);
  // The explicit length 3 keeps the zero byte and the b; without it the string would stop after
  // the a.
  EXPECT_TRUE(FailedWith(control_->SetTextProperty("Caption", std::string("a\0b", 3)), "cannot hold a zero byte"));
  EXPECT_TRUE(FailedWith(control_->SetTextProperty("Mode", "x"), "Mode is not a text property"));
  EXPECT_TRUE(Holds(control_->GetPropertyText("Caption"), "second text"));
}

TEST_F(HostTest, APropertyWithoutTheSetBitIsStoredWithoutAMessage) {
  ASSERT_TRUE(Succeeded(control_->SetProperty("Quiet", 12345)));
  EXPECT_TRUE(log_->entries.empty());
  EXPECT_TRUE(Holds(control_->GetProperty("Quiet"), 12345));
}

TEST_F(HostTest, DisplayTextComesFromTheControlAndIsReleased) {
  const std::size_t texts = host_->Strings().LiveTexts();
  EXPECT_TRUE(Holds(control_->GetPropertyText("(Info)"), "Info text"));
  // FAKECTLPROC creates a new text for the read, so an unchanged count shows that the host
  // released it after copying.
  EXPECT_EQ(host_->Strings().LiveTexts(), texts);
  EXPECT_TRUE(FailedWith(control_->GetProperty("(Info)"), "(Info) is a text property"));
}

// BackColor is index 0 and 0x0000FF is 255, hence "window 0 255".
TEST_F(HostTest, HostPropertiesReachTheControlProcedureAndTheHostKeepsThem) {
  ASSERT_TRUE(Succeeded(control_->SetProperty("BackColor", 0x0000FF)));
  EXPECT_EQ(log_->entries, (std::vector<std::string>{"window 0 255"}));
  EXPECT_TRUE(Holds(control_->GetProperty("BackColor"), 0x0000FF));
}

TEST_F(HostTest, AReflectedCommandRaisesTheEventWithConvertedParameters) {
  std::vector<std::string> seen;
  // Parameters are numbered as the profile declares them, text 0 and number 1, although the block
  // holds them last first. Writing 9 goes through the far reference into the control's local,
  // which is how pingValueAfter becomes 9 instead of 5. The handler for the named event runs
  // before the one for any event.
  control_->On("Ping", [&](EventArgs& args) {
    seen.push_back(args.event.name + " " + args.Text(0) + " " + std::to_string(args.Integer(1)));
    args.Integer(1) = 9;  // by reference
  });
  control_->On("Done", [&](EventArgs& args) { seen.push_back(args.event.name); });
  control_->OnAny([&](EventArgs& args) { seen.push_back("any " + args.event.name); });

  EXPECT_EQ(Notify(kFakePing), 0);
  EXPECT_EQ(Notify(kFakeDone), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"Ping hello 5", "any Ping", "Done", "any Done"}));
  EXPECT_EQ(log_->pingValueAfter, 9);
  // The String parameter was made for the event and is gone with it.
  EXPECT_EQ(host_->Strings().LiveStrings(), 0u);
}

// While a handler runs, the control's procedure is still on the call stack and goes on to use its
// data, so removing the control or its form has to be refused. Setting a property there is
// allowed, although it sends messages to the same control. Once Notify has returned, both removals
// succeed.
TEST_F(HostTest, AHandlerMaySetPropertiesButNotRemoveItsControl) {
  Result<void> removed;
  Result<void> formRemoved;
  control_->On("Ping", [&](EventArgs& args) {
    EXPECT_TRUE(Succeeded(args.control.SetProperty("Mode", 0)));
    removed = form_->RemoveControl(&args.control);
    formRemoved = host_->RemoveForm(*form_);
  });
  Notify(kFakePing);
  EXPECT_TRUE(FailedWith(removed, "is raising an event"));
  EXPECT_TRUE(FailedWith(formRemoved, "is raising an event"));
  EXPECT_TRUE(Holds(control_->GetProperty("Mode"), 0));
  EXPECT_TRUE(Succeeded(form_->RemoveControl(control_)));
  EXPECT_TRUE(form_->Controls().empty());
  EXPECT_TRUE(FailedWith(form_->RemoveControl(control_), "not on the form Form1"));
  EXPECT_TRUE(Succeeded(host_->RemoveForm(*form_)));
}

TEST_F(HostTest, CommandsFromOtherWindowsOrWithOtherCodesRaiseNothing) {
  int events = 0;
  control_->OnAny([&](EventArgs&) { ++events; });
  // The code reaches the control, which logs it and fires no event.
  Notify(kFakeOther);
  EXPECT_EQ(log_->entries, (std::vector<std::string>{"other command"}));
  // A WM_COMMAND naming a window that is no control of this form.
  SendMessage(form_->Window(), WM_COMMAND, 1, MAKELPARAM(form_->Window(), kFakePing));
  EXPECT_EQ(events, 0);
}

TEST_F(HostTest, HostFunctionsRefuseUnknownHandles) {
  EXPECT_EQ(VBDerefControl(0x12345678), nullptr);
  EXPECT_NE(VBFireEvent(0x12345678, 1, nullptr), 0);
  EXPECT_EQ(VBCreateHsz(0x7777, "x"), 0u);
  EXPECT_NE(VBCreateHsz(control_->Segment(), "x"), 0u);
  // Three bytes are asked for with no source, so there is no string; a null source with length 0
  // still makes a valid empty one.
  EXPECT_EQ(VBCreateHlstr(nullptr, 3), 0u);
  EXPECT_NE(VBCreateHlstr(nullptr, 0), 0u);
  // An event whose parameter block names a string that does not exist is
  // not delivered.
  int events = 0;
  control_->OnAny([&](EventArgs&) { ++events; });
  std::int16_t number = 1;
  const FARPTR ref = MakeFarPointer(&number);
  // Last parameter first, as in the fake: the number's reference is good, and 0xDEAD stands where
  // the string handle belongs.
  const DWORD block[2] = {ref, 0xDEAD};
  EXPECT_NE(VBFireEvent(control_->Handle(), 1, const_cast<DWORD*>(block)), 0);
  ReleaseFarPointer(ref);
  EXPECT_EQ(events, 0);
}

// The fake's procedure has no case for help, so the request falls through to VBDefControlProc and
// the host records it.
TEST_F(HostTest, HelpTheControlLeavesToTheHostIsRecorded) {
  EXPECT_EQ(control_->RequestHelp(VBHELP_PROPERTY, 3), 0);
  ASSERT_EQ(host_->DefaultHelpRequests().size(), 1u);
  EXPECT_EQ(host_->DefaultHelpRequests()[0], (std::pair<BYTE, BYTE>{VBHELP_PROPERTY, 3}));
}

TEST_F(HostTest, UnloadingRemovesTheLibrarysControls) {
  const Result<Control*> placed = form_->PlaceControl(*model_, 10, 60, 100, 40);
  ASSERT_TRUE(Succeeded(placed));
  Control* second = *placed;
  EXPECT_NE(second->Handle(), control_->Handle());
  EXPECT_EQ(second->Name(), "Fake2");
  // Taken before unloading, because control_ must not be followed once its library's controls are
  // gone.
  const HWND window = control_->Window();
  host_->UnloadControl(library_);
  EXPECT_TRUE(form_->Controls().empty());
  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(host_->Libraries().empty());
}

}  // namespace
