/*
 * Runs the billing-day gate through a table of outlet settings, shift opening times and manager
 * continuations, at one fixed instant. Each case seeds a service's database, asks the gate through
 * the service, then asks again with a profile loaded by the caller. The two answers must match
 * before the service's answer is checked against the expected refusal. Seeding has to come first,
 * since the gate's answer depends on those rows.
 */
#include "restaurant-core/src/service/settle/billing_gates.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/repo/sales/audit.hpp"
#include "pos-core/tests/support/decimal_text.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/sale_till.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;

// 10:00 UTC is 13:00 at the outlet (Asia/Amman): business date 2026-03-14.
const pos::Instant kAt = sys_days{2026y / 3 / 14} + 10h;

TEST(BillingDay, BillingWaitsForTheDayWhereTheOutletRequiresIt) {
  struct Case {
    std::string name;
    bool required = true;
    // Empty means no shift is opened at all. kAt - 24h falls on business date 2026-03-13, while
    // kAt - 2h is 11:00 at the outlet, still 2026-03-14.
    std::optional<pos::Instant> shift_opened;
    std::optional<std::string> continued_into;  // the business date of a manager's continuation
    std::optional<std::string> refusal;
  };
  // The date at the end is that of the day left open, not the day being billed.
  const std::string behind =
      "Close the earlier day in Day Close first, or a manager lets billing continue into it: 2026-03-13";
  const std::vector<Case> cases = {
      {"not required, no day open", false, std::nullopt, std::nullopt, std::nullopt},
      {"not required, yesterday's day", false, kAt - 24h, std::nullopt, std::nullopt},
      {"no day open", true, std::nullopt, std::nullopt, "Open the day first: enter the opening cash on Day Open"},
      {"today's day", true, kAt - 2h, std::nullopt, std::nullopt},
      {"yesterday's day", true, kAt - 24h, std::nullopt, behind},
      {"yesterday's day continued into today", true, kAt - 24h, "2026-03-14", std::nullopt},
      {"yesterday's day continued into yesterday only", true, kAt - 24h, "2026-03-13", behind},
  };
  for (const Case& c : cases) {
    testing::ServiceOnDisk disk(kAt);
    disk.on_database([&](pos::Connection& db) {
      db.execute(
          "UPDATE device_profile SET server_url = 'https://erp.test', erp_user = 'till@erp.test', device_short = "
          "'T1', pos_profile = 'Main Street POS', offline_prefix = 'T1-' WHERE id = 1");
      // Doubled braces are fmt escapes. The fragment closes the taxes array and adds restaurant as
      // a sibling key, so it relies on being spliced into a JSON object.
      const std::string restaurant =
          fmt::format(R"("taxes":[],"restaurant":{{"enabled":true,"day_open_required":{}}})", c.required);
      const pos::Bootstrap bootstrap = pos::testing::cache_sale_profile(db, {.taxes = restaurant}, kAt);
      // Leaves only the lambda, so the gate is still checked for this case.
      if (!c.shift_opened) return;
      const pos::ShiftRow shift =
          pos::testing::open_sale_shift(db, bootstrap, "till@erp.test", pos::testing::dec("50"), *c.shift_opened);
      if (c.continued_into) {
        const auto detail = pos::testing::json(fmt::format(R"({{"business_date":"{}"}})", *c.continued_into));
        // Both continuation cases are recorded at kAt and differ only in the detail's
        // business_date, so that date decides the outcome.
        ASSERT_TRUE(pos::insert_audit_event(db, "day_continued_unclosed", "Tovira POS Shift", shift.local_id, detail,
                                            "manager", kAt));
      }
    });
    const auto gate = require_billing_day(disk.service());
    // Handed the cached profile, the gate answers as it does reading it.
    disk.on_database([&](pos::Connection& db) {
      const auto profile = pos::Bootstrap::load_required(db);
      ASSERT_TRUE(profile) << profile.error().message;
      const auto handed = billing_day_gate(db, kAt, &*profile);
      // An empty string stands for a pass, so one comparison covers both outcomes.
      EXPECT_EQ(handed ? std::string() : handed.error().message, gate ? std::string() : gate.error().message) << c.name;
    });
    if (!c.refusal) {
      EXPECT_TRUE(gate) << c.name << ": " << gate.error().message;
      continue;
    }
    // Stops the test here on an unexpected pass, because the next lines read an error that would
    // not exist.
    ASSERT_FALSE(gate) << c.name;
    EXPECT_EQ(gate.error().code, ErrorCode::validation) << c.name;
    EXPECT_EQ(gate.error().message, *c.refusal) << c.name;
  }
}

}  // namespace
}  // namespace restaurant
