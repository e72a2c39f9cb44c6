#pragma once

// How long an outbox event waits before its next try: the base delay of its
// attempt and the adjuster that spreads the tries of many tills apart.

#include <chrono>
#include <cstdint>

#include "pos-core/src/base/timestamp.hpp"

namespace pos {

// 2, 5, 15, 45 and 120 s for attempts 1 to 5, 900 s from the sixth; an
// attempt below 1 counts as the first.
std::chrono::milliseconds retry_delay(std::int64_t attempt);

// Turns a base delay into the delay used; replaceable, so tests can fix it.
class BackoffAdjuster {
 public:
  virtual ~BackoffAdjuster() = default;
  virtual std::chrono::milliseconds adjust(std::chrono::milliseconds base) const = 0;
};

// A uniformly random whole number of milliseconds from 0 to the base, both
// included.
class RandomBackoff final : public BackoffAdjuster {
 public:
  std::chrono::milliseconds adjust(std::chrono::milliseconds base) const override;
};

// `time` plus `delay`; a delay that does not fit the clock, or a sum past
// its range, counts as zero.
Instant utc_after(Instant time, std::chrono::milliseconds delay);

}  // namespace pos
