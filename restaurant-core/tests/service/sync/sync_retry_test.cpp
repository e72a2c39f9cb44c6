/*
 * Drives the retry of blocked outbox changes through the service, against a real database with
 * scripted managers and PINs. The fixture queues and blocks a small set of changes. Each test then
 * calls the service, or the held-change lookup directly, and compares the answer with the states
 * left in the outbox. The log of checked PINs shows how far a refused request got before it was
 * turned away.
 */
#include "restaurant-core/src/service/sync/sync_retry.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"
#include "restaurant-core/tests/support/sync_problem_rows.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const pos::Instant kNow = sys_days{2026y / 12 / 27} + 10h + 30min;
const RestaurantError kOnlyRefused{ErrorCode::validation,
                                   "Only a refused change is retried (a held one goes with the change it follows)"};
const RestaurantError kNothing{ErrorCode::validation, "No refused change can be sent again"};
const RestaurantError kChoose{ErrorCode::validation, "Choose a manager and enter the PIN"};

// A refused change of order A with two changes held behind it and a third
// blocked for its own reason, and a refused sale.
class SyncRetryTest : public ::testing::Test {
 protected:
  SyncRetryTest() {
    till.stand_ins.approvals->add("maha", "4321", "Maha Haddad");
    till.on_database([](pos::Connection& db) {
      // Queueing order matters: r1 is the oldest and s1 the newest, and the newest-first test
      // reads its expected list against this.
      for (const char* id : {"r1", "h1", "h2", "x3"}) testing::queue_event(db, id, "Tovira Order", "A");
      testing::queue_event(db, "s1", "Sales Invoice", "inv-1");
      testing::block_event(db, "r1", "refused", "Bad tax");
      testing::block_event(db, "h1", "dependency_blocked");
      testing::block_event(db, "h2", "dependency_blocked");
      testing::block_event(db, "x3", "refused", "Unknown table");
      testing::block_event(db, "s1", "refused", "Closed period");
    });
  }

  // Reads the states back from the database, in the order asked for, so a test sees what was
  // stored and not just what the service answered.
  std::vector<std::string> states(std::initializer_list<const char*> ids) {
    std::vector<std::string> out;
    till.on_database([&](pos::Connection& db) {
      for (const char* id : ids) out.push_back(testing::outbox_state(db, id));
    });
    return out;
  }

  // A reference to the live log, not a copy: clearing the log in mid-test also empties what this
  // returns.
  const std::vector<testing::ScriptedManagerPins::Call>& pins_checked() { return till.stand_ins.approvals->calls; }

  testing::ServiceOnDisk till{kNow};
  // Must stay declared after till, because members are initialised in declaration order and this
  // one is bound from it.
  RestaurantService& service = till.service();
};

TEST_F(SyncRetryTest, HeldChangesAreThoseBlockedOnlyBehindTheRefusedOne) {
  using Held = Result<std::optional<std::vector<std::string>>>;
  // A successful lookup with no list, which differs from an empty list: none means the change is
  // not a refused one, while empty means it is refused but holds nothing back.
  const Held none = std::optional<std::vector<std::string>>();
  till.on_database([&](pos::Connection& db) {
    // p1 belongs to order A too but is merely queued, so it must not show up among the changes
    // held behind r1.
    testing::queue_event(db, "p1", "Tovira Order", "A");
    EXPECT_EQ(held_changes_of(db, "r1"), Held(std::in_place, std::vector<std::string>{"h1", "h2"}));
    EXPECT_EQ(held_changes_of(db, "x3"), Held(std::in_place, std::vector<std::string>{}));
    EXPECT_EQ(held_changes_of(db, "s1"), Held(std::in_place, std::vector<std::string>{}));
    EXPECT_EQ(held_changes_of(db, "h1"), none);
    EXPECT_EQ(held_changes_of(db, "p1"), none);
    EXPECT_EQ(held_changes_of(db, "nope"), none);
  });
}

TEST_F(SyncRetryTest, ARefusedChangeTakesItsHeldChangesAlong) {
  // The spaces around the name are deliberate: the PIN check below must receive "maha", so the
  // name is trimmed first.
  const auto result = service.retry_sync_event("r1", " maha ", "4321");
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(pos::write_json(retry_result_json(*result)), R"({"retried":["r1","h1","h2"]})");
  EXPECT_THAT(states({"r1", "h1", "h2", "x3", "s1"}), ElementsAre("retry", "retry", "retry", "blocked", "blocked"));
  EXPECT_THAT(pins_checked(), ElementsAre(testing::ScriptedManagerPins::Call{"maha", "4321"}));
  EXPECT_GT(till.stand_ins.events->sync_wakeups, 0);

  // s1 was still blocked after the first retry, so it can be sent on its own, and with nothing
  // held behind it the list is just itself.
  EXPECT_EQ(service.retry_sync_event("s1", "maha", "4321"), RetryResult{{"s1"}});
}

// Each call here has something wrong besides the PIN, and the empty PIN log proves that this was
// settled first. A wrong PIN checked earlier would give an auth error instead.
TEST_F(SyncRetryTest, RefusalsForOtherReasonsComeBeforeThePin) {
  EXPECT_EQ(service.retry_sync_event("h1", "maha", "0000"), std::unexpected(kOnlyRefused));
  EXPECT_EQ(service.retry_sync_event("nope", "maha", "0000"), std::unexpected(kOnlyRefused));
  EXPECT_EQ(service.retry_sync_event("r1", "maha", std::string(33, '1')), std::unexpected(kChoose));
  EXPECT_EQ(service.retry_sync_event("r1", " ", "4321"), std::unexpected(kChoose));
  // The two calls come from h1 and nope. The overlong PIN and the blank name are turned away
  // before the acting user is asked for.
  EXPECT_EQ(till.stand_ins.acting_user->calls, 2);  // not for a name or PIN refused
  EXPECT_THAT(pins_checked(), IsEmpty());
  EXPECT_THAT(states({"r1", "h1"}), ElementsAre("blocked", "blocked"));
}

TEST_F(SyncRetryTest, ATerminalRetriesOnlyWhatTheHubCouldNotTake) {
  // On a terminal the block code decides: f1 (hub_unsupported) may be retried here, while r1, x3
  // and s1 (refused) may not.
  till.stand_ins.hub->role = pos::DeviceRole::terminal;
  till.on_database([](pos::Connection& db) {
    testing::queue_event(db, "f1", "Customer Credit Facility", "cust-1");
    testing::block_event(db, "f1", "hub_unsupported", "Not on the hub");
  });
  EXPECT_EQ(service.retry_sync_event("r1", "nobody", "0000"),
            std::unexpected(RestaurantError(ErrorCode::validation,
                                            "The outlet hub refused this change and its tickets were cancelled: "
                                            "dismiss it here; a change ERPNext refused is retried on the outlet hub")));
  EXPECT_THAT(pins_checked(), IsEmpty());

  // The same rule filters the bulk retry, which skips the other refusals without failing.
  const auto all = service.retry_all_sync_events("maha", "4321");
  ASSERT_TRUE(all.has_value()) << all.error().message;
  EXPECT_EQ(all->retried, std::vector<std::string>{"f1"});
}

TEST_F(SyncRetryTest, RetryingAllTakesEveryRefusedChangeNewestFirst) {
  const auto result = service.retry_all_sync_events("maha", "4321");
  ASSERT_TRUE(result.has_value()) << result.error().message;
  // Refused changes run newest first (s1, x3, r1), but held ones follow their own refused change
  // in queue order, so h1 and h2 come after r1 and appear once.
  EXPECT_THAT(result->retried, ElementsAre("s1", "x3", "r1", "h1", "h2"));
  EXPECT_THAT(states({"r1", "h1", "h2", "x3", "s1"}), ElementsAre("retry", "retry", "retry", "retry", "retry"));

  // Nothing is left to send: refused before any PIN reaches the session.
  till.stand_ins.approvals->calls.clear();
  EXPECT_EQ(service.retry_all_sync_events("maha", "0000"), std::unexpected(kNothing));
  EXPECT_THAT(pins_checked(), IsEmpty());
}

// The PIN is checked before any row changes, so a failure leaves the whole set blocked, not part
// of it retried.
TEST_F(SyncRetryTest, AWrongPinRetriesNothing) {
  const auto result = service.retry_all_sync_events("maha", "0000");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code, ErrorCode::auth);
  EXPECT_THAT(states({"r1", "h1", "h2", "x3", "s1"}),
              ElementsAre("blocked", "blocked", "blocked", "blocked", "blocked"));
}

}  // namespace
}  // namespace restaurant
