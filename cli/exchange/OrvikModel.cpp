/*
 * Settles the library path, loads it through the host and looks up the Orvik model, returning at
 * the first step that fails. A load failure passes on the host's message; a missing model names
 * the path.
 */
#include "cli/exchange/OrvikModel.h"

#include "cli/exchange/ProgramFiles.h"
#include "host/ControlLibrary.h"

namespace cli {

Result<OrvikModel> LoadOrvikModel(vbhost::Host& host, const std::string& libraryOption, bool runTime) {
  const std::string path = libraryOption.empty() ? DefaultControlLibrary() : libraryOption;
  const Result<vbhost::ControlLibrary*> loaded = host.LoadControl(path, runTime);
  if (!loaded) return Failure{loaded.Error()};
  const vbhost::ModelInfo* model = (*loaded)->FindModel("Orvik");
  if (model == nullptr) return Failure{path + " registers no Orvik control"};
  return OrvikModel{*loaded, model};
}

}  // namespace cli
