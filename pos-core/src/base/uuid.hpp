#pragma once

// UUIDs: random ones, and the time-ordered ones that outbox event ids use.

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

#include "pos-core/src/base/int128.hpp"
#include "pos-core/src/base/timestamp.hpp"

namespace pos {

// The 16 bytes of a random (version 4) UUID: 122 random bits.
std::array<std::uint8_t, 16> new_uuid_v4_bytes();

// A random (version 4) UUID, lower-case hyphenated.
std::string new_uuid_v4();

// Time-ordered (version 7) UUIDs that strictly increase for one generator,
// also within one millisecond and when the clock steps back: the 74 bits after
// the millisecond field count on from the last id until time passes it.
class UuidV7Generator {
 public:
  std::string next(Instant now);

 private:
  std::mutex mutex_;
  std::uint64_t last_millis_ = 0;
  uint128 last_counter_ = 0;  // the 74 bits below the timestamp
};

// The process's own v7 generator, so every outbox event id made here sorts
// after the ones made before it.
std::string new_uuid_v7(Instant now);

}  // namespace pos
