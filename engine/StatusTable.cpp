// The status line and the percentage a session shows: the row of the state
// that updates them, a sending state when its command goes out, a waiting
// state when its reply was valid. States without a row change nothing. The
// program line's text names the program file and is made by UpdateStatus.
#include "engine/SessionState.h"
#include "engine/StatusRow.h"

using namespace SessionState;
using Change = StatusRow::Change;

// clang-format off
namespace {

const StatusRow kStatusRows[] = {
  {Idle,               "Open comm",         Change::Set,     0},
  {SendUnlock,         "Unlock reader",     Change::Keep,    0},
  {AwaitUnlock,        nullptr,             Change::Add,     kConfirmStep},
  {SendClockRequest,   "Request time",      Change::Keep,    0},
  {AwaitClock,         nullptr,             Change::Add,     kConfirmStep},
  {SendMapRequest,     "Request datamap",   Change::Keep,    0},
  {AwaitMap,           nullptr,             Change::Add,     kMapStep},
  {SendBlockRequest,   "Request records",   Change::Keep,    0},
  {AwaitBlock,         nullptr,             Change::Records, 0},
  {SendMapReset,       "Send reset",        Change::AtLeast, kMapResetFloor},
  {AwaitMapReset,      nullptr,             Change::Add,     kConfirmStep},
  {SendChecksumClear,  "Clearing checksum", Change::Keep,    0},
  {AwaitChecksumClear, nullptr,             Change::Add,     kConfirmStep},
  {SendProgramLine,    nullptr,             Change::Keep,    0},
  {AwaitProgramLine,   nullptr,             Change::Program, 0},
  {SendClock,          "Send time",         Change::AtLeast, kClockSetFloor},
  {AwaitClockSet,      nullptr,             Change::Add,     kConfirmStep},
  {SendReaderId,       "Send reader ID",    Change::Keep,    0},
  {AwaitReaderId,      nullptr,             Change::Add,     kConfirmStep},
  {SendRestart,        "Restart reader",    Change::Keep,    0},
  {AwaitRestart,       nullptr,             Change::Add,     kConfirmStep},
};
// clang-format on

}  // namespace

const StatusRow* StatusRowOf(std::uint16_t state) {
  for (const StatusRow& row : kStatusRows) {
    if (row.state == state) return &row;
  }
  return nullptr;
}
