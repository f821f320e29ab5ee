// The control library the program loads, and the Orvik control it
// registers.
#pragma once

#include <string>

#include "host/Host.h"
#include "platform/base/Result.h"

namespace cli {

struct OrvikModel {
  vbhost::ControlLibrary* library = nullptr;
  const vbhost::ModelInfo* model = nullptr;
};

// Loads the library named by --library (liborvik.so beside the program when
// that is empty) into the host; fails when it cannot be loaded or registers
// no Orvik control.
Result<OrvikModel> LoadOrvikModel(vbhost::Host& host, const std::string& libraryOption, bool runTime);

}  // namespace cli
