/*
 * Checks a memory of manager overrides that is keyed by order and device and forgets an entry
 * after fifteen minutes. The tests pass the clock in, so expiry is reached without waiting. Reads
 * are not pure: a read at or after the expiry also drops the entry, which makes the order of reads
 * within a test matter.
 */
#include "restaurant-core/src/engine/hold_override.hpp"

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace restaurant {
namespace {

using namespace std::chrono_literals;

// 12:00:00 UTC of one day.
const pos::Instant kNoon = pos::Instant{} + std::chrono::seconds(1'798'372'800);

HoldOverride override_by(std::string manager) { return {{"till-02"}, std::move(manager), "guest leaving"}; }

TEST(HoldOverrideMemory, KeepsAnOverrideForNineHundredSeconds) {
  HoldOverrideMemory memory;
  remember_hold_override(memory, "o1", "till-01", override_by("Maha"), kNoon);

  EXPECT_EQ(find_hold_override(memory, "o1", "till-01", kNoon), override_by("Maha"));
  EXPECT_EQ(find_hold_override(memory, "o1", "till-01", kNoon + 14min + 59s), override_by("Maha")) << "found again";
  // The limit itself is out: 14:59 after the start still finds the entry, 15:00 does not.
  EXPECT_EQ(find_hold_override(memory, "o1", "till-01", kNoon + 15min), std::nullopt);
  EXPECT_EQ(find_hold_override(memory, "o1", "till-01", kNoon), std::nullopt) << "the expired read removed it";
}

TEST(HoldOverrideMemory, KeysByTheOrderAndTheNormalisedDevice) {
  HoldOverrideMemory memory;
  remember_hold_override(memory, "o1", " Till-01 ", override_by("Maha"), kNoon);

  EXPECT_EQ(find_hold_override(memory, "o1", "till-01", kNoon), override_by("Maha"));
  EXPECT_EQ(find_hold_override(memory, "o1", "TILL-01\t", kNoon), override_by("Maha"));
  // The device in the key is the one the override was remembered for; the till-02 inside the
  // override plays no part.
  EXPECT_EQ(find_hold_override(memory, "o1", "till-02", kNoon), std::nullopt);
  EXPECT_EQ(find_hold_override(memory, "O1", "till-01", kNoon), std::nullopt) << "order ids compare byte for byte";
  EXPECT_EQ(find_hold_override(memory, "o2", "till-01", kNoon), std::nullopt);
}

TEST(HoldOverrideMemory, ASecondOverrideReplacesTheFirstAndStartsAgain) {
  HoldOverrideMemory memory;
  remember_hold_override(memory, "o1", "till-01", override_by("Maha"), kNoon);
  remember_hold_override(memory, "o1", "TILL-01", override_by("Omar"), kNoon + 10min);

  // The fifteen minutes run from the second override at 12:10, so it lasts until just before
  // 12:25; the first alone would have ended at 12:15.
  EXPECT_EQ(find_hold_override(memory, "o1", "till-01", kNoon + 24min + 59s), override_by("Omar"));
  EXPECT_EQ(find_hold_override(memory, "o1", "till-01", kNoon + 25min), std::nullopt);
}

// Whether any entry is kept: an expired one counts until a read drops it.
TEST(HoldOverrideMemory, KeepsAnyUntilTheLastEntryIsDropped) {
  HoldOverrideMemory memory;
  EXPECT_FALSE(keeps_any_hold_override(memory));
  remember_hold_override(memory, "o1", "till-01", override_by("Maha"), kNoon);
  EXPECT_TRUE(keeps_any_hold_override(memory));
  EXPECT_EQ(find_hold_override(memory, "o2", "till-01", kNoon + 14min), std::nullopt);
  EXPECT_TRUE(keeps_any_hold_override(memory)) << "a read of another order keeps the entry";
  // Dropping is not tied to the key asked for: this read finds nothing for o2 but still removes
  // o1's expired entry.
  EXPECT_EQ(find_hold_override(memory, "o2", "till-01", kNoon + 15min), std::nullopt);
  EXPECT_FALSE(keeps_any_hold_override(memory)) << "a read after its expiry drops it";
}

TEST(TrimLowercase, TrimsAndLowersAsciiLettersOnly) {
  EXPECT_EQ(trim_lowercase(" Till-01 "), "till-01");
  // A no-break space is trimmed like a blank, but a letter outside ASCII keeps its case, as É does
  // below.
  EXPECT_EQ(trim_lowercase("\u00a0KDS\n"), "kds");
  EXPECT_EQ(trim_lowercase("\u00c9CRAN-1"), "\u00c9cran-1");
  EXPECT_EQ(trim_lowercase("   "), "");
}

}  // namespace
}  // namespace restaurant
