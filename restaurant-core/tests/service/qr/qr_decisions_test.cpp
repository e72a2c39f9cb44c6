/*
 * Checks what happens when staff reject a guest's QR order or mark a waiter call done. A decision
 * sets the request's local status and queues one event in the sync outbox, and the tests read both
 * back from the database to see that they are kept together or not at all. On a terminal the
 * decision goes to the hub instead and nothing is queued on the device. The fixture stores one
 * order and one call, so each test starts with two open requests and an empty outbox.
 */
#include "restaurant-core/src/qr/qr_decisions.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/canonical.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "restaurant-core/src/qr/qr_store.hpp"
#include "restaurant-core/tests/support/qr_till.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using pos::testing::json;
using testing::kNow;
using testing::QrTill;

using EventRow = std::tuple<std::string, std::string, std::string, std::optional<std::string>, std::string>;

// A deciding till holding order R1 (#12) and call T7 (#3).
class QrDecisions : public ::testing::Test {
 protected:
  QrDecisions() {
    till.on_database([](pos::Connection& db) {
      for (const char* record : {R"({"name":"R1","kind":"order","status":"pending","request_no":12})",
                                 R"({"name":"T7","kind":"waiter","status":"pending","request_no":3})"}) {
        ASSERT_TRUE(store_qr_record(db, json(record), kNow).value());
      }
    });
  }

  // Hands the user and reason on untouched, so the tests see how the service itself trims and
  // checks them.
  Result<QrRequestView> decide(std::string_view name, std::string_view action,
                               std::optional<std::string> user = std::nullopt,
                               std::optional<std::string> reason = std::nullopt) {
    return till.service->finish_qr_request(name, action, user, reason);
  }

  // label, operation, payload, depends on, id of each QR event in outbox order.
  std::vector<EventRow> events() {
    std::vector<EventRow> rows;
    till.on_database([&](pos::Connection& db) {
      rows = db.query<std::string, std::string, std::string, std::optional<std::string>, std::string>(
          "SELECT label, operation, payload_json, depends_on_event_id, event_id FROM sync_outbox "
          "WHERE aggregate_type = 'Tovira QR Request' ORDER BY sequence_no");
    });
    return rows;
  }

  std::optional<std::string> local_status(std::string_view name) {
    std::optional<std::string> status;
    till.on_database([&](pos::Connection& db) {
      // A NULL column comes back as nullopt and means that this device has taken no decision on
      // the request.
      status = std::get<0>(
          db.query_row<std::optional<std::string>>("SELECT local_status FROM rest_qr WHERE name = ?1", name).value());
    });
    return status;
  }

  QrTill till;
};

std::unexpected<RestaurantError> conflict(std::string_view text) {
  return std::unexpected(RestaurantError::conflict(text));
}

TEST_F(QrDecisions, AnOrderIsRejectedOnceAndACallMarkedDone) {
  // The action has to fit the kind of request. Both mismatches are refused before anything is
  // queued.
  EXPECT_EQ(decide("T7", "reject", "mgr1", "too late"), conflict("T7 is a call, not an order"));
  EXPECT_EQ(decide("R1", "done", "mgr1"), conflict("R1 is an order: approve or reject it"));
  EXPECT_TRUE(events().empty());

  // Runs of spaces in the reason shrink to one. The user goes into the event just as given, spaces
  // included, but is named trimmed in the refusal of the second attempt.
  const auto rejected = decide("R1", "reject", " mgr1 ", "  kitchen   closed ");
  ASSERT_TRUE(rejected) << rejected.error().message;
  EXPECT_EQ(rejected->status, "rejected");
  EXPECT_EQ(rejected->reject_reason, "kitchen closed");
  EXPECT_TRUE(rejected->pending_sync);
  EXPECT_EQ(decide("R1", "reject", "mgr2", "again please"), conflict("QR order #12 is already rejected by mgr1"));

  // A decision without a user is allowed: the event carries a null decided_by and no reason
  // member, and the later refusal names nobody.
  const auto done = decide("T7", "done");
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(local_status("T7"), "done");
  EXPECT_EQ(decide("T7", "done"), conflict("Request #3 is already done"));

  const std::vector<EventRow> queued = events();
  // The refused attempts left no trace, so there is one event for each request, in the order of
  // the decisions.
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(std::get<0>(queued[0]), "QR order #12 · reject");
  EXPECT_EQ(std::get<1>(queued[0]), "reject");
  EXPECT_EQ(
      std::get<2>(queued[0]),
      pos::canonical_json(json(R"({"local_id":"R1","decided_by":" mgr1 ","decided_at":"2026-12-02T12:00:00.000Z",)"
                               R"("reason":"kitchen closed"})")));
  EXPECT_EQ(std::get<0>(queued[1]), "QR request #3 · done");
  EXPECT_EQ(
      std::get<2>(queued[1]),
      pos::canonical_json(json(R"({"local_id":"T7","decided_by":null,"decided_at":"2026-12-02T12:00:00.000Z"})")));
}

TEST_F(QrDecisions, RefusesWhatCanNoLongerBeDecidedAndWritesNothing) {
  // Two characters, one short of the least allowed.
  EXPECT_EQ(decide("R1", "reject", "mgr1", "no"),
            std::unexpected(RestaurantError(ErrorCode::validation, "Give the guest a reason of 3 to 140 characters")));
  EXPECT_EQ(decide("R9", "reject", "mgr1", "sold out"),
            std::unexpected(RestaurantError(ErrorCode::not_found, "QR request R9 is not on this device")));
  till.settings(R"("enabled":false,"accepting":true)");
  EXPECT_EQ(decide("R1", "reject", "mgr1", "sold out"),
            std::unexpected(RestaurantError(ErrorCode::validation, "QR ordering is not available on this outlet")));
  // The order was stored at kNow and may wait ten minutes, so at eleven it counts as expired
  // although its stored status is still pending.
  till.settings(R"("enabled":true,"accepting":true,"expire_minutes":10)");
  till.clock->set(kNow + 11min);
  EXPECT_EQ(decide("R1", "reject", "mgr1", "sold out"), conflict("QR order #12 is already expired"));
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(local_status("R1"), std::nullopt);
}

TEST_F(QrDecisions, ARowGoneBeforeTheWriteKeepsNoEvent) {
  till.on_database([](pos::Connection& db) {
    // Removes the order at the very moment its event is being queued, after the checks have
    // passed. The decision then finds no row to write to and must fail as a whole.
    db.execute("CREATE TRIGGER gone BEFORE INSERT ON sync_outbox BEGIN DELETE FROM rest_qr WHERE name = 'R1'; END");
  });
  EXPECT_EQ(decide("R1", "reject", "mgr1", "sold out"),
            std::unexpected(RestaurantError(ErrorCode::not_found, "QR request R1 is not on this device")));
  EXPECT_TRUE(events().empty());
  // R1 is back as well: the rollback undoes the trigger's delete together with the event.
  EXPECT_EQ(till.stored(), (std::vector<std::string>{"R1", "T7"}));
}

TEST_F(QrDecisions, ADecisionFollowsTheRequestsEventStillOnItsWay) {
  // Wipes the local decision from the row but leaves its event in the outbox, so the same order
  // can be decided again while the first event is still waiting.
  const auto dismiss = [&] {
    till.on_database([](pos::Connection& db) {
      db.execute("UPDATE rest_qr SET local_status = NULL, decision_json = NULL WHERE name = 'R1'");
    });
  };
  ASSERT_TRUE(decide("R1", "reject", "mgr1", "sold out"));
  dismiss();
  ASSERT_TRUE(decide("R1", "reject", "mgr1", "sold out"));
  std::vector<EventRow> queued = events();
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(std::get<3>(queued[0]), std::nullopt);
  // The second event names the first one's id as the event it depends on, because that one is not
  // done yet.
  EXPECT_EQ(std::get<3>(queued[1]), std::get<4>(queued[0]));

  // With the earlier events done there is nothing left to wait for, so the third one depends on
  // none.
  till.on_database([](pos::Connection& db) { db.execute("UPDATE sync_outbox SET state = 'done'"); });
  dismiss();
  ASSERT_TRUE(decide("R1", "reject", "mgr1", "sold out"));
  queued = events();
  ASSERT_EQ(queued.size(), 3u);
  EXPECT_EQ(std::get<3>(queued[2]), std::nullopt);
}

TEST_F(QrDecisions, EachKeptDecisionWakesTheSyncOnceAndIsAnsweredWhateverFollows) {
  const int& wakeups = till.stand_ins.events->sync_wakeups;
  ASSERT_TRUE(decide("R1", "reject", "mgr1", "sold out"));
  EXPECT_EQ(wakeups, 1);
  EXPECT_FALSE(decide("R1", "reject", "mgr1", "sold out"));
  EXPECT_EQ(wakeups, 1);

  // The feed drops the call as soon as the screens hear of its decision.
  till.status->then = [&] {
    till.on_database([](pos::Connection& db) { db.execute("DELETE FROM rest_qr WHERE name = 'T7'"); });
  };
  const auto done = decide("T7", "done", "mgr1");
  ASSERT_TRUE(done) << done.error().message;
  // The row is already deleted by now, so this answer cannot come from reading the request again
  // after the announcement.
  EXPECT_EQ(done->name, "T7");
  EXPECT_EQ(done->status, "done");
  EXPECT_TRUE(done->pending_sync);
  EXPECT_EQ(wakeups, 2);
  EXPECT_EQ(events().size(), 2u);
}

TEST_F(QrDecisions, ATerminalSendsItsDecisionsToTheHub) {
  till.stand_ins.hub->role = pos::DeviceRole::terminal;
  const RestaurantError away(ErrorCode::offline,
                             "QR orders are approved on the outlet hub, which cannot be reached now. "
                             "Try again when it is back");
  // No handler is set, so the hub is out of reach. The decision fails as offline and is not taken
  // on the terminal instead.
  EXPECT_EQ(till.service->qr_done("T7"), std::unexpected(away));
  // The hub is still away, yet the short reason is what gets reported: it is checked before the
  // hub is asked.
  EXPECT_EQ(till.service->qr_reject("R1", " x "),
            std::unexpected(RestaurantError(ErrorCode::validation, "Give the guest a reason of 3 to 140 characters")));
  // Plays the hub by answering with this till's own view of R1, which is enough to show that the
  // reply is read back into a view.
  till.stand_ins.hub->handler = [&](std::string_view, const pos::JsonValue&) -> Result<HubReply> {
    return HubReply::answered(qr_request_view_json(till.service->qr_request_view("R1").value()));
  };
  const auto view = till.service->qr_reject("R1", "  sold   out ");
  ASSERT_TRUE(view) << view.error().message;
  EXPECT_EQ(view->name, "R1");
  const auto& sent = till.stand_ins.hub->calls.back();
  EXPECT_EQ(sent.request, "qr_reject");
  // The reason travels already tidied, and the user is filled in by the service, as the caller
  // gave none.
  EXPECT_EQ(sent.arguments, json(R"({"request":"R1","reason":"sold out","user":"cashier-1"})"));
  EXPECT_TRUE(events().empty());
}

}  // namespace
}  // namespace restaurant
