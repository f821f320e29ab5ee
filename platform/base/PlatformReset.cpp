#include "platform/base/PlatformReset.h"

#include <utility>
#include <vector>

namespace platform {
namespace {

struct ResetHandler {
  ResetStage stage = ResetStage::kClients;
  HINSTANCE owner = 0;  // the library that registered it; 0 the platform or the program
  std::function<void()> clear;
};

struct ResetRegistry {
  std::vector<ResetHandler> handlers;
  HINSTANCE loading = 0;
};

ResetRegistry& Registry() {
  // Never destroyed: facilities register while the library loads, in any
  // order, and may be reset while the process exits.
  static ResetRegistry* registry = new ResetRegistry;
  return *registry;
}

constexpr ResetStage kStages[] = {ResetStage::kWindows, ResetStage::kClients, ResetStage::kModules,
                                  ResetStage::kClasses, ResetStage::kTables,  ResetStage::kLoop};

}  // namespace

void ResetPlatform() {
  for (const ResetStage stage : kStages) {
    // A handler may register another, or unload a library whose handlers go
    // with it: each stage runs from a copy, taken when the stage begins, and
    // the copy goes before the next stage (it may hold a library's code, and
    // the modules stage unloads the libraries).
    std::vector<std::function<void()>> due;
    for (const ResetHandler& handler : Registry().handlers) {
      if (handler.stage == stage && handler.clear) due.push_back(handler.clear);
    }
    for (const auto& clear : due) clear();
  }
}

void OnPlatformReset(std::function<void()> clear) {
  Registry().handlers.push_back(ResetHandler{ResetStage::kClients, Registry().loading, std::move(clear)});
}

void OnPlatformReset(ResetStage stage, std::function<void()> clear) {
  Registry().handlers.push_back(ResetHandler{stage, 0, std::move(clear)});
}

void BeginModuleLoad(HINSTANCE instance) { Registry().loading = instance; }
void EndModuleLoad() { Registry().loading = 0; }

void DropResetHandlersOf(HINSTANCE instance) {
  if (instance == 0) return;
  std::erase_if(Registry().handlers, [instance](const ResetHandler& h) { return h.owner == instance; });
}

}  // namespace platform
