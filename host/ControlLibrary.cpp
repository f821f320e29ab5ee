/*
 * Holds the models registered by one library and resolves its exports; registering a class name
 * again overwrites the existing record in place, so the model references held by controls stay
 * valid.
 */
#include "host/ControlLibrary.h"

#include "platform/kernel/Modules.h"

namespace vbhost {

const ModelInfo* ControlLibrary::FindModel(std::string_view className) const {
  for (const auto& m : models_)
    if (m->className == className) return m.get();
  return nullptr;
}

void* ControlLibrary::Export(const char* name) const { return GetProcAddress(instance_, name); }

void ControlLibrary::AddModel(ModelInfo model) {
  for (auto& m : models_) {
    if (m->className == model.className) {
      *m = std::move(model);
      return;
    }
  }
  models_.push_back(std::make_unique<ModelInfo>(std::move(model)));
}

}  // namespace vbhost
