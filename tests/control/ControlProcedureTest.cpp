// The control procedure of the loaded library, through the host: property
// values reach the window before the host stores them; (About) text; the
// window's notifications become ComInput, ComError and ComEnd.
#include <gtest/gtest.h>

#include <set>

#include "control/ControlWindow.h"
#include "platform/base/FarPointer.h"
#include "platform/user/User.h"
#include "tests/control/LoadedControl.h"

namespace {

using controltest::LoadedControl;

// What arrived at the window as WM_USER+1, and what the host had stored for
// the property at that moment.
struct Seen {
  WPARAM index;
  LPARAM value;
  std::int32_t storedThen;
};

std::vector<Seen> g_seen;
WindowProc g_next = nullptr;
LoadedControl* g_control = nullptr;

// Sits in front of the host's procedure on the control window.
LRESULT Watch(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_ORVIK_PROPERTY) {
    const vbhost::PropertyInfo& p = g_control->model->properties[wParam];
    std::int32_t stored = 0;
    if (!p.hostProperty && p.type != PROP_TYPE_TEXT) {
      const Result<std::int32_t> read = g_control->control->GetProperty(p.name);
      stored = read ? *read : -99;
    }
    g_seen.push_back({wParam, lParam, stored});
  }
  return CallWindowProc(g_next, hwnd, msg, wParam, lParam);
}

class ControlProcedureTest : public ::testing::Test {
 protected:
  ControlProcedureTest() {
    g_seen.clear();
    g_control = &c;
    g_next = SubclassWindow(c.control->Window(), &Watch);
  }
  ~ControlProcedureTest() override { g_control = nullptr; }

  LoadedControl c;
};

TEST_F(ControlProcedureTest, APropertyReachesTheWindowBeforeTheHostStoresIt) {
  struct Case {
    const char* name;
    std::int32_t value;
    std::int32_t storedAfter;
  };
  const Case cases[] = {
      {"vFormatDate", 3, 3}, {"vFormatTime", 5, 5}, {"vCommPort", 3, 3}, {"BorderStyle", 2, 2},
      {"vID", 70000, 70000}, {"vTimeOut", 30, 30}, {"vShowStatus", 0, 0}, {"vShowErrors", 0, 0},
      {"vLoadProgram", 0, 0},
  };
  for (const Case& k : cases) {
    g_seen.clear();
    const Result<std::int32_t> before = c.control->GetProperty(k.name);
    ASSERT_TRUE(Succeeded(before)) << k.name;
    ASSERT_TRUE(Succeeded(c.control->SetProperty(k.name, k.value))) << k.name;
    ASSERT_EQ(g_seen.size(), 1u) << k.name;
    EXPECT_EQ(g_seen[0].value, k.value) << k.name;
    EXPECT_EQ(g_seen[0].storedThen, *before) << k.name;
    EXPECT_TRUE(Holds(c.control->GetProperty(k.name), k.storedAfter)) << k.name;
  }
  // The window acted on them.
  const ControlInstance& ci = c.Instance();
  EXPECT_EQ(ci.dateFormat, 3);
  EXPECT_EQ(ci.portNumber, 4);
  EXPECT_EQ(ci.readerId, 70000);
  EXPECT_EQ(ci.timeOutSeconds, 30);
  EXPECT_EQ(ci.showStatus, 0);
}

TEST_F(ControlProcedureTest, OnlyTheBackColourAndTheOwnPropertiesButAboutReachTheWindow) {
  const std::string name = "prog.txt";
  const FARPTR text = MakeFarPointer(name.c_str());
  std::set<WPARAM> reached;
  for (WPARAM index = 0; index < 30; ++index) {
    g_seen.clear();
    // vStart 0 while idle changes nothing; the file name is a text.
    const LPARAM value = index == 29 ? static_cast<LPARAM>(text) : (index == 22 ? 0 : 1);
    c.control->CallControlProc(VBM_SETPROPERTY, index, value);
    if (!g_seen.empty()) reached.insert(index);
  }
  ReleaseFarPointer(text);
  std::set<WPARAM> expected = {2, 29};
  for (WPARAM i = 18; i <= 27; ++i) expected.insert(i);
  EXPECT_EQ(reached, expected);
  EXPECT_STREQ(c.Instance().programFileName.Text(), "prog.txt");
  EXPECT_TRUE(Holds(c.control->GetPropertyText("vProgFileName"), "prog.txt"));
}

TEST_F(ControlProcedureTest, TheBackColourGoesToTheWindowAndTheHostKeepsIt) {
  ASSERT_TRUE(Succeeded(c.control->SetProperty("BackColor", 0x00C0FFEE)));
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].index, 2);
  EXPECT_EQ(c.Instance().backColor, 0x00C0FFEEu);
  EXPECT_TRUE(Holds(c.control->GetProperty("BackColor"), 0x00C0FFEE));
}

TEST_F(ControlProcedureTest, AboutShowsItsTextAndOtherPropertiesHaveNone) {
  EXPECT_TRUE(Holds(c.control->GetPropertyText("(About)"), "Click here for About--->"));
  for (WPARAM index : {2, 18, 22, 27, 29}) {
    HSZ slot = 0;
    const FARPTR ref = MakeFarPointer(&slot);
    EXPECT_EQ(c.control->CallControlProc(VBM_GETPROPERTYHSZ, index, static_cast<LPARAM>(ref)), 0) << index;
    ReleaseFarPointer(ref);
    EXPECT_EQ(slot, 0u) << index;
  }
  // No far reference at all: nothing is written anywhere.
  EXPECT_EQ(c.control->CallControlProc(VBM_GETPROPERTYHSZ, 28, 0), 0);
}

TEST_F(ControlProcedureTest, ComInputCarriesTheRecordAndLeavesTheFieldsEmpty) {
  struct Case {
    const char* date;
    const char* time;
    const char* record;
    std::int16_t type;
  };
  const Case cases[] = {
      {"", "", "", 0},  // empty texts still raise the event
      {"01-05-1996", "02:30", "4006381333931", 1},
      {"January 1, 1995", "12:00 am", "A", 1},
  };
  int handled = 0;
  std::int16_t typeSeen = -1;
  c.control->On("ComInput", [&](vbhost::EventArgs& args) {
    ++handled;
    typeSeen = args.Integer(3);
    args.Integer(3) = 77;  // a handler's vType is not kept
  });
  for (const Case& k : cases) {
    c.events.clear();
    ControlInstance& ci = c.Instance();
    ci.dateText.Assign(k.date);
    ci.timeText.Assign(k.time);
    ci.recordText.Assign(k.record);
    ci.recordType = k.type;
    EXPECT_EQ(c.Notify(0x402), 0);
    ASSERT_EQ(c.events.size(), 1u);
    EXPECT_EQ(c.events[0].name, "ComInput");
    EXPECT_EQ(c.events[0].texts, (std::vector<std::string>{k.date, k.time, k.record}));
    EXPECT_EQ(typeSeen, k.type);
    EXPECT_TRUE(ci.dateText.IsEmpty() && ci.timeText.IsEmpty() && ci.recordText.IsEmpty());
    EXPECT_EQ(ci.recordType, 0);
  }
  EXPECT_EQ(handled, 3);
  EXPECT_EQ(c.host->Strings().LiveStrings(), 0u);
}

TEST_F(ControlProcedureTest, AReflectedCommandWithAnotherCodeRaisesNothing) {
  for (WORD code : {0x000, 0x401, 0x405, 0x4FF, 0x1402}) {
    EXPECT_EQ(c.Notify(code), 0) << code;
  }
  EXPECT_TRUE(c.events.empty());
}

TEST_F(ControlProcedureTest, AfterAnErrorComErrorWithTheCodeThenComEndWithVStartZero) {
  // As the session leaves things at its error end: the stored vStart still
  // the mode, the code set, ComError then ComEnd.
  c.control->Data()[27] = 2;
  c.Instance().errorCode = 250;
  std::int16_t codeSeen = 0;
  c.control->On("ComError", [&](vbhost::EventArgs& args) {
    codeSeen = args.Integer(0);
    args.Integer(0) = 1;  // discarded
  });
  c.Notify(0x404);
  EXPECT_EQ(c.Instance().errorCode, 0);
  c.Notify(0x403);
  ASSERT_EQ(c.events.size(), 2u);
  EXPECT_EQ(c.events[0].name, "ComError");
  EXPECT_EQ(codeSeen, 250);
  EXPECT_EQ(c.events[0].vStartInside, 2);
  EXPECT_EQ(c.events[1].name, "ComEnd");
  EXPECT_TRUE(c.events[1].texts.empty() && c.events[1].integers.empty());
  EXPECT_EQ(c.events[1].vStartInside, 0);
  EXPECT_TRUE(Holds(c.control->GetProperty("vStart"), 0));
}

TEST_F(ControlProcedureTest, OtherHostMessagesGoToDefaultProcessing) {
  // 0x1003, and 0x1006 with a high word the control clears.
  EXPECT_EQ(c.control->CallControlProc(0x1003, 0, 0x12345678), 0);
  EXPECT_EQ(c.control->CallControlProc(0x1006, 0, 0x12345678), 0);
  // Window messages reach the window procedure: WM_GETDLGCODE answers
  // DLGC_STATIC there.
  EXPECT_EQ(SendMessage(c.control->Window(), WM_GETDLGCODE, 0, 0), DLGC_STATIC);
  // Help requests the control leaves to the host.
  EXPECT_EQ(c.control->RequestHelp(VBHELP_PROPERTY, 2), 0);
  EXPECT_EQ(c.host->DefaultHelpRequests().size(), 1u);
}

}  // namespace
