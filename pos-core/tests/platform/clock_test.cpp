/*
 * Checks how a boot time becomes milliseconds and how boot_clock_ms reports it beside the wall
 * time, with a fixed clock and with the system's own.
 */
#include "pos-core/src/platform/clock.hpp"

#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/tests/app/registrations.hpp"

namespace pos::testing {
namespace {

// Ends in 807: kMax / 1000 seconds plus 807 ms is exactly the largest value, and 808 ms would be
// one too many.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Fractions are cut off, not rounded: 999,999 ns give 0. Beyond the top the result stays at kMax
// instead of wrapping.
TEST(BootMillis, CountsWholeMillisecondsAndHoldsAtTheTop) {
  struct Case {
    BootTime boot;
    std::int64_t millis;
  };
  const std::vector<Case> cases = {
      {{0, 0}, 0},
      {{0, 999'999}, 0},
      {{1, 1'000'000}, 1001},
      {{120, 999'999'999}, 120'999},
      {{static_cast<std::uint64_t>(kMax / 1000), 807'000'000}, kMax},
      {{static_cast<std::uint64_t>(kMax / 1000), 808'000'000}, kMax},
      {{static_cast<std::uint64_t>(kMax / 1000) + 1, 0}, kMax},
      {{std::numeric_limits<std::uint64_t>::max(), 999'999'999}, kMax},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(boot_millis(each.boot), each.millis) << each.boot.seconds << "s " << each.boot.nanoseconds << "ns";
  }
}

TEST(BootClockMs, WithoutABootClockGivesTheWallTimeAlone) {
  const Instant now = std::chrono::sys_days{std::chrono::year{2026} / 3 / 7};
  const ClockReading reading = boot_clock_ms(FixedClock(now, std::nullopt));
  EXPECT_FALSE(reading.boot_ms);
  EXPECT_EQ(reading.now, now);
}

TEST(SystemClock, BootClockNeverRunsBackwards) {
  const SystemClock clock;
  const auto first = boot_clock_ms(clock);
  const auto second = boot_clock_ms(clock);
  ASSERT_TRUE(first.boot_ms && second.boot_ms);
  // Less or equal, because both readings may fall within the same millisecond.
  EXPECT_LE(*first.boot_ms, *second.boot_ms);
}

}  // namespace
}  // namespace pos::testing
