// Tasks, strings, segments and modules.

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/loop/EventLoop.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/Tasks.h"
#include "platform/user/User.h"
#include "tests/support/TempDir.h"

namespace {

// Resets on both sides of a test, so a task, module or class set up by one does not reach the
// next.
class KernelTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::ResetPlatform(); }
  void TearDown() override { platform::ResetPlatform(); }
};

TEST_F(KernelTest, StringLengths) {
  struct Case {
    const char* text;
    std::int16_t length;
  };
  for (const Case& c : {Case{nullptr, 0}, Case{"", 0}, Case{"abc", 3}, Case{"ERROR", 5}})
    EXPECT_EQ(lstrlen(c.text), c.length) << (c.text ? c.text : "(null)");
  const std::string longText(40000, 'a');
  // Lengths are signed 16-bit values. 40000 would wrap to -25536, so the result stops at 32767.
  EXPECT_EQ(lstrlen(longText.c_str()), 0x7FFF);
}

TEST_F(KernelTest, CurrentTaskCanBeChangedAndIsRestoredByTheReset) {
  const HTASK own = GetCurrentTask();
  EXPECT_NE(own, 0);
  platform::SetCurrentTask(0x1234);
  EXPECT_EQ(GetCurrentTask(), 0x1234);
  // Setting 0 drops the replacement: the program's own task comes back, not 0.
  platform::SetCurrentTask(0);
  EXPECT_EQ(GetCurrentTask(), own);
  platform::SetCurrentTask(0x1234);
  platform::ResetPlatform();
  EXPECT_EQ(GetCurrentTask(), own);
}

TEST_F(KernelTest, UnlockSegmentSucceeds) { EXPECT_NE(UnlockSegment(0xFFFF), 0); }

// Resolves links and relative parts, as the expected module paths are full ones. A path that
// cannot be resolved comes back as given.
std::string RealPath(const char* path) {
  char resolved[PATH_MAX];
  return realpath(path, resolved) ? resolved : path;
}

TEST_F(KernelTest, LoadLibraryRunsLibMainAndFreeLibraryRunsTheExitProcedure) {
  const HINSTANCE module = LoadLibrary(TEST_MODULE_PATH);
  // LoadLibrary reports errors as values below 32, so only 32 and above is a module handle.
  ASSERT_GE(module, 32);
  EXPECT_TRUE(IsClassRegistered("ModuleClass"));

  using ArgsProc = void (*)(HINSTANCE*, WORD*, WORD*, char*, int*);
  auto args = reinterpret_cast<ArgsProc>(GetProcAddress(module, "ModuleLibMainArgs"));
  ASSERT_NE(args, nullptr);
  // Each variable starts with a value other than the one expected, so an entry that wrote nothing
  // would fail the checks.
  HINSTANCE instance = 0;
  WORD dataSegment = 1;
  WORD heapSize = 0;
  char first = 'x';
  int calls = 0;
  args(&instance, &dataSegment, &heapSize, &first, &calls);
  EXPECT_EQ(instance, module);
  EXPECT_EQ(dataSegment, 0);
  EXPECT_EQ(heapSize, 1024);
  EXPECT_EQ(first, '\0');
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(GetProcAddress(module, "NoSuchEntry"), nullptr);

  // A window of the library's class goes with the library.
  const HWND hwnd = CreateWindow("ModuleClass", "", 0, 0, 0, 10, 10, 0, 0, module, nullptr);
  ASSERT_NE(hwnd, 0);
  FreeLibrary(module);
  // The mark is kept in the current task, outside the library, so it can still be read once the
  // library is gone.
  EXPECT_EQ(GetCurrentTask(), 0x0E9E);  // WEP ran
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(IsClassRegistered("ModuleClass"));
  EXPECT_EQ(GetProcAddress(module, "ModuleLibMainArgs"), nullptr);
  // The reset handler the library registered went with it.
  platform::ResetPlatform();
}

TEST_F(KernelTest, LibraryLoadedTwiceIsInitialisedOnceAndStaysUntilFreedTwice) {
  const HINSTANCE first = LoadLibrary(TEST_MODULE_PATH);
  const HINSTANCE second = LoadLibrary(TEST_MODULE_PATH);
  ASSERT_GE(first, 32);
  EXPECT_EQ(second, first);
  FreeLibrary(first);
  EXPECT_TRUE(IsClassRegistered("ModuleClass"));
  EXPECT_NE(GetProcAddress(first, "LibMain"), nullptr);
  // Both loads gave the same handle, so freeing it twice balances them. Only this second call
  // takes the class away.
  FreeLibrary(first);
  EXPECT_FALSE(IsClassRegistered("ModuleClass"));
}

TEST_F(KernelTest, LibraryWhoseInitialisationFailsIsNotLoaded) {
  const HTASK before = GetCurrentTask();
  const HINSTANCE result = LoadLibrary(FAILING_MODULE_PATH);
  EXPECT_LT(result, 32);
  EXPECT_FALSE(IsClassRegistered("ModuleClass"));
  EXPECT_EQ(GetCurrentTask(), before);  // no exit procedure for a library that never started
}

TEST_F(KernelTest, LoadLibraryFailures) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  // This file exists but is no library, which separates a bad format from a missing file. An empty
  // or null path counts as not found.
  const std::string notALibrary = dir.Write("plain.txt", "not a library\n");
  struct Case {
    std::string path;
    HINSTANCE expected;
  };
  const Case cases[] = {
      {dir.File("missing.so"), platform::kLoadFileNotFound},
      {notALibrary, platform::kLoadBadFormat},
      {"", platform::kLoadFileNotFound},
  };
  for (const Case& c : cases) EXPECT_EQ(LoadLibrary(c.path.c_str()), c.expected) << c.path;
  EXPECT_EQ(LoadLibrary(nullptr), platform::kLoadFileNotFound);
}

TEST_F(KernelTest, ModuleFileNameIsTheFullPathCutToTheBuffer) {
  const HINSTANCE module = LoadLibrary(TEST_MODULE_PATH);
  ASSERT_GE(module, 32);
  const std::string full = RealPath(TEST_MODULE_PATH);
  char buffer[4096];
  EXPECT_EQ(GetModuleFileName(module, buffer, sizeof buffer), static_cast<std::int16_t>(full.size()));
  EXPECT_EQ(buffer, full);
  struct Case {
    std::int16_t size;
    std::size_t kept;
  };
  // The size includes the terminating zero: 5 keeps 4 characters of the path and 1 keeps none. The
  // result is the number kept, not the full length.
  for (const Case& c : {Case{5, 4}, Case{1, 0}}) {
    // Filling with x removes the zero left by the earlier call, so the string matches only if this
    // call writes its own terminator.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(GetModuleFileName(module, buffer, c.size), static_cast<std::int16_t>(c.kept));
    EXPECT_EQ(std::string(buffer), full.substr(0, c.kept));
  }
  EXPECT_EQ(GetModuleFileName(module, buffer, 0), 0);
  EXPECT_EQ(GetModuleFileName(0x7777, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
  // Module 0 is the program.
  EXPECT_GT(GetModuleFileName(0, buffer, sizeof buffer), 0);
  EXPECT_EQ(buffer, RealPath("/proc/self/exe"));
}

// Registered by address as ENTRY below; getting 42 back shows that the call reached this function.
int EntryInMemory() { return 42; }

TEST_F(KernelTest, ModuleRegisteredInMemoryHasItsPathEntriesAndDataSegment) {
  const HINSTANCE module = RegisterModule("C:\\VB\\ORVIK.VBX");
  ASSERT_GE(module, 32);
  // Registering the same path again gives the existing handle, not a second module.
  EXPECT_EQ(RegisterModule("C:\\VB\\ORVIK.VBX"), module);
  char buffer[260];
  GetModuleFileName(module, buffer, sizeof buffer);
  // The path comes back exactly as registered, without being resolved against the file system.
  EXPECT_STREQ(buffer, "C:\\VB\\ORVIK.VBX");

  platform::SetModuleProc(module, "ENTRY", reinterpret_cast<void*>(&EntryInMemory));
  auto entry = reinterpret_cast<int (*)()>(GetProcAddress(module, "ENTRY"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry(), 42);

  // The module keeps this address and not a copy, as the check of base shows, so the bytes are
  // static and stay valid while it is registered.
  static const unsigned char image[8] = {10, 11, 12, 13, 14, 15, 16, 17};
  platform::SetModuleDataSegment(module, image, sizeof image);
  EXPECT_EQ(platform::GetModuleDataSegment(module).base, image);
  EXPECT_EQ(platform::GetModuleDataSegment(module).size, sizeof image);
  struct Case {
    WORD offset;
    const void* expected;
  };
  // The segment has 8 bytes, so 7 is the last valid offset. 8 is one past the end and gives null,
  // as does 0xFFFF.
  for (const Case& c : {Case{0, image}, Case{7, image + 7}, Case{8, nullptr}, Case{0xFFFF, nullptr}})
    EXPECT_EQ(platform::ResolveDataOffset(module, c.offset), c.expected) << c.offset;
  EXPECT_EQ(platform::ResolveDataOffset(0x7777, 0), nullptr);

  // After the reset the old handle names nothing: its data segment is empty and it has no file
  // name.
  platform::ResetPlatform();
  EXPECT_EQ(platform::GetModuleDataSegment(module).base, nullptr);
  EXPECT_EQ(GetModuleFileName(module, buffer, sizeof buffer), 0);
}

}  // namespace
