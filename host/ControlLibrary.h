// One loaded control library and the models it registered.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/ModelInfo.h"

namespace vbhost {

class ControlLibrary {
 public:
  ControlLibrary(std::string path, HINSTANCE instance) : path_(std::move(path)), instance_(instance) {}

  const std::string& Path() const { return path_; }
  HINSTANCE Instance() const { return instance_; }
  // Models keep their address while the library is loaded: registering a
  // model of the same class again reads it into the same record.
  const std::vector<std::unique_ptr<ModelInfo>>& Models() const { return models_; }
  const ModelInfo* FindModel(std::string_view className) const;
  // The library's exported entry point, or nullptr.
  void* Export(const char* name) const;

  void AddModel(ModelInfo model);

 private:
  std::string path_;
  HINSTANCE instance_;
  std::vector<std::unique_ptr<ModelInfo>> models_;
};

}  // namespace vbhost
