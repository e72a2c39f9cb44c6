/*
 * Tests the two lookups that settling uses for customer credit: one reads the cached outstanding
 * amount and says whether it still holds, the other asks the server for the customer's current
 * switch. The first test runs against a core database on disk and moves a fake clock, so its steps
 * share one connection and build on each other. The second builds a whole till against a test
 * server and replaces the scripted reply for each case.
 */
#include "restaurant-core/src/service/settle/core_credit.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/repo/credit/customer.hpp"
#include "pos-core/src/repo/profile.hpp"
#include "pos-core/src/service/house_account.hpp"
#include "pos-core/tests/app/served_till.hpp"
#include "pos-core/tests/support/fake_clock.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"
#include "pos-core/tests/support/profile_text.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using pos::testing::at;

TEST(CoreCreditActivity, TheCachedOutstandingHoldsForFiveMinutesWhileNothingIsUnsent) {
  pos::testing::TempDir dir;
  pos::Connection db = pos::testing::open_core_database(dir);
  db.execute(
      "INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, sync_state, created_at, "
      "updated_at) VALUES ('c-1', 'CUST-1', 'Rana', 'rana', 'synced', 'c', 'u')");
  const pos::Instant fetched = at(9, 0);
  // The five minutes run from `fetched`, the till's own stamp, and not from the 08:59:00 stamp
  // beside it: the cases below measure from `fetched` and the amount still holds at 300 s.
  ASSERT_TRUE(pos::store_customer_credit(db, "CUST-1",
                                         {4000, 10000, "2026-03-07T08:59:00.000Z", pos::format_utc_millis(fetched),
                                          std::nullopt, std::nullopt, std::nullopt}));
  pos::CustomerRow customer;
  customer.local_id = "c-1";
  customer.erp_name = "CUST-1";
  const auto clock = std::make_shared<pos::testing::FakeClock>(fetched, std::nullopt);
  CoreCreditActivity activity(clock);

  // The limit is inclusive: exactly 300 s still holds, one second more does not.
  const struct {
    seconds after;
    bool holds;
  } cases[] = {{0s, true}, {300s, true}, {301s, false}};
  for (const auto& c : cases) {
    // move_wall takes a step, not a target, so the distance from the clock's present time is
    // passed. The last case therefore moves by 1 s, from 300 s to 301 s.
    clock->move_wall(duration_cast<milliseconds>(fetched + c.after - clock->now()));
    const auto recent = activity.recent_credit_activity(db, customer, 2);
    ASSERT_TRUE(recent) << recent.error().message;
    // An expired amount is still returned as 4000; the flag alone tells the caller not to build on
    // it.
    EXPECT_EQ(*recent, (CreditActivity{.holds = c.holds, .outstanding_minor = 4000})) << c.after.count();
  }

  // A payment on account taken since and not handed on: no longer exact.
  clock->move_wall(duration_cast<milliseconds>(fetched + 10s - clock->now()));
  // Ten seconds after the fetch, age cannot be the reason for the refusal. The receipt is matched
  // by the ERP name, and its 500 is not subtracted: the outstanding stays 4000, not 3500.
  db.execute(
      "INSERT INTO account_receipt (local_id, shift_local_id, customer_key, customer_name, mode_of_payment, "
      "amount_minor, currency_precision, created_at, updated_at, cash) "
      "VALUES ('a-1', 's-1', 'CUST-1', 'Rana', 'Card', 500, 2, 'c', 'u', 0)");
  EXPECT_EQ(activity.recent_credit_activity(db, customer, 2).value(),
            (CreditActivity{.holds = false, .outstanding_minor = 4000}));
}

// The till's copy of the customer has the House Account on; the switch the
// pay-time check gets is the one in the server's answer, or none when the
// answer leaves it out.
TEST(CoreCreditStatus, TheSwitchIsTheOneTheServerJustSent) {
  pos::testing::ServedTill till;
  till.register_with_server();
  till.store_credential("k3y:s3cret");
  {
    // The connection lives in this block alone, so it is closed again before the app is built
    // below.
    pos::Connection db = pos::testing::open_core_database(till.dir);
    db.execute(
        "INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, sync_state, created_at, "
        "updated_at, credit_enabled) VALUES ('c-1', 'CUST-1', 'Rana', 'rana', 'synced', 'c', 'u', 1)");
    const std::string text = pos::testing::profile_text(R"("credit":{"enabled":true,"new_customer_facility":true})");
    ASSERT_TRUE(
        pos::save_profile_cache(db, pos::read_bootstrap_text(text).value(), pos::parse_json(text).value(), at(8, 40)));
  }
  pos::CoreConfig config = till.config();
  config.house_account = std::make_shared<pos::HouseAccount>();
  CoreCreditStatus status(till.built(std::move(config)));
  pos::CustomerRow customer;
  customer.local_id = "c-1";
  customer.erp_name = "CUST-1";

  // A missing switch must stay distinct from false, hence the optional.
  const struct {
    std::string_view answer;
    std::optional<bool> credit_enabled;
  } cases[] = {
      {R"({"outstanding":1,"credit_enabled":false})", false},
      {R"({"outstanding":1,"credit_enabled":true})", true},
      {R"({"outstanding":1})", std::nullopt},
  };
  for (const auto& c : cases) {
    // Doubled braces are literal ones to fmt, so the third case sends
    // {"message":{"outstanding":1}}.
    till.server.on(pos::testing::method_path("credit.get_status"),
                   pos::testing::ScriptedReply::json(200, fmt::format(R"({{"message":{}}})", c.answer)));
    const auto refresh = status.fetch_credit_status(customer);
    ASSERT_TRUE(refresh) << c.answer;
    EXPECT_EQ(*refresh, (CreditRefresh{.check_applies = true, .credit_enabled = c.credit_enabled})) << c.answer;
  }
}

}  // namespace
}  // namespace restaurant
