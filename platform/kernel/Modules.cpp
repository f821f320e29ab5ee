// Loaded libraries and modules registered in memory.

#include "platform/kernel/Modules.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>

#include "platform/base/PlatformReset.h"
#include "platform/kernel/Kernel.h"
#include "platform/user/WindowManager.h"

namespace platform {
namespace {

// The library's initialisation and exit procedures.
using LibMainProc = BOOL (*)(HINSTANCE, WORD dataSegment, WORD heapSize, LPSTR cmdLine);
using WepProc = std::int16_t (*)(std::int16_t exitCode);
constexpr WORD kLocalHeapSize = 1024;

// A null handle marks a module registered in memory: FreeLibrary ignores it, and Unload neither
// looks for a WEP nor closes anything.
struct Module {
  std::string path;
  void* handle = nullptr;  // from dlopen; nullptr for a module registered in memory
  // LoadLibrary calls not yet matched by FreeLibrary; the entry goes at 0. It stays 1 for a module
  // registered in memory.
  int uses = 0;
  // Searched before the loader's symbols, so an entry here hides an export of the same name.
  std::map<std::string, void*> procs;
};

struct ModuleTable {
  std::map<HINSTANCE, Module> modules;
  std::map<HINSTANCE, ModuleDataSegment> segments;
  HINSTANCE next = 0x0400;

  // Hands out numbers from 0x0400 up, clear of the values below 32 that LoadLibrary returns as
  // failures. The number is not reserved until the caller adds an entry, but the counter has moved
  // on, so a load nested in another gets a different one. 0 means none is free.
  HINSTANCE NewInstance() {
    for (int tries = 0; tries < 0x10000; ++tries) {
      const HINSTANCE h = next++;
      if (next < 0x0400) next = 0x0400;
      if (h >= 32 && !modules.count(h)) return h;
    }
    return 0;
  }
};

// Built on first use, so code that runs during static initialisation can already register modules.
ModuleTable& Table() {
  static ModuleTable table;
  return table;
}

std::string AbsolutePath(const std::string& path) {
  char resolved[PATH_MAX];
  // realpath fails for a path that does not exist; the text is then kept as given.
  if (realpath(path.c_str(), resolved)) return resolved;
  return path;
}

// Where the loader found the library.
std::string LoadedPath(void* handle, const std::string& requested) {
  // A bare name is searched for by the loader, so only its link map tells which file was really
  // opened.
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name)
    return AbsolutePath(map->l_name);
  return AbsolutePath(requested);
}

// exitProcedure: the library initialised, so its WEP runs before it goes.
void Unload(HINSTANCE instance, bool exitProcedure) {
  ModuleTable& table = Table();
  auto it = table.modules.find(instance);
  if (it == table.modules.end()) return;
  // Copied out because the entry is erased before the library is closed.
  void* handle = it->second.handle;
  // Its windows and classes go while its procedures are still there.
  UnregisterModuleClasses(instance);
  if (handle && exitProcedure) {
    if (auto wep = reinterpret_cast<WepProc>(dlsym(handle, "WEP"))) wep(0);
  }
  // The handlers may point into the library's code, so they must be gone before dlclose can unmap
  // it.
  DropResetHandlersOf(instance);
  table.segments.erase(instance);
  // Erased by key, which stays correct even if the WEP changed the table. Closing comes last, so
  // nothing in the table refers to the library by then.
  table.modules.erase(instance);
  if (handle) dlclose(handle);
}

}  // namespace

void SetModuleDataSegment(HINSTANCE instance, const void* base, std::size_t size) {
  if (!base || size == 0) {
    Table().segments.erase(instance);
    return;
  }
  // Only the address is kept, not a copy: the memory must outlive this entry. The instance need
  // not be in the module table.
  Table().segments[instance] = ModuleDataSegment{base, size};
}

ModuleDataSegment GetModuleDataSegment(HINSTANCE instance) {
  const auto& segments = Table().segments;
  auto it = segments.find(instance);
  return it == segments.end() ? ModuleDataSegment{} : it->second;
}

const void* ResolveDataOffset(HINSTANCE instance, WORD offset) {
  const ModuleDataSegment segment = GetModuleDataSegment(instance);
  // With a size of 0x100, offset 0xFF resolves and 0x100 gives nullptr.
  if (!segment.base || offset >= segment.size) return nullptr;
  return static_cast<const BYTE*>(segment.base) + offset;
}

void SetModuleProc(HINSTANCE instance, const char* name, void* proc) {
  auto it = Table().modules.find(instance);
  if (it == Table().modules.end() || !name) return;
  // A null proc withdraws the entry, after which GetProcAddress asks the loader again.
  if (proc) {
    it->second.procs[name] = proc;
  } else {
    it->second.procs.erase(name);
  }
}

namespace {

[[maybe_unused]] const bool kResetRegistered = [] {
  // Every module goes, the last loaded first.
  OnPlatformReset(ResetStage::kModules, [] {
    while (!Table().modules.empty()) Unload(Table().modules.rbegin()->first, true);
    // Segments can be recorded for instances without a module, which Unload never reached. The
    // instance counter is left alone, so numbers from before the reset are not handed out again at
    // once.
    Table().segments.clear();
  });
  return true;
}();

}  // namespace

namespace {
std::string& LastLoadErrorText() {
  static std::string text;
  return text;
}
}  // namespace

// The reference is to the one shared text, which the next LoadLibrary clears; copy it to keep it.
const std::string& LastLoadError() { return LastLoadErrorText(); }

}  // namespace platform

HINSTANCE LoadLibrary(LPCSTR path) {
  using namespace platform;
  LastLoadErrorText().clear();
  if (!path || !*path) {
    LastLoadErrorText() = "no file name";
    return kLoadFileNotFound;
  }
  struct stat st {};
  // Only a path with a slash names a definite file. A bare name is left to the loader's own
  // search.
  if (std::strchr(path, '/') && stat(path, &st) != 0) {
    LastLoadErrorText() = std::string(path) + ": " + std::strerror(errno);
    return kLoadFileNotFound;
  }
  ModuleTable& table = Table();
  const HINSTANCE instance = table.NewInstance();
  if (instance == 0) {
    LastLoadErrorText() = "no module instance left";
    return kLoadBadFormat;
  }

  // Reset handlers the library registers while it loads belong to it.
  BeginModuleLoad(instance);
  // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL keeps
  // one library's symbols, such as LibMain, from serving another's lookups.
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    LastLoadErrorText() = why != nullptr ? why : "the loader refused it";
    EndModuleLoad();
    // For a path with a slash the file is known to exist, so the fault is in its contents; a bare
    // name counts as not found.
    return std::strchr(path, '/') ? kLoadBadFormat : kLoadFileNotFound;
  }
  // dlopen returns the same handle for a library that is already open. Closing the extra reference
  // leaves the loader with one per entry, while `uses` does the counting.
  for (auto& [existing, module] : table.modules) {
    if (module.handle == handle) {
      // Loaded already: one more use, initialised once.
      EndModuleLoad();
      dlclose(handle);
      ++module.uses;
      return existing;
    }
  }
  // The entry is complete before LibMain runs, so the library can already ask for its file name or
  // set entry points under its instance.
  Module& module = table.modules[instance];
  module.path = LoadedPath(handle, path);
  module.handle = handle;
  module.uses = 1;
  BOOL ok = 1;
  if (auto libMain = reinterpret_cast<LibMainProc>(dlsym(handle, "LibMain"))) {
    char commandLine[1] = {'\0'};
    ok = libMain(instance, 0, kLocalHeapSize, commandLine);
  }
  // Ends only after LibMain, so reset handlers registered there also belong to the library.
  EndModuleLoad();
  if (!ok) {
    // No WEP runs here, because the library never finished initialising.
    Unload(instance, false);
    LastLoadErrorText() = "its initialisation (LibMain) failed";
    return kLoadInitFailed;
  }
  return instance;
}

void FreeLibrary(HINSTANCE module) {
  auto& modules = platform::Table().modules;
  auto it = modules.find(module);
  if (it == modules.end() || !it->second.handle) return;
  // After two loads, the first call takes `uses` from 2 to 1 and the library stays; the second
  // unloads it.
  if (--it->second.uses <= 0) platform::Unload(module, true);
}

void* GetProcAddress(HINSTANCE module, LPCSTR name) {
  if (!name) return nullptr;
  auto& modules = platform::Table().modules;
  auto it = modules.find(module);
  if (it == modules.end()) return nullptr;
  auto proc = it->second.procs.find(name);
  if (proc != it->second.procs.end()) return proc->second;
  // A module registered in memory has no handle, so the search covers the program's global
  // symbols.
  return dlsym(it->second.handle ? it->second.handle : RTLD_DEFAULT, name);
}

HINSTANCE RegisterModule(LPCSTR path) {
  using namespace platform;
  if (!path) return 0;
  ModuleTable& table = Table();
  for (auto& [instance, module] : table.modules) {
    // Registering the same path again returns the same instance. The text is compared as given,
    // and loaded libraries are passed over even if their path is equal.
    if (!module.handle && module.path == path) return instance;
  }
  const HINSTANCE instance = table.NewInstance();
  if (instance == 0) return 0;
  Module& module = table.modules[instance];
  module.path = path;
  module.uses = 1;
  return instance;
}

std::int16_t GetModuleFileName(HINSTANCE module, LPSTR buffer, std::int16_t size) {
  if (!buffer || size <= 0) return 0;
  std::string path;
  auto& modules = platform::Table().modules;
  auto it = modules.find(module);
  if (it != modules.end()) {
    path = it->second.path;
  } else if (module == 0) {
    // The program itself.
    char exe[PATH_MAX];
    // readlink writes no zero byte and returns -1 on failure, so the path is taken by its length.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) path.assign(exe, static_cast<std::size_t>(n));
  }
  // With size 8 and a path of 20 characters, 7 are copied, the zero byte goes to index 7 and the
  // result is 7. An unknown non-zero module gives an empty string and 0.
  const std::size_t n = std::min<std::size_t>(path.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(buffer, path.data(), n);
  buffer[n] = '\0';
  return static_cast<std::int16_t>(n);
}
