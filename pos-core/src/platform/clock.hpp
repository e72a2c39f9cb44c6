#pragma once

// The facade's clock: the wall time every stamp is taken from and, where the
// device keeps one, the time since it booted, which a changed wall clock
// cannot move.

#include <cstdint>
#include <optional>

#include "pos-core/src/base/timestamp.hpp"

namespace pos {

// Time since the device booted.
struct BootTime {
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = 0;  // below 1,000,000,000
};

class Clock {
 public:
  virtual ~Clock() = default;

  virtual Instant now() const = 0;
  // None where the device has no boot clock.
  virtual std::optional<BootTime> boot_clock() const = 0;
};

// The system's clocks; the boot clock is CLOCK_BOOTTIME, which keeps counting
// while the device sleeps.
class SystemClock final : public Clock {
 public:
  Instant now() const override;
  std::optional<BootTime> boot_clock() const override;
};

// Both clocks read at one moment, the boot clock in whole milliseconds.
struct ClockReading {
  std::optional<std::int64_t> boot_ms;
  Instant now;
};

// Seconds × 1000 + nanoseconds / 1,000,000, held at the largest signed
// 64-bit value rather than wrapping.
std::int64_t boot_millis(BootTime boot);

ClockReading boot_clock_ms(const Clock& clock);

}  // namespace pos
