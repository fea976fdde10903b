/*
 * Looks up the area tables by code with a linear scan, returning null when no entry matches, and
 * zero-fills every store to its size in kStores.
 */
#include "memory.h"

namespace anynet_sim::detail {

namespace {
template <size_t N>
const AreaView* Find(const AreaView (&table)[N], uint8_t code) {
  for (const AreaView& a : table) {
    if (a.code == code) return &a;
  }
  return nullptr;
}
}  // namespace

const AreaView* FindFinsArea(uint8_t code) {
  return Find(kFinsAreas, code);
}
const AreaView* FindCModeArea(uint8_t readCode) {
  return Find(kCModeAreas, readCode);
}

Memory::Memory() {
  for (const StoreInfo& s : kStores) cells_[static_cast<size_t>(s.store)].assign(s.size, 0);
}

}  // namespace anynet_sim::detail
