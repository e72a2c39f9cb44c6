#include "restaurant-core/src/service/kitchen/kitchen_print_slot.hpp"

#include <mutex>
#include <set>

#include <fmt/format.h>

namespace restaurant {
namespace {

// The one set of the process; its lock is held for the insert or erase only.
struct SlotSet {
  std::mutex mutex;
  std::set<std::string, std::less<>> keys;
};

SlotSet& slot_set() {
  static SlotSet set;
  return set;
}

}  // namespace

std::string print_slot_key(std::string_view kot_local_id, std::string_view kind, std::string_view printer_key) {
  return fmt::format("{}|{}|{}", kot_local_id, kind, printer_key);
}

std::optional<std::string> claim_print_slot(std::string_view kot_local_id, std::string_view kind,
                                            std::string_view printer_key) {
  std::string key = print_slot_key(kot_local_id, kind, printer_key);
  SlotSet& set = slot_set();
  const std::lock_guard lock(set.mutex);
  if (!set.keys.insert(key).second) return std::nullopt;
  return key;
}

void release_print_slot(const std::string& key) {
  SlotSet& set = slot_set();
  const std::lock_guard lock(set.mutex);
  set.keys.erase(key);
}

std::optional<PrintSlot> PrintSlot::claim(std::string_view kot_local_id, std::string_view kind,
                                          std::string_view printer_key) {
  auto key = claim_print_slot(kot_local_id, kind, printer_key);
  if (!key) return std::nullopt;
  return PrintSlot(std::move(*key));
}

}  // namespace restaurant
