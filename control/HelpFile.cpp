#include "control/HelpFile.h"

#include <cstring>

#include "control/Library.h"
#include "control/ModelTables.h"
#include "host/VbApi.h"
#include "platform/base/FarPointer.h"
#include "platform/dialogs/Help.h"
#include "platform/kernel/Modules.h"
#include "platform/user/User.h"

namespace {

constexpr std::int16_t kPathSize = 260;
char g_helpPath[kPathSize] = "";

// The name of entry `index` of a 0-terminated list of the data segment, or
// nullptr for a host entry, an index past the list, or a record without name.
const char* EntryName(std::uint16_t list, int count, int index, std::size_t nameField) {
  if (index >= count) return nullptr;
  const DataSegment& seg = LibraryDataSegment();
  const std::uint16_t entry = seg.Word(static_cast<std::uint16_t>(list + 2 * index));
  if (entry == 0 || entry >= HOST_ENTRY_FIRST) return nullptr;
  const std::uint16_t name = seg.Word(static_cast<std::uint16_t>(entry + nameField));
  if (name == 0) return nullptr;
  return reinterpret_cast<const char*>(seg.At(name));
}

}  // namespace

std::string HelpPathFor(const std::string& libraryPath) {
  // Drive and directory end at the last separator; the extension starts at
  // the last dot of the file name.
  const std::size_t slash = libraryPath.find_last_of("/\\:");
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = libraryPath.find_last_of('.');
  const std::size_t stemEnd = (dot == std::string::npos || dot < nameStart) ? libraryPath.size() : dot;
  return libraryPath.substr(0, stemEnd) + ".HLP";
}

const char* HelpFilePath() {
  if (g_helpPath[0] == '\0') {
    char module[kPathSize] = "";
    GetModuleFileName(LibraryInstance(), module, kPathSize);
    const std::string path = HelpPathFor(module);
    // Kept within the buffer, as the module name is.
    const std::size_t length = path.size() < kPathSize - 1u ? path.size() : kPathSize - 1u;
    std::memcpy(g_helpPath, path.data(), length);
    g_helpPath[length] = '\0';
  }
  return g_helpPath;
}

bool AnswerHelpRequest(HWND controlWindow, WPARAM request) {
  const int kind = request & 0xFF;
  const int index = request >> 8;
  const ModelLayout& layout = LibraryModelLayout();
  const char* key = nullptr;
  switch (kind) {
    case VBHELP_PROPERTY: key = EntryName(layout.propertyList, kPropertyCount, index, PROPINFO_NAME); break;
    case VBHELP_EVENT: key = EntryName(layout.eventList, kEventCount, index, EVENTINFO_NAME); break;
    case VBHELP_CONTROL: WinHelp(controlWindow, HelpFilePath(), HELP_INDEX, 0); return true;
    default: return false;
  }
  if (key == nullptr) return false;
  const FARPTR ref = MakeFarPointer(key);
  WinHelp(controlWindow, HelpFilePath(), HELP_KEY, ref);
  ReleaseFarPointer(ref);
  return true;
}

void QuitHelp(HWND controlWindow) { WinHelp(controlWindow, HelpFilePath(), HELP_QUIT, 0); }
