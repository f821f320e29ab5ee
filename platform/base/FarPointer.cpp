#include "platform/base/FarPointer.h"

#include <unordered_map>

#include "platform/base/PlatformReset.h"

namespace platform {
namespace {

struct FarPointerTable {
  std::unordered_map<FARPTR, void*> entries;
  // References count up and are not given again while the count lasts, so a
  // stale reference finds nothing rather than another object.
  FARPTR next = 1;
};

FarPointerTable& Table() {
  static FarPointerTable table;
  return table;
}

[[maybe_unused]] const bool kResetRegistered = [] {
  OnPlatformReset(ResetStage::kTables, [] { Table().entries.clear(); });
  return true;
}();

}  // namespace
}  // namespace platform

FARPTR MakeFarPointer(const void* target) {
  if (!target) return 0;
  auto& table = platform::Table();
  FARPTR ref;
  do {
    ref = table.next++;
    if (table.next == 0) table.next = 1;
  } while (ref == 0 || table.entries.count(ref));
  table.entries.emplace(ref, const_cast<void*>(target));
  return ref;
}

void* FarPointerTarget(FARPTR ref) {
  if (ref == 0) return nullptr;
  const auto& entries = platform::Table().entries;
  auto it = entries.find(ref);
  return it == entries.end() ? nullptr : it->second;
}

void ReleaseFarPointer(FARPTR ref) { platform::Table().entries.erase(ref); }
