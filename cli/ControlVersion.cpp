/*
 * Loads the library just long enough to walk its resource table to the ABOUT dialog, and copies
 * out the text that follows "Version " in one of the dialog's items.
 */
#include "cli/ControlVersion.h"

#include <dlfcn.h>

#include <string_view>

#include "platform/dialogs/DialogBox.h"
#include "platform/kernel/Resources.h"

namespace cli {

std::string ControlVersion(const std::string& library) {
  void* handle = ::dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) return "";
  std::string version;
  const auto directory = reinterpret_cast<platform::ResourceDirectoryProc>(::dlsym(handle, platform::kResourceDirectoryExport));
  // An entry of type 0 ends the table. Without the export the walk starts at null, so the result
  // stays "".
  for (const platform::ResourceEntry* e = directory != nullptr ? directory() : nullptr; e != nullptr && e->type != 0; ++e) {
    if (e->type != platform::RT_DIALOG || e->name == nullptr || std::string_view(e->name) != "ABOUT") continue;
    const Result<platform::DialogTemplate> about =
        platform::ParseDialogTemplate(std::string_view(reinterpret_cast<const char*>(e->data), e->size));
    if (!about) break;
    constexpr std::string_view kWord = "Version ";
    // "Version 1.1" gives "1.1"; a later matching item replaces an earlier one.
    for (const platform::DialogItemTemplate& item : about->items)
      if (item.text.starts_with(kWord)) version = item.text.substr(kWord.size());
    break;
  }
  ::dlclose(handle);
  return version;
}

}  // namespace cli
