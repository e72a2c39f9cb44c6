#pragma once

// The short-lived memory of managers' hold overrides: for 900 seconds after it
// is remembered, an override lets one device bill one held order. It lives in
// memory only; expired entries go at the next read.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "pos-core/src/base/timestamp.hpp"
#include "restaurant-core/src/records/bills/hold_override.hpp"

namespace restaurant {

inline constexpr std::chrono::seconds kHoldOverrideLifetime{900};

// The text trimmed of white space, with ASCII letters in lower case.
std::string trim_lowercase(std::string_view text);

// At most one entry per order local id (byte for byte) and device id
// (trim_lowercase). The lock is held for the map work only.
class HoldOverrideMemory {
 public:
  friend void remember_hold_override(HoldOverrideMemory& memory, std::string_view order_local_id,
                                     std::string_view device_id, HoldOverride override, pos::Instant now);
  friend std::optional<HoldOverride> find_hold_override(HoldOverrideMemory& memory, std::string_view order_local_id,
                                                        std::string_view device_id, pos::Instant now);
  friend bool keeps_any_hold_override(HoldOverrideMemory& memory);

 private:
  using Key = std::pair<std::string, std::string>;  // order local id, device id
  struct KeyHash {
    std::size_t operator()(const Key& key) const;
  };
  struct Entry {
    HoldOverride override;
    pos::Instant expires_at;
  };

  std::mutex mutex_;
  std::unordered_map<Key, Entry, KeyHash> entries_;
};

// Keeps the override until now + 900 s, replacing one kept for the same order
// and device.
void remember_hold_override(HoldOverrideMemory& memory, std::string_view order_local_id, std::string_view device_id,
                            HoldOverride override, pos::Instant now);

// Drops every entry whose expiry is not after now, then answers a copy of the
// override kept for the order and device; the entry stays.
std::optional<HoldOverride> find_hold_override(HoldOverrideMemory& memory, std::string_view order_local_id,
                                               std::string_view device_id, pos::Instant now);

// Whether any entry is kept, expired or not: when none is, no lookup can find
// an override.
bool keeps_any_hold_override(HoldOverrideMemory& memory);

}  // namespace restaurant
