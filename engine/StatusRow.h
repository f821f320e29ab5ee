// One row of the session's status table (StatusTable.cpp): the status text a
// state shows and how it moves the percentage, when a send step or a valid
// reply of that state updates the status.
#pragma once

#include <cstdint>

struct StatusRow {
  enum class Change : std::uint8_t {
    Keep,     // the percentage stays
    Set,      // becomes `amount`
    Add,      // grows by `amount`
    AtLeast,  // becomes `amount` when it is lower
    Records,  // the records formula: the share of the record data read
    Program,  // the program formula: the share of the program bytes confirmed
  };
  std::uint16_t state = 0;
  const char* text = nullptr;  // nullptr: the text stays
  Change change = Change::Keep;
  std::int16_t amount = 0;
};

// The row of a state, or nullptr when the state changes nothing.
const StatusRow* StatusRowOf(std::uint16_t state);

// ---- the percentage's terms ----
// A confirmed exchange, and the data map read.
constexpr std::int16_t kConfirmStep = 2;
constexpr std::int16_t kMapStep = 4;
// The record phase: from kRecordBase over kRecordSpan points, never beyond
// kRecordCeiling; the map reset starts at kMapResetFloor at least.
constexpr std::int16_t kRecordBase = 8;
constexpr double kRecordSpan = 60.0;
constexpr std::int16_t kRecordCeiling = 69;
constexpr std::int16_t kMapResetFloor = 68;
// The program load: from kProgramBase over kProgramSpan points, never beyond
// kProgramCeiling; the clock set starts at kClockSetFloor at least.
constexpr std::int16_t kProgramBase = 72;
constexpr double kProgramSpan = 22.0;
constexpr std::int16_t kProgramCeiling = 95;
constexpr std::int16_t kClockSetFloor = 94;
// Both formulas count one point ahead of the share done.
constexpr double kShareLead = 1.0;
constexpr std::int16_t kFullPercent = 100;
