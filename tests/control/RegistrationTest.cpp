// What the library registers when it is loaded and when a task starts and
// stops using it: the window class "Orvik", the About popup class at design
// time only, and the model.
#include <gtest/gtest.h>

#include "platform/kernel/Kernel.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/Tasks.h"
#include "platform/user/User.h"
#include "tests/control/LoadedControl.h"

namespace {

using controltest::LoadedControl;
using InitProc = BOOL (*)(WORD, BOOL);
using TermProc = void (*)();
using WepProc = std::int16_t (*)(std::int16_t);

constexpr HTASK kOtherTask = 0x3000;

LRESULT OtherPopupProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

TEST(RegistrationTest, TheOrvikClassHasItsStyleExtraBytesAndBackground) {
  LoadedControl c;
  const HWND w = c.control->Window();
  EXPECT_EQ(GetClassWord(w, GCW_STYLE), 0x480B);
  EXPECT_EQ(GetClassWord(w, GCW_HBRBACKGROUND), COLOR_WINDOW + 1);
  // Window long 0 holds the window's record.
  EXPECT_NE(GetWindowLong(w, 0), 0);
  EXPECT_NE(ControlInstanceOf(w), nullptr);
}

TEST(RegistrationTest, RunTimeRegistersNoPopupClassAndVbtermccUnregistersNothing) {
  LoadedControl c(/*runTime=*/true);
  EXPECT_FALSE(IsClassRegistered("AboutPopup"));
  // A class of that name that is not the library's stays.
  WNDCLASS wc;
  wc.lpfnWndProc = &OtherPopupProc;
  wc.lpszClassName = "AboutPopup";
  ASSERT_NE(RegisterClass(&wc), 0);
  reinterpret_cast<TermProc>(c.library->Export("VBTERMCC"))();
  EXPECT_TRUE(IsClassRegistered("AboutPopup"));
}

TEST(RegistrationTest, OnlyTheRegisteringTaskUnregistersThePopupClass) {
  LoadedControl c(/*runTime=*/false);
  ASSERT_TRUE(IsClassRegistered("AboutPopup"));
  auto init = reinterpret_cast<InitProc>(c.library->Export("VBINITCC"));
  auto term = reinterpret_cast<TermProc>(c.library->Export("VBTERMCC"));

  // A second design-time task: its registration of the class fails quietly,
  // the model is registered all the same, and its VBTERMCC leaves the class.
  platform::SetCurrentTask(kOtherTask);
  EXPECT_NE(init(0x0300, 0), 0);
  term();
  EXPECT_TRUE(IsClassRegistered("AboutPopup"));

  platform::SetCurrentTask(0);
  term();
  EXPECT_FALSE(IsClassRegistered("AboutPopup"));
  // Cleared: a later VBTERMCC of the same task does nothing more.
  WNDCLASS wc;
  wc.lpfnWndProc = &OtherPopupProc;
  wc.lpszClassName = "AboutPopup";
  ASSERT_NE(RegisterClass(&wc), 0);
  term();
  EXPECT_TRUE(IsClassRegistered("AboutPopup"));
}

TEST(RegistrationTest, EveryVbinitccRegistersTheSameModelAgain) {
  LoadedControl c;
  const vbhost::ModelInfo* before = c.model;
  const std::size_t properties = before->properties.size();
  EXPECT_NE(reinterpret_cast<InitProc>(c.library->Export("VBINITCC"))(0x0300, 1), 0);
  ASSERT_EQ(c.library->Models().size(), 1u);
  EXPECT_EQ(c.library->FindModel("Orvik")->properties.size(), properties);
}

TEST(RegistrationTest, VbinitccReturnsTheHostsFailure) {
  platform::ResetPlatform();
  // No host is running, so VBRegisterModel fails.
  const HINSTANCE instance = LoadLibrary(ORVIK_LIBRARY_PATH);
  ASSERT_GE(instance, 32);
  EXPECT_EQ(reinterpret_cast<InitProc>(GetProcAddress(instance, "VBINITCC"))(0x0300, 1), 0);
  EXPECT_EQ(reinterpret_cast<WepProc>(GetProcAddress(instance, "WEP"))(0), 1);
  FreeLibrary(instance);
  platform::ResetPlatform();
}

TEST(RegistrationTest, TheLibraryIsNotLoadedWhenItsClassCannotBeRegistered) {
  platform::ResetPlatform();
  WNDCLASS wc;
  wc.lpfnWndProc = &OtherPopupProc;
  wc.lpszClassName = "Orvik";
  ASSERT_NE(RegisterClass(&wc), 0);
  EXPECT_EQ(LoadLibrary(ORVIK_LIBRARY_PATH), platform::kLoadInitFailed);
  platform::ResetPlatform();
}

}  // namespace
