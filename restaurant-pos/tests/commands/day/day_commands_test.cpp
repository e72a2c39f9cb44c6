/*
 * Checks the day commands at two levels: the pure helpers that bound and filter the list of day
 * closes, and the commands themselves called with JSON through a shell on disk. The long test runs
 * in phases on one shell, so its order matters: first with no manager, then with "mgr" acting,
 * last with a cashier. The same commands get different answers in each phase.
 */
#include "restaurant-pos/src/commands/day/day_commands.hpp"

#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "restaurant-pos/tests/support/shell_on_disk.hpp"

namespace tovira {
namespace {

// Sets just the two fields that the filter test looks at; the rest keep their defaults.
pos::ShiftSummaryView shift(const char* local_id, bool closed) {
  pos::ShiftSummaryView out;
  out.local_id = local_id;
  out.closed = closed;
  return out;
}

TEST(DayCloseCount, ReadsAtLeastOneAndAtMostTwoHundred) {
  // Pairs of requested limit and expected count: 0 is raised to 1, 37 passes through, 5000 is cut
  // to 200.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 1}, {1, 1}, {37, 37}, {200, 200}, {5000, 200}};
  for (const auto& [limit, count] : cases) EXPECT_EQ(commands::day_close_count(limit), count) << limit;
}

TEST(DayCloseCount, KeepsTheClosedShiftsInOrder) {
  const std::vector<pos::ShiftSummaryView> kept =
      commands::closed_shifts({shift("s3", false), shift("s2", true), shift("s1", true)});
  ASSERT_EQ(kept.size(), 2U);
  EXPECT_EQ(kept[0].local_id, "s2");
  EXPECT_EQ(kept[1].local_id, "s1");
}

TEST(DayCommands, AnswerThroughTheBusinessDayAndItsGuards) {
  testing::ShellOnDisk shell;
  shell.disk.set_up_outlet("Till 2");
  // The role guard answers before the arguments are judged: the sales report below has the
  // unreadable date "bad" and still gets this text, not a validation error.
  const std::string no_manager =
      "{\"code\":\"permission\",\"message\":\"Only a manager can change this device's settings (needs the "
      "Restaurant Manager role)\"}";
  EXPECT_EQ(shell.call_json("day_closes", R"({"limit":0})"), (testing::Outcome{true, no_manager}));
  EXPECT_EQ(shell.call_json("close_day", R"({"input":{"counted":[]}})"), (testing::Outcome{true, no_manager}));
  EXPECT_EQ(shell.call_json("sales_report", R"({"input":{"dateFrom":"bad"}})"), (testing::Outcome{true, no_manager}));
  // Opening a day is not behind that role guard, so the unreadable amount is what gets reported.
  EXPECT_EQ(shell.call_json("open_day", R"({"openingFloat":"abc","approval":null})"),
            (testing::Outcome{true, R"({"code":"validation","message":"Opening cash: not an amount"})"}));
  // "mgr" is added as an approver only further down, yet the answer is about the missing day: that
  // check comes before the approval.
  EXPECT_EQ(shell.call_json("continue_open_day", R"({"approval":{"approver":"mgr","pin":"1234"}})"),
            (testing::Outcome{true, R"({"code":"validation","message":"No day is open on this till"})"}));
  const auto status = shell.call_json("day_open_status", "{}");
  EXPECT_FALSE(status.failed) << status.json;
  EXPECT_TRUE(status.json.starts_with(R"({"required":false,"shift":null,)")) << status.json;
  const auto day = shell.call_json("day_status", "{}");
  EXPECT_FALSE(day.failed) << day.json;
  EXPECT_TRUE(day.json.starts_with(R"({"shift":null,"report":null,)")) << day.json;
  shell.disk.stand_ins.approvals->add("mgr", "4321", "Mona Manager");
  shell.disk.stand_ins.acting_user->answer = std::optional<std::string>("mgr");
  // A limit above 200 is accepted, not refused, and a till without closed days answers an empty
  // list.
  EXPECT_EQ(shell.call_json("day_closes", R"({"limit":5000})"), (testing::Outcome{false, "[]"}));
  EXPECT_EQ(shell.call_json("sales_report", R"({"input":{"dateFrom":"2026-01-02","dateTo":"2026-01-01"}})"),
            (testing::Outcome{true, R"({"code":"validation","message":"The first business date is after the last"})"}));
  // With just dateTo given, the date is trimmed and serves as both ends of the range.
  const auto sales = shell.call_json("sales_report", R"({"input":{"dateTo":" 2026-01-05 ","print":null}})");
  EXPECT_FALSE(sales.failed) << sales.json;
  EXPECT_TRUE(sales.json.starts_with(R"({"report":{"businessDateFrom":"2026-01-05","businessDateTo":"2026-01-05",)"))
      << sales.json;
  EXPECT_TRUE(sales.json.ends_with(R"("providerSales":[]},"print":null})")) << sales.json;
  // For a user who is not a manager this command answers granted false; it does not fail as the
  // guarded ones do.
  shell.disk.stand_ins.acting_user->answer = std::optional<std::string>("cashier-1");
  const auto access = shell.call_json("manager_access", "{}");
  EXPECT_EQ(access,
            (testing::Outcome{false, R"({"approverRoles":["Restaurant Manager"],"granted":false,"manager":null})"}));
}

}  // namespace
}  // namespace tovira
