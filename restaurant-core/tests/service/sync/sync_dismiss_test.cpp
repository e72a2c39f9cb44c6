/*
 * Checks how RestaurantService::dismiss_sync_event dismisses the two kinds of sync problem. An id
 * that starts with "charge:" leads to a charge row of the till, which is marked and audited; other
 * ids are treated as outbox events, which the core dismisses. The fixture seeds both kinds
 * together with one manager whose PIN is scripted. The outbox tests build their own till, because
 * the core also needs a signed-in session. Much of what is tested is the order of the checks, read
 * from which recorders stayed empty.
 */
#include "restaurant-core/src/service/sync/sync_dismiss.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/app/seams/session_seam.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"
#include "restaurant-core/tests/support/sync_problem_rows.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Shows up again as 2026-12-27T10:30:00.000Z in the dismissed row and in the audit rows.
const pos::Instant kNow = sys_days{2026y / 12 / 27} + 10h + 30min;

class SyncDismissTest : public ::testing::Test {
 protected:
  SyncDismissTest() {
    till.stand_ins.approvals->add("maha", "4321", "Maha Haddad");
    till.on_database([](pos::Connection& db) {
      // The first row holds a gap that can be read, the second a text that is not JSON. Both count
      // as open problems.
      testing::charge_gap_row(db, "INV1", "ord-1", "17", testing::tea_and_coffee_gap().stored_text());
      testing::charge_gap_row(db, "INV2", "ord-2", std::nullopt, "not json");
      testing::queue_event(db, "e1", "Tovira Order", "ord-1");
      testing::block_event(db, "e1", "refused", "Bad tax");
    });
  }

  // The manager is fixed and the PIN defaults to the right one, so a test spells out only the part
  // it wants refused.
  Result<pos::DismissResult> dismiss(std::string_view event_id, std::string_view reason,
                                     std::string_view pin = "4321") {
    return service.dismiss_sync_event(event_id, "maha", pin, reason, hooks);
  }

  using Audit = std::tuple<std::string, std::string, std::string, std::string, std::string, std::string>;
  // Other audit events are filtered out, and ordering by id gives the rows in the order they were
  // written.
  std::vector<Audit> audit_rows() {
    std::vector<Audit> rows;
    till.on_database([&](pos::Connection& db) {
      rows = db.query<std::string, std::string, std::string, std::string, std::string, std::string>(
          "SELECT event_type, entity_type, entity_id, detail_json, actor, created_at FROM audit_event"
          " WHERE event_type = 'charge_problem_dismissed' ORDER BY id");
    });
    return rows;
  }

  // An empty list proves that a dismissal was refused before the PIN was compared.
  const std::vector<testing::ScriptedManagerPins::Call>& pins_checked() { return till.stand_ins.approvals->calls; }

  // Must stay above the service reference, which is initialised from it.
  testing::ServiceOnDisk till{kNow};
  RestaurantService& service = till.service();
  testing::RecordingSyncHooks hooks;
};

TEST_F(SyncDismissTest, AChargeProblemIsDismissedOnceWithItsAuditRow) {
  service.charge_problem_count(hooks);  // two open problems
  // The blanks around the reason are trimmed: the audit row and the dismissed row below both hold
  // "Charged on order 43".
  const auto result = dismiss("charge:INV1", "  Charged on order 43  ");
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(pos::write_json(pos::dismiss_result_json(*result)),
            R"({"dismissed":["charge:INV1"],"sent":[],"queued":0})");
  // Counting stored 2 and published once. The dismissal leaves 1 open problem, and that change is
  // the second publication.
  EXPECT_EQ(hooks.published, 2);
  EXPECT_EQ(service.shared().charge_problems.load(), 1);

  // The row still exists but is no longer open, so the same id is now reported as not found and no
  // second audit row is written.
  EXPECT_EQ(dismiss("charge:INV1", "again"),
            std::unexpected(RestaurantError(ErrorCode::not_found, "Sync problem charge:INV1 not found")));
  ASSERT_TRUE(dismiss("charge:INV2", "unreadable").has_value());

  // The audit keeps the gap as it was stored: its receiptNo is null although the row itself was
  // seeded with 17, and its amount is 2.000 + 1.500 = 3.500. For the text that could not be read
  // the gap is null, and the dismissal is recorded all the same.
  EXPECT_THAT(
      audit_rows(),
      ElementsAre(Audit{"charge_problem_dismissed", "Tovira Order", "ord-1",
                        R"({"gap":{"amount":"3.500","lines":[{"amount":"2.000","itemCode":"TEA","itemName":"Tea",)"
                        R"("lineId":"l1","qty":"2"},{"amount":"1.500","itemCode":"COF-1","itemName":null,)"
                        R"("lineId":"l2","qty":"1"}],"mergedInto":null,"receiptNo":null},"invoice":"INV1",)"
                        R"("reason":"Charged on order 43"})",
                        "maha", "2026-12-27T10:30:00.000Z"},
                  Audit{"charge_problem_dismissed", "Tovira Order", "ord-2",
                        R"({"gap":null,"invoice":"INV2","reason":"unreadable"})", "maha", "2026-12-27T10:30:00.000Z"}));
  till.on_database([](pos::Connection& db) {
    using Row = std::tuple<std::string, std::string, std::string, std::string>;
    // Dismissing marks the row and keeps it, with who did it, why and when.
    const std::optional<Row> dismissed{Row{"dismissed", "maha", "Charged on order 43", "2026-12-27T10:30:00.000Z"}};
    const auto row = db.query_row<std::string, std::string, std::string, std::string>(
        "SELECT state, dismissed_by, dismiss_reason, dismissed_at FROM rest_charge_check"
        " WHERE invoice_local_id = 'INV1'");
    EXPECT_EQ(row, dismissed);
  });
}

// A reason of only blanks is refused alike for both kinds, before a PIN is looked at. The length
// limit differs: 141 characters, one too many for an outbox event, are accepted for a charge
// problem.
TEST_F(SyncDismissTest, TheReasonIsCheckedBeforeTheKindAndLimitedOnlyForAnOutboxEvent) {
  for (const char* id : {"charge:INV1", "e1"}) {
    EXPECT_EQ(dismiss(id, " \t "),
              std::unexpected(RestaurantError(ErrorCode::validation, "Say why the change is dismissed")))
        << id;
  }
  EXPECT_THAT(pins_checked(), IsEmpty());

  const std::string long_reason(141, 'r');
  EXPECT_EQ(dismiss("e1", long_reason),
            std::unexpected(RestaurantError(ErrorCode::validation, "Reason is limited to 140 characters")));
  EXPECT_TRUE(dismiss("charge:INV1", long_reason).has_value());
}

TEST_F(SyncDismissTest, TheIdNamesTheKindOfProblem) {
  // The prefix alone makes it a charge problem, so an empty rest is looked up and not found. With
  // a capital C the prefix does not match, and the id is refused as an outbox event id.
  EXPECT_EQ(dismiss("charge:", "why"),
            std::unexpected(RestaurantError(ErrorCode::not_found, "Sync problem charge: not found")));
  EXPECT_EQ(dismiss("Charge:INV1", "why"), std::unexpected(RestaurantError(ErrorCode::validation, "Invalid event id")));
  // The outbox road's typing-run check comes before the id is looked at.
  till.stand_ins.approvals->typed["maha"] = "0000";
  const auto wrong = dismiss("Charge:INV1", "why", "0000");
  ASSERT_FALSE(wrong.has_value());
  // The id is the one refused as invalid above, yet the error is now about the PIN, which shows
  // the order of the two checks.
  EXPECT_EQ(wrong.error().message, testing::ScriptedManagerPins::kWrongPin);
}

TEST_F(SyncDismissTest, ANameOrPinRefusedReachesNoSession) {
  // An empty PIN and one of 33 characters are refused with the same message as a blank manager
  // name, before the session is asked who is acting.
  for (const std::string& pin : {std::string(), std::string(33, '1')}) {
    EXPECT_EQ(dismiss("charge:INV1", "why", pin),
              std::unexpected(RestaurantError(ErrorCode::validation, "Choose a manager and enter the PIN")));
  }
  EXPECT_EQ(service.dismiss_sync_event("e1", "  ", "4321", "why", hooks),
            std::unexpected(RestaurantError(ErrorCode::validation, "Choose a manager and enter the PIN")));
  EXPECT_EQ(till.stand_ins.acting_user->calls, 0);
  EXPECT_THAT(pins_checked(), IsEmpty());
}

// The core's session with a cashier signed in.
class SignedInSession final : public pos::SessionSeam {
 public:
  void core_opened(pos::PosApp&) override {}
  pos::SessionUser current_session_user() const override { return {.user = "cashier-1", .pins_in_force = true}; }
  // Answers as an unlocked till with a cashier, so that a dismissal gets past the session and
  // reaches the checks under test.
  pos::Result<std::optional<std::string>> require_unlocked(pos::PosApp&) override {
    return std::optional<std::string>("cashier-1");
  }
  pos::Result<void> adopt_server_pin_key(pos::PosApp&, std::string_view) override { return {}; }
};

// One event is queued but was never refused, the other does not exist. Both pass the PIN gate and
// are then turned down by the core.
TEST(SyncDismissOutboxTest, TheCoreRefusesAnUnrefusedEventAfterThePinGateAndBeforeTheApproverCheck) {
  testing::ServiceOnDisk till(kNow, nullptr, std::make_shared<SignedInSession>());
  till.stand_ins.approvals->add("maha", "4321", "Maha Haddad");
  till.on_database([](pos::Connection& db) { testing::queue_event(db, "p1", "Tovira Order", "ord-1"); });
  testing::RecordingSyncHooks hooks;
  // One order is waiting to be refreshed. It must still be waiting afterwards, since only a
  // dismissal that succeeds may use the list.
  hooks.to_refresh = {"ord-1"};

  struct Case {
    const char* event_id;
    RestaurantError error;
  };
  const Case cases[] = {
      {"p1", {ErrorCode::validation, "Only a refused (blocked) change can be dismissed"}},
      {"gone", {ErrorCode::not_found, "Sync event not found"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(till.service().dismiss_sync_event(c.event_id, "maha", "4321", "why", hooks), std::unexpected(c.error))
        << c.event_id;
  }
  // One PIN check for each case, while the empty role list shows that the approver's roles were
  // not examined.
  EXPECT_EQ(till.stand_ins.approvals->calls.size(), 2u);
  EXPECT_THAT(till.stand_ins.approvals->verified_with_roles, IsEmpty());
  // A refused dismissal fetches nothing from the hub.
  EXPECT_THAT(hooks.to_refresh, ElementsAre("ord-1"));
  EXPECT_THAT(till.stand_ins.hub->refreshed, IsEmpty());
}

TEST(SyncDismissOutboxTest, TheOrdersADismissalChangedAreAnnounced) {
  testing::ServiceOnDisk till(kNow, nullptr, std::make_shared<SignedInSession>());
  till.stand_ins.approvals->add("maha", "4321", "Maha Haddad");
  till.on_database([](pos::Connection& db) {
    testing::cache_outlet_profile(
        db, testing::outlet_profile_json("Main Street POS", 2, R"("restaurant":{"enabled":true})"));
    testing::register_device(db);
    db.execute(
        "UPDATE device_profile SET server_url = 'https://erp.example', pos_profile = 'Main', offline_prefix = 'T1-' "
        "WHERE id = 1");
  });
  // A real order is created, so that the dismissal has an order whose change can be announced.
  const auto created = till.service().submit_order_event(
      {"create", pos::testing::json(R"({"local_id":"ord-1","order_type":"takeaway"})"), {}}, std::string("cashier-1"));
  ASSERT_TRUE(created) << created.error().message;
  std::string event_id;
  till.on_database([&](pos::Connection& db) {
    // The id is made up when the order is submitted, so it is read back. The outbox holds the one
    // event of that order.
    event_id = std::get<0>(*db.query_row<std::string>("SELECT event_id FROM sync_outbox"));
    testing::block_event(db, event_id, "refused", "Bad tax");
  });
  auto& events = till.stand_ins.events->orders_changed_calls;
  auto& published = till.stand_ins.publisher->calls;
  // Both names refer to the recorders themselves. Clearing them removes what the submission
  // announced.
  events.clear();
  published.clear();

  testing::RecordingSyncHooks hooks;
  const auto dismissed = till.service().dismiss_sync_event(event_id, "maha", "4321", "duplicate", hooks);
  ASSERT_TRUE(dismissed) << dismissed.error().message;
  EXPECT_THAT(events, ElementsAre(ElementsAre("ord-1")));
  // The order was created without items, so it is published with no stations.
  EXPECT_THAT(published, ElementsAre(testing::RecordingPublisher::Call{{"ord-1"}, {}}));
}

}  // namespace
}  // namespace restaurant
