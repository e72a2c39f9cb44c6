/*
 * Checks without a shell or database how the limit on day closes is bounded and how open shifts
 * are filtered out of the list.
 */
#include "restaurant-pos/src/commands/day_commands.hpp"

#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tovira {
namespace {

pos::ShiftSummaryView shift(const char* local_id, bool closed) {
  pos::ShiftSummaryView out;
  out.local_id = local_id;
  out.closed = closed;
  return out;
}

TEST(DayCloseCount, ReadsAtLeastOneAndAtMostTwoHundred) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 1}, {1, 1}, {37, 37}, {200, 200}, {5000, 200}};
  for (const auto& [limit, count] : cases) EXPECT_EQ(commands::day_close_count(limit), count) << limit;
}

TEST(DayCloseCount, KeepsTheClosedShiftsInOrder) {
  // The open s3 is dropped and the other two keep their places; the filter does not sort, so s2
  // stays ahead of s1.
  const std::vector<pos::ShiftSummaryView> kept =
      commands::closed_shifts({shift("s3", false), shift("s2", true), shift("s1", true)});
  ASSERT_EQ(kept.size(), 2U);
  EXPECT_EQ(kept[0].local_id, "s2");
  EXPECT_EQ(kept[1].local_id, "s1");
}

}  // namespace
}  // namespace tovira
