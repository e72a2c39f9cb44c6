/*
 * Checks that a time text counts as recent when it lies less than 600 seconds before a fixed now,
 * and that future times, unreadable texts and texts without a zone do not.
 */
#include "pos-core/src/session/approval_age.hpp"

#include <chrono>

#include <gtest/gtest.h>

namespace pos {
namespace {

using namespace std::chrono;

TEST(ApprovalAge, RecentMeansUpToTenMinutesBeforeNow) {
  const Instant now = sys_days{2026y / 12 / 21} + 12h;  // 2026-12-21T12:00:00Z
  // Offsets are applied before comparing: 14:55 at +03:00 and 06:55 at -05:00 are both 11:55 UTC,
  // five minutes ago.
  const std::pair<const char*, bool> cases[] = {
      {"2026-12-21T12:00:00.000Z", true},
      {"2026-12-21T11:50:00.100Z", true},  // 599.9 s ago
      {"2026-12-21T11:50:00Z", false},     // 600 s ago
      {"2026-12-21T12:00:01Z", false},     // in the future
      {"2026-12-21 11:55:00Z", true},
      {"2026-12-21t11:55:00.5z", true},
      {"2026-12-21T14:55:00+03:00", true},
      {"2026-12-21T06:55:00-05:00", true},
      {"2026-12-21T11:55:00", false},  // no zone
      {"yesterday", false},
      {"", false},
  };
  for (const auto& [text, recent] : cases) EXPECT_EQ(compare_parsed_value(text, now), recent) << text;
}

}  // namespace
}  // namespace pos
