// A small control plug-in for the host's tests: a model with one property
// of every kind the host handles and two events, and a log of what reached
// its control procedure and its window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FakeControlLog {
  std::vector<std::string> entries;
  int initCalls = 0;
  int termCalls = 0;
  // What the control saw of the Integer parameter after the event returned.
  std::int16_t pingValueAfter = 0;
};

// Exported by the plug-in; the log lives in the plug-in.
using FakeControlLogProc = FakeControlLog* (*)();

// Notification codes the fake's window sends its form.
constexpr std::uint16_t kFakePing = 1;
constexpr std::uint16_t kFakeDone = 2;
constexpr std::uint16_t kFakeOther = 7;
