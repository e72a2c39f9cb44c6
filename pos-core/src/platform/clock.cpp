/*
 * Reads the system's wall and boot clocks and turns boot time into whole milliseconds.
 */
#include "pos-core/src/platform/clock.hpp"

#include <limits>
#include <time.h>

namespace pos {

Instant SystemClock::now() const { return std::chrono::system_clock::now(); }

std::optional<BootTime> SystemClock::boot_clock() const {
  timespec reading{};
  if (::clock_gettime(CLOCK_BOOTTIME, &reading) != 0) return std::nullopt;
  return BootTime{static_cast<std::uint64_t>(reading.tv_sec), static_cast<std::uint32_t>(reading.tv_nsec)};
}

std::int64_t boot_millis(BootTime boot) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  const std::uint64_t sub_ms = boot.nanoseconds / 1'000'000;
  // Compares by division, so the product below is formed only once it is known to fit. 5 s and
  // 250,999,999 ns give 5,250: the rest of a millisecond is dropped.
  if (boot.seconds > (kMax - sub_ms) / 1000) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(boot.seconds * 1000 + sub_ms);
}

ClockReading boot_clock_ms(const Clock& clock) {
  const Instant now = clock.now();
  const std::optional<BootTime> boot = clock.boot_clock();
  // A missing boot clock leaves only `boot_ms` empty; the wall time is still given.
  return {boot ? std::optional<std::int64_t>(boot_millis(*boot)) : std::nullopt, now};
}

}  // namespace pos
