/*
 * Remembers hold overrides in a mutex-guarded map keyed by order and device. Remembering stamps an
 * expiry, finding sweeps out expired entries before it looks, and both build the key the same way
 * before they lock.
 */
#include "restaurant-core/src/engine/hold_override.hpp"

#include <functional>

#include "pos-core/src/base/text.hpp"

namespace restaurant {

std::string trim_lowercase(std::string_view text) {
  std::string out(pos::trim(text));
  for (char& c : out) {
    // Only the bytes A to Z change, whatever the locale, so other UTF-8 text stays intact.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::size_t HoldOverrideMemory::KeyHash::operator()(const Key& key) const {
  const std::size_t order = std::hash<std::string>{}(key.first);
  const std::size_t device = std::hash<std::string>{}(key.second);
  // The shifts make the two halves count differently. A plain XOR would give zero whenever both
  // strings are equal.
  return order ^ (device + 0x9e3779b97f4a7c15ULL + (order << 6) + (order >> 2));
}

void remember_hold_override(HoldOverrideMemory& memory, std::string_view order_local_id, std::string_view device_id,
                            HoldOverride override, pos::Instant now) {
  HoldOverrideMemory::Key key{std::string(order_local_id), trim_lowercase(device_id)};
  const std::lock_guard lock(memory.mutex_);
  memory.entries_.insert_or_assign(std::move(key),
                                   HoldOverrideMemory::Entry{std::move(override), now + kHoldOverrideLifetime});
}

std::optional<HoldOverride> find_hold_override(HoldOverrideMemory& memory, std::string_view order_local_id,
                                               std::string_view device_id, pos::Instant now) {
  const HoldOverrideMemory::Key key{std::string(order_local_id), trim_lowercase(device_id)};
  const std::lock_guard lock(memory.mutex_);
  // Sweeping first means that a match below is still live. An override kept at second 0 is found
  // at 899 and gone at exactly 900.
  std::erase_if(memory.entries_, [now](const auto& entry) { return entry.second.expires_at <= now; });
  const auto found = memory.entries_.find(key);
  if (found == memory.entries_.end()) return std::nullopt;
  return found->second.override;
}

bool keeps_any_hold_override(HoldOverrideMemory& memory) {
  const std::lock_guard lock(memory.mutex_);
  return !memory.entries_.empty();
}

}  // namespace restaurant
