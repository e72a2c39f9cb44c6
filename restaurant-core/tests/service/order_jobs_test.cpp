/*
 * Runs the order jobs against a SQLite database in a temporary directory and judges them by the
 * rows they leave. The fixture sets up an outlet, sends events through apply_order_events_job and
 * takes a text dump of the order, outbox and approval tables, so a refused write can be shown to
 * have changed none of them. Later tests go through the jobs for firing, for storing an event that
 * arrives complete, and for keeping the hub's copies of orders. The last test fills the outbox by
 * hand to check which documents an order has to wait for. The database, the clock and the
 * approvals share one fixed instant.
 */
#include "restaurant-core/src/service/order_jobs.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/app/registry.hpp"
#include "pos-core/src/app/seams/outbox_push_handler.hpp"
#include "pos-core/src/base/sha256.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/canonical.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/records/sync_state.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/engine/hub_approvals.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/outbox.hpp"
#include "restaurant-core/src/service/start/core_config.hpp"
#include "restaurant-core/tests/support/kept_orders.hpp"
#include "restaurant-core/tests/support/outlet_fixture.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;

// The database, the fixture's clock and the approvals issued by hand use this same instant, so no
// time passes between issuing an approval and spending it.
const pos::Instant kNow = sys_days{2026y / 12 / 26} + 20h + 40min + 15s + 250ms;
// Errors are compared whole, so the wording here has to match the refusal to the letter and not
// just its code.
constexpr std::string_view kNeedsApprover =
    "approved_by is required: items the kitchen has are voided with a manager PIN";

// The text has to be well-formed JSON: the result is dereferenced without looking at the error, so
// this is for literals and for payloads read back from the outbox.
pos::JsonValue json(std::string_view text) { return *pos::parse_json(text); }

// Leaving the proof out gives an empty one, which stands for a request that names an approver, if
// it names one, with nothing to back the name.
OrderEventCall event(std::string operation, std::string_view payload, ApproverProof proof = {}) {
  return {std::move(operation), json(payload), std::move(proof)};
}

// Lines l1 and l4 go to the grill, l2 to the bar, l3 to no station.
constexpr std::string_view kFourLines =
    R"({"local_id":"ord-1","table":"T1","items":[)"
    R"({"line_id":"l1","item_code":"BURGER","qty":"1","rate":"5"},{"line_id":"l2","item_code":"COLA","qty":"2","rate":"1.5"},)"
    R"({"line_id":"l3","item_code":"BREAD","qty":"1","rate":"1"},{"line_id":"l4","item_code":"BURGER","qty":"1","rate":"5"}]})";

// Holds one till per test: a fresh database, a fixed clock and the restaurant document kinds. The
// outlet is not set up here, because one test needs a till without it and another needs restaurant
// mode off.
class OrderJobs : public ::testing::Test {
 protected:
  OrderJobs() { registry_.document_kinds = restaurant_document_kinds(std::make_shared<RestaurantSharedState>()); }

  // The settings are pasted in as the value of the profile's "restaurant" key, so the default
  // becomes "restaurant":{"enabled":true}. They must be a complete JSON object.
  void set_up_outlet(std::string_view settings = R"({"enabled":true})") {
    testing::cache_outlet_profile(
        db_, testing::outlet_profile_json("Main Street POS", 2, fmt::format(R"("restaurant":{})", settings)));
    testing::register_device(db_);
    // Stations claim items by code: BURGER goes to the grill and COLA to the bar. BREAD is left
    // out of both, which is what gives l3 of kFourLines no station.
    testing::put_master(db_, "kitchen_station", "grill", R"({"name":"grill","items":["BURGER"]})");
    testing::put_master(db_, "kitchen_station", "bar", R"({"name":"bar","items":["COLA"]})");
    testing::put_master(db_, "restaurant_table", "T1", R"({"name":"T1","seats":4})");
    testing::put_master(db_, "restaurant_table", "T2", R"({"name":"T2","seats":4})");
    // Two managers with the same role let a test offer one manager's PIN or approval for an event
    // that names the other.
    testing::add_cashier(db_, "boss", R"(["Restaurant Manager"])");
    testing::add_cashier(db_, "other", R"(["Restaurant Manager"])");
  }

  // The job as the caller runs it: the slot's error first, else the core's.
  Result<std::vector<OrderEventResult>> apply(std::vector<OrderEventCall> events) {
    ErrorSlot slot;
    auto done = apply_order_events_job(db_, {std::move(events), "waiter"}, clock_, registry_, slot);
    auto slotted = slot.take();
    // Success and the slot must agree: a job that went through leaves no error behind in the slot.
    if (done) {
      EXPECT_EQ(slotted, std::nullopt);
      // A set, because several events of one call may write the same order; each order is then
      // read back once.
      std::set<std::string> written;
      for (const auto& result : *done) {
        for (const auto& record : result.records) written.insert(record.local_id);
      }
      testing::expect_kept_orders_read_back(db_, written);
      return std::move(*done);
    }
    // A failed job has to put its restaurant error in the slot, and the core error it returns must
    // be the translation of that same error. The fallback to the core's error keeps the lines
    // after a failed check from reading an empty optional.
    EXPECT_TRUE(slotted.has_value());
    EXPECT_EQ(done.error(), core_error_from_restaurant(slotted.value_or(RestaurantError::from_core(done.error()))));
    return std::unexpected(slotted.value_or(RestaurantError::from_core(done.error())));
  }

  // Turns the rows into one string in a fixed order, so two dumps are equal when the selected
  // columns are. It covers orders, outbox events and approvals; a test that cares about another
  // table has to query it itself.
  std::string dump() {
    std::string out;
    // The sync state and the modified time are joined into one column, so a change to either shows
    // in the dump.
    for (const auto& [id, status, state, sync] : db_.query<std::string, std::string, std::string, std::string>(
             "SELECT local_id, status, state_json, sync_state || modified FROM rest_order ORDER BY local_id")) {
      out += fmt::format("{} {} {} {}\n", id, status, state, sync);
    }
    for (const auto& [id, state, payload] : db_.query<std::string, std::string, std::string>(
             "SELECT event_id, state, payload_json FROM sync_outbox ORDER BY sequence_no")) {
      out += fmt::format("{} {} {}\n", id, state, payload);
    }
    // An unspent approval prints as "-", so a refusal that spent a token anyway would show up as a
    // difference.
    for (const auto& [token, used] : db_.query<std::string, std::optional<std::string>>(
             "SELECT token, used_at FROM rest_hub_approval ORDER BY token")) {
      out += fmt::format("{} {}\n", token, used.value_or("-"));
    }
    return out;
  }

  // Refused with `error`, every row as it was.
  void expect_refused(std::vector<OrderEventCall> events, const RestaurantError& error) {
    // The dump must be taken before the events run, as it is the only record of the earlier rows.
    const std::string before = dump();
    const auto result = apply(std::move(events));
    // A failed ASSERT leaves this helper but not the test that called it, so the test carries on
    // with its next step.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), error);
    EXPECT_EQ(dump(), before);
  }

  // For orders known to exist: the result is dereferenced unchecked. It reads the database afresh,
  // so a state taken before an event does not follow later changes.
  OrderState order(std::string_view local_id) { return load_order_or_not_found(db_, local_id)->state; }

  // Returns a copy, since callers pass temporary states. A missing line records a failure and
  // gives a default Line, so the comparison that follows has something to read.
  static Line line(const OrderState& state, std::string_view line_id) {
    const auto found = std::ranges::find(state.lines, line_id, &Line::line_id);
    if (found == state.lines.end()) {
      ADD_FAILURE() << "no line " << line_id;
      return {};
    }
    return *found;
  }

  // Members are built in this order and destroyed in reverse, so the directory exists before the
  // database is opened in it and the connection closes before the directory object goes.
  pos::testing::TempDir dir_;
  pos::Connection db_ = testing::open_restaurant_database(dir_ / "till.db", kNow);
  testing::FixedClock clock_{kNow};
  pos::Registry registry_;
};

// set_up_outlet is left out on purpose of the case: with no outlet profile cached the job must
// stop before it writes the order.
TEST_F(OrderJobs, ATillWithoutAnOutletIsNotSetUp) {
  expect_refused({event("create", R"({"local_id":"ord-1","order_type":"takeaway"})")},
                 RestaurantError(ErrorCode::not_configured, "Set up this till with an outlet first"));
}

TEST_F(OrderJobs, RestaurantModeOffWritesNothing) {
  // The outlet, device, stations and tables are the same as in the other tests, so the flag alone
  // accounts for the refusal.
  set_up_outlet(R"({"enabled":false})");
  expect_refused({event("create", R"({"local_id":"ord-1","order_type":"takeaway"})")},
                 RestaurantError(ErrorCode::validation, "Restaurant mode is off for POS Profile Main Street POS"));
}

// The counts come from the write's own transaction, with the events it
// queued; a write that queued nothing gives none.
TEST_F(OrderJobs, TheOutboxIsCountedInTheWriteThatQueuedItsEvents) {
  set_up_outlet();
  // Passes the optional as the job's last argument and drops the job's own result, because some of
  // the calls below are meant to fail and only the counts matter here.
  const auto counted_after = [&](OrderEventCall call) {
    ErrorSlot slot;
    std::optional<pos::OutboxCounts> counted;
    (void)apply_order_events_job(db_, {{std::move(call)}, "waiter"}, clock_, registry_, slot, &counted);
    return counted;
  };
  EXPECT_EQ(counted_after(event("create", R"({"local_id":"ord-1","order_type":"takeaway"})")),
            (pos::OutboxCounts{.to_send = 1, .blocked = 0}));
  // The count covers the whole outbox and not just this write: the event of ord-1 is still
  // waiting, so the second create brings it to 2.
  EXPECT_EQ(counted_after(event("create", R"({"local_id":"ord-2","order_type":"takeaway"})")),
            (pos::OutboxCounts{.to_send = 2, .blocked = 0}));
  EXPECT_EQ(counted_after(event("update", R"({"local_id":"nowhere","ops":[{"op":"notes","notes":"x"}]})")),
            std::nullopt);
  // A commit that fails leaves no counts of the events it rolled back.
  db_.execute_batch(
      "CREATE TABLE holder (id INTEGER PRIMARY KEY);"
      "CREATE TABLE held (ref INTEGER REFERENCES holder (id) DEFERRABLE INITIALLY DEFERRED);"
      "CREATE TRIGGER unheld AFTER INSERT ON rest_order BEGIN INSERT INTO held VALUES (1); END");
  // The trigger adds a row pointing at holder 1, which does not exist. A deferred foreign key is
  // checked at COMMIT, so the job does its work, counts included, and then fails at the very last
  // step.
  EXPECT_EQ(counted_after(event("create", R"({"local_id":"ord-3","order_type":"takeaway"})")), std::nullopt);
  // Shows that the failure really came with a rollback, so the missing counts match a missing
  // order.
  EXPECT_EQ(std::get<0>(*db_.query_row<std::int64_t>("SELECT count(*) FROM rest_order WHERE local_id = 'ord-3'")), 0);
}

TEST_F(OrderJobs, AnOrderFromCreateToClose) {
  set_up_outlet();
  // Has to be alive before the events run, as the checks on log text further down search what it
  // captured.
  const pos::testing::LogCapture logs;
  const auto created = apply({event("create", kFourLines)});
  ASSERT_TRUE(created) << created.error().message;
  std::vector<std::optional<std::string>> stations;
  for (const Line& line : order("ord-1").lines) stations.push_back(line.station);
  // The stations are already on the lines after the create, before anything is fired.
  EXPECT_EQ(stations, (std::vector<std::optional<std::string>>{"grill", "bar", std::nullopt, "grill"}));

  // One ticket per station in the order of their first lines; the line
  // without a station is ready at once.
  ASSERT_TRUE(apply({event("fire", R"({"local_id":"ord-1"})")}));
  auto fired = order("ord-1");
  // An ASSERT, since the lines below index both tickets and would read past the end if one were
  // missing.
  ASSERT_EQ(fired.kots.size(), 2u);
  EXPECT_EQ(fired.kots[0].station, "grill");
  // l1 and l4 share a ticket although l2 and l3 stand between them: lines are grouped by station,
  // not by being next to each other.
  EXPECT_EQ(fired.kots[0].line_ids, (std::vector<std::string>{"l1", "l4"}));
  EXPECT_EQ(fired.kots[1].station, "bar");
  EXPECT_EQ(fired.kots[1].line_ids, (std::vector<std::string>{"l2"}));
  EXPECT_EQ(line(fired, "l3").status, "ready");
  // The captured lines are first copied into a local, so the search runs over one fixed list.
  const auto logged = [&](std::string_view text) {
    const auto lines = logs.lines();
    return std::ranges::any_of(lines, [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  // The 1 is l3, the BREAD line that no station claims.
  EXPECT_TRUE(logged("1 item(s) have no kitchen station and are ready to serve"));

  // With no new line left, a second fire still succeeds. It adds no ticket and says so in the log,
  // so a repeated tap is not an error.
  ASSERT_TRUE(apply({event("fire", R"({"local_id":"ord-1"})")}));
  EXPECT_EQ(order("ord-1").kots.size(), 2u);
  EXPECT_TRUE(logged("Nothing to send"));

  // Ticket ids are made when firing, so the id is read from the stored order and formatted into
  // the payloads below; the doubled braces there are fmt's escape for literal ones.
  const std::string grill = fired.kots[0].local_id;
  ASSERT_TRUE(
      apply({event("update", fmt::format(R"({{"local_id":"ord-1","ops":[{{"op":"kot_bump","kot":"{}"}}]}})", grill))}));
  EXPECT_EQ(order("ord-1").kots[0].status, "bumped");
  // Bumping the ticket moves its lines too. l4 is checked rather than l1 to show that the change
  // reaches past the ticket's first line.
  EXPECT_EQ(line(order("ord-1"), "l4").status, "ready");
  ASSERT_TRUE(apply(
      {event("update", fmt::format(R"({{"local_id":"ord-1","ops":[{{"op":"kot_recall","kot":"{}"}}]}})", grill))}));
  EXPECT_EQ(order("ord-1").kots[0].status, "open");
  // A recall undoes both halves of the bump: the ticket is open again and its lines go back from
  // ready to preparing.
  EXPECT_EQ(line(order("ord-1"), "l4").status, "preparing");

  // After the recall l1 is with the kitchen again. The event names no approver at all, which is a
  // validation error, unlike a named approver without proof, which is a permission error.
  expect_refused({event("void", R"({"local_id":"ord-1","line_ids":["l1"],"reason":"spilled"})")},
                 RestaurantError(ErrorCode::validation, kNeedsApprover));

  // Occupies T2 so that the transfer below has an order to collide with.
  ASSERT_TRUE(apply({event("create", R"({"local_id":"ord-2","table":"T2","items":[)"
                                     R"({"line_id":"m1","item_code":"COLA","qty":"1","rate":"1.5"}]})")}));
  expect_refused({event("transfer", R"({"local_id":"ord-1","table":"T2"})")},
                 RestaurantError::conflict("table T2 already has order ord-2; merge the orders instead"));

  ASSERT_TRUE(apply({event("transfer", R"({"local_id":"ord-2","merge_into":"ord-1"})")}));
  // Four lines of ord-1 plus the one from ord-2. The merged order is not deleted; it keeps its row
  // and points to the order that took it over.
  EXPECT_EQ(order("ord-1").lines.size(), 5u);
  EXPECT_EQ(order("ord-2").merged_into, "ord-1");

  // The second event's refusal takes the first one's order with it.
  expect_refused({event("create", R"({"local_id":"ord-3","order_type":"takeaway","items":[)"
                                  R"({"line_id":"n1","item_code":"BREAD","qty":"1","rate":"1"},)"
                                  R"({"line_id":"n2","item_code":"BREAD","qty":"1","rate":"1"}]})"),
                  event("close", R"({"local_id":"ord-3"})")},
                 RestaurantError::conflict("order ord-3 has 2 unpaid item(s); take payment or void them first"));
  // The outer result is that of the query and the inner optional that of the row, so this says the
  // lookup worked and found nothing.
  EXPECT_FALSE(load_order_row(db_, "ord-3")->has_value());
}

// Builds the full refusal for a named manager whose approval is not proven, shared by the void,
// price and stored-event tests.
RestaurantError not_approved(std::string_view manager) {
  return RestaurantError(ErrorCode::permission,
                         fmt::format("{} was not approved on this till: the manager enters the PIN", manager));
}

TEST_F(OrderJobs, AnApproverNeedsAProofSpentOnceByTheWrite) {
  set_up_outlet();
  // Both events go in one call, which also shows that the fire finds the order the create before
  // it has just written.
  ASSERT_TRUE(apply({event("create", kFourLines), event("fire", R"({"local_id":"ord-1"})")}));
  // Issues an approval straight into the database, for a given device and approver. The tests use
  // "dev-1" for this till's own device.
  const auto token = [&](std::string_view device, std::string_view approver) {
    return *issue_hub_approval(db_, device, approver, kNow);
  };
  // Each of these is wrong in one respect: the first has the right manager but another device, the
  // second the right device but another manager. Neither may pass for "boss" on this till.
  const std::string other_device = token("dev-9", "boss"), other_approver = token("dev-1", "other");
  std::string boss;
  const auto void_line = [](std::string_view line_id) {
    return fmt::format(R"({{"local_id":"ord-1","line_ids":["{}"],"reason":"spilled","approved_by":"boss"}})", line_id);
  };
  // The order of the cases matters. The refused ones at the start can all use l1 because a refusal
  // leaves it untouched, while each accepted case takes a line not yet cancelled: l1, then l3,
  // then l4. l2 is refused here and stays free for the check after the loop.
  const struct {
    const char* name;
    const char* line_id;
    ApproverProof proof;
    bool proven;
  } cases[] = {
      {"a name alone", "l1", {}, false},
      {"another manager's PIN", "l1", {.pin_checked_for = "other", .hub_token = {}, .hub_granted_for = {}}, false},
      {"another device's approval",
       "l1",
       {.pin_checked_for = {}, .hub_token = other_device, .hub_granted_for = {}},
       false},
      {"another manager's approval",
       "l1",
       {.pin_checked_for = {}, .hub_token = other_approver, .hub_granted_for = {}},
       false},
      {"the manager's PIN", "l1", {.pin_checked_for = "boss", .hub_token = {}, .hub_granted_for = {}}, true},
      {"the hub's approval a terminal took",
       "l3",
       {.pin_checked_for = {}, .hub_token = {}, .hub_granted_for = "boss"},
       true},
      // From here on the device holds one approval for the manager.
      {"the device's approval", "l4", {.pin_checked_for = {}, .hub_token = "", .hub_granted_for = {}}, true},
      {"that approval once more", "l2", {.pin_checked_for = {}, .hub_token = "", .hub_granted_for = {}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ApproverProof proof = c.proof;
    if (proof.hub_token && proof.hub_token->empty()) {
      // Issued at the first case that needs it and kept for the last one, which therefore offers a
      // spent token. Issued before the loop, it would let "a name alone" succeed, since a void
      // that names just the manager may spend an approval this device holds.
      if (boss.empty()) boss = token("dev-1", "boss");
      proof.hub_token = boss;
    }
    auto call = event("void", void_line(c.line_id), proof);
    if (!c.proven) {
      // The dump includes used_at, so this also shows that a refused attempt leaves the approvals
      // unspent.
      expect_refused({std::move(call)}, not_approved("boss"));
      continue;
    }
    ASSERT_TRUE(apply({std::move(call)}));
    EXPECT_EQ(line(order("ord-1"), c.line_id).status, "cancelled");
    // The approver is stored on the line itself, whichever of the three kinds of proof was given.
    EXPECT_EQ(line(order("ord-1"), c.line_id).approved_by, "boss");
  }
  // The approval records what it was spent on as the operation and the order id, which ties one
  // approval to one write.
  EXPECT_EQ(std::get<0>(*db_.query_row<std::optional<std::string>>(
                "SELECT used_for FROM rest_hub_approval WHERE token = ?1", boss)),
            "void ord-1");

  // The manager's approval this device kept is spent by a void naming the
  // manager alone, once.
  const std::string kept = token("dev-1", "boss");
  // No proof is passed, so the job has to find the kept approval by device and manager on its own.
  ASSERT_TRUE(apply({event("void", void_line("l2"))}));
  EXPECT_EQ(line(order("ord-1"), "l2").status, "cancelled");
  EXPECT_EQ(std::get<0>(*db_.query_row<std::optional<std::string>>(
                "SELECT used_for FROM rest_hub_approval WHERE token = ?1", kept)),
            "void ord-1");
  // Without line_ids the void is for the whole order. Both of the manager's approvals on this
  // device are spent by now, and the two issued at the start still do not fit.
  expect_refused({event("void", R"({"local_id":"ord-1","reason":"closing","approved_by":"boss"})")},
                 not_approved("boss"));
}

TEST_F(OrderJobs, AnUnprovenPriceChangeApproverIsRefusedNotDropped) {
  set_up_outlet();
  ASSERT_TRUE(apply({event("create", kFourLines)}));
  // The approver sits inside the op here and not at the top level of the payload as it does for a
  // void, so the check has to look into the ops.
  const auto price = [](std::string_view line_id, ApproverProof proof) {
    return event("update",
                 fmt::format(R"({{"local_id":"ord-1","ops":[{{"op":"price","line_id":"{}","rate":"0.50",)"
                             R"("approved_by":"boss"}}]}})",
                             line_id),
                 std::move(proof));
  };
  // The price must not change with the approver's name quietly left out: the whole event is
  // refused.
  expect_refused({price("l1", {})}, not_approved("boss"));

  const std::string boss = *issue_hub_approval(db_, "dev-1", "boss", kNow);
  ASSERT_TRUE(apply({price("l2", {.pin_checked_for = {}, .hub_token = boss, .hub_granted_for = {}})}));
  // Takes the newest update event, the one just queued, to look at what will be sent and not at
  // the stored order.
  const auto sent = json(std::get<0>(*db_.query_row<std::string>(
      "SELECT payload_json FROM sync_outbox WHERE operation = 'update' ORDER BY sequence_no DESC LIMIT 1")));
  // The approver's name stays in the queued payload, so the receiver learns who allowed the price.
  EXPECT_EQ(sent.find("ops")->items()[0].find("approved_by")->as_string(), "boss");
  // The approval is booked under the op's name, price, although the event's operation is update.
  EXPECT_EQ(std::get<0>(*db_.query_row<std::optional<std::string>>(
                "SELECT used_for FROM rest_hub_approval WHERE token = ?1", boss)),
            "price ord-1");
}

TEST_F(OrderJobs, AnEventThatCameWithItsOutboxEventIsStoredAsItCame) {
  set_up_outlet();
  ASSERT_TRUE(apply({event("create", kFourLines)}));
  const auto payload = json(R"({"local_id":"ord-1","line_ids":["l3"],"reason":"spilled","approved_by":"boss"})");
  // The payload is given twice, as a value and as canonical text, and the hash is taken over that
  // text. All three must describe the same content.
  SaveOrderWithEventInput input{
      .payload = payload,
      .event = {.event_id = "0195f1a2-0000-7000-8000-0000000000aa",
                .aggregate_type = "Tovira Order",
                .operation = "void",
                .aggregate_local_id = "ord-1",
                .payload_json = pos::canonical_json(payload),
                .payload_hash = pos::sha256_hex(pos::canonical_json(payload)),
                .label = "Order ord-1 · void",
                .depends_on_event_id = std::nullopt,
                .sequence_no = 7},
      .origin = {.device = "dev-2", .device_short = "T2", .late = false},
      .proof = {},
      .acting_user = std::nullopt,
  };
  // A manager nothing proves refuses the event: it is never rewritten.
  ErrorSlot slot;
  const std::string unproven = dump();
  ASSERT_FALSE(save_order_with_event_job(db_, input, clock_, registry_, slot));
  // Taking the error empties the slot, which is why one slot can serve the calls that follow.
  EXPECT_EQ(slot.take(), not_approved("boss"));
  EXPECT_EQ(dump(), unproven);

  // The proof travels beside the event and is not part of it, so adding it changes neither the
  // payload nor its hash.
  input.proof.pin_checked_for = "boss";
  ASSERT_TRUE(save_order_with_event_job(db_, input, clock_, registry_, slot));
  EXPECT_EQ(slot.take(), std::nullopt);
  const auto [stored, hash] = *db_.query_row<std::string, std::string>(
      "SELECT payload_json, payload_hash FROM sync_outbox WHERE event_id = ?1", input.event.event_id);
  // The text and hash must be exactly those that came in; a payload built anew here could differ
  // and no longer match the hash it was given.
  EXPECT_EQ(stored, input.event.payload_json);
  EXPECT_EQ(hash, input.event.payload_hash);

  // The same event again is taken as already stored.
  ASSERT_TRUE(save_order_with_event_job(db_, input, clock_, registry_, slot));
  // By now l3 is cancelled, yet the repeat succeeds, because the event is recognised by its id.
  // One row remains.
  EXPECT_EQ(std::get<0>(*db_.query_row<std::int64_t>("SELECT COUNT(*) FROM sync_outbox WHERE event_id = ?1",
                                                     input.event.event_id)),
            1);

  // A new id is needed here: under the old one the event would count as already stored and the
  // unknown operation might go unnoticed.
  input.event.event_id = "0195f1a2-0000-7000-8000-0000000000ab";
  input.event.operation = "fly";
  const std::string before = dump();
  ASSERT_FALSE(save_order_with_event_job(db_, input, clock_, registry_, slot));
  // The fallback carries a different code, so an empty slot fails the comparison and is not
  // dereferenced.
  EXPECT_EQ(slot.take().value_or(RestaurantError(ErrorCode::internal, "")).code, ErrorCode::validation);
  EXPECT_EQ(dump(), before);
}

// The form in which the job works out the fire events itself from a request; the list of given
// events stays empty.
FireOrderJobInput fire_request(std::string_view request, bool offline = false) {
  FireOrderJobInput input;
  input.request = json(request);
  input.offline = offline;
  input.acting_user = "waiter";
  return input;
}

// The form in which the caller has the fire events ready and names the order separately; no
// request is set.
FireOrderJobInput given_fire(std::string local_id, std::vector<pos::JsonValue> events) {
  FireOrderJobInput input;
  input.local_id = std::move(local_id);
  input.events = std::move(events);
  input.acting_user = "waiter";
  return input;
}

TEST_F(OrderJobs, AFireIsStoredWholeOrNotAtAll) {
  set_up_outlet();
  ASSERT_TRUE(apply({event("create", kFourLines)}));
  // Returns the slot's error when there is one and the core's otherwise, so the refusals below can
  // be compared as restaurant errors.
  const auto fire = [&](const FireOrderJobInput& input) -> Result<FireOrderJobOutput> {
    ErrorSlot slot;
    auto done = fire_order_job(db_, input, clock_, registry_, slot);
    if (!done) return std::unexpected(slot.take().value_or(RestaurantError::from_core(done.error())));
    return std::move(*done);
  };

  // An id that is missing, one that is a number and a request that is no object get the same
  // answer. The bare string is the id of an existing order and is still not accepted.
  for (const char* request : {R"({"line_ids":["l1"]})", R"({"local_id":7})", R"("ord-1")"}) {
    const std::string before = dump();
    EXPECT_EQ(fire(fire_request(request)),
              std::unexpected(RestaurantError(ErrorCode::validation, "local_id is required")))
        << request;
    EXPECT_EQ(dump(), before);
  }
  EXPECT_EQ(fire(fire_request(R"({"local_id":"ord-9"})")),
            std::unexpected(RestaurantError(ErrorCode::not_found, "Order ord-9 not found")));

  // Given events: the second refused, the first does not stay either.
  const std::string before = dump();
  const auto refused = fire(given_fire(
      "ord-1", {json(R"({"local_id":"ord-1","line_ids":["l1"]})"), json(R"({"local_id":"ord-9","line_ids":["l2"]})")}));
  // The first event, for l1, is fine on its own. Only the unknown ord-9 in the second one can be
  // the cause, and the equal dump shows that l1 was not fired.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, ErrorCode::not_found);
  EXPECT_EQ(dump(), before);

  // A terminal cut off from its hub marks every event of the fire.
  const auto fired = fire(fire_request(R"({"local_id":"ord-1"})", true));
  ASSERT_TRUE(fired) << fired.error().message;
  EXPECT_EQ(fired->changed, std::vector<std::string>{"ord-1"});
  EXPECT_EQ(fired->order.local_id, "ord-1");
  EXPECT_FALSE(fired->tickets.empty());
  // The refused attempts above left no fire events, so the rows found here belong to this one fire
  // and can be counted against what it reports.
  const auto events = db_.query<std::string, std::string>(
      "SELECT operation, payload_json FROM sync_outbox WHERE operation = 'fire' ORDER BY sequence_no");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(fired->queued, static_cast<std::int64_t>(events.size()));
  for (const auto& [operation, payload] : events) EXPECT_EQ(*json(payload).find("offline"), pos::JsonValue(true));
  // l3 counts too: it gets no ticket, but the fire must still move it on from "new".
  for (const Line& line : order("ord-1").lines) EXPECT_NE(line.status, "new") << line.line_id;
}

TEST_F(OrderJobs, AFireTheHubDidNotTakeKeepsItsEventIdBesideTheLaterOnes) {
  set_up_outlet();
  ASSERT_TRUE(apply({event("create", kFourLines)}));
  const auto payload = json(R"({"local_id":"ord-1","line_ids":["l1"]})");
  // An event that was already sent under this id without the hub confirming it. Its id, text and
  // hash must survive, or the hub could not tell it from a second fire.
  const pos::OutboxEventRecord sent{.event_id = "0195f1a2-0000-7000-8000-0000000000f1",
                                    .aggregate_type = "Tovira Order",
                                    .operation = "fire",
                                    .aggregate_local_id = "ord-1",
                                    .payload_json = pos::canonical_json(payload),
                                    .payload_hash = pos::sha256_hex(pos::canonical_json(payload)),
                                    .label = "Order ord-1 · fire",
                                    .depends_on_event_id = std::nullopt,
                                    .sequence_no = 9};
  // The unsent event covers l1 and the later one l2, so each has a line of its own to show that it
  // took effect.
  FireOrderJobInput input = given_fire("ord-1", {json(R"({"local_id":"ord-1","line_ids":["l2"]})")});
  input.unsent = FiredChange{.payload = payload, .event = sent, .origin = {}};
  input.offline = true;
  const auto fire = [&](const FireOrderJobInput& given) {
    ErrorSlot slot;
    return fire_order_job(db_, given, clock_, registry_, slot);
  };

  // A later event refused keeps the first one out as well.
  FireOrderJobInput refused = input;
  // Copied from the full input, so the unsent event is still in it; only the later event now names
  // an order that does not exist.
  refused.events = {json(R"({"local_id":"ord-9","line_ids":["l2"]})")};
  const std::string before = dump();
  EXPECT_FALSE(fire(refused));
  EXPECT_EQ(dump(), before);

  const auto fired = fire(input);
  ASSERT_TRUE(fired);
  // The unsent event and the one later event are both counted.
  EXPECT_EQ(fired->queued, 2);
  // As it was sent, never marked offline: the hub records it once if it took it after all.
  const auto kept = db_.query<std::string, std::string, std::string>(
      "SELECT state, payload_hash, payload_json FROM sync_outbox WHERE event_id = ?1", sent.event_id);
  ASSERT_EQ(kept.size(), 1u);
  // Pending, because the hub has not confirmed it, with text and hash unchanged. The input says
  // offline, but adding that mark to the payload would change both.
  EXPECT_EQ(kept[0], std::tuple(std::string("pending"), sent.payload_hash, sent.payload_json));
  const auto later = db_.query<std::string, std::string>(
      "SELECT state, payload_json FROM sync_outbox WHERE operation = 'fire' AND event_id <> ?1", sent.event_id);
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(std::get<0>(later[0]), "pending");
  // The later event was never sent, so it can still be marked offline.
  EXPECT_EQ(*json(std::get<1>(later[0])).find("offline"), pos::JsonValue(true));
  // The lines are held in a local so that the iterators compared below belong to the same living
  // vector.
  const std::vector<Line> lines = order("ord-1").lines;
  for (const std::string line : {"l1", "l2"}) {
    const auto found = std::ranges::find(lines, line, &Line::line_id);
    ASSERT_NE(found, lines.end());
    EXPECT_NE(found->status, "new") << line;
  }
}

// Records the document states its handler is told.
class RecordingOrderKind final : public pos::OutboxPushHandler {
 public:
  std::string_view document_type() const override { return "Tovira Order"; }
  std::span<const std::string_view> operations() const override { return kOperations; }
  // Notes the id and state and reports success without touching the database, so a test can tell
  // how often it was called and with what.
  pos::Result<void> set_sync_state(pos::Connection&, std::string_view local_id, pos::SyncState state,
                                   std::optional<std::string_view>, pos::Instant) const override {
    calls.push_back(fmt::format("{} {}", local_id, pos::sync_state_text(state)));
    return {};
  }

  // The span below points into this array; as a static constant it outlives each handler and each
  // span handed out.
  static constexpr std::string_view kOperationList[] = {"create", "update"};
  static constexpr std::span<const std::string_view> kOperations{kOperationList};
  // Mutable because set_sync_state is const in the interface and still has to add to the list.
  mutable std::vector<std::string> calls;
};

TEST_F(OrderJobs, ATerminalsChangeIsPreparedAndItsEventBuiltWithoutWritingAnything) {
  set_up_outlet(R"({"enabled":true,"multi_order_tables":true})");
  EXPECT_EQ(prepare_order_change(db_, "waiter", "update", json(R"({"ops":[]})"), clock_),
            std::unexpected(RestaurantError(ErrorCode::validation, "local_id is required")));
  const std::string before = dump();
  const auto prepared =
      prepare_order_change(db_, "waiter", "create", json(R"({"local_id":" o1 ","table":"T1"})"), clock_);
  ASSERT_TRUE(prepared) << prepared.error().message;
  // The id came in as " o1 " and is trimmed before it is used for the label and the event.
  EXPECT_EQ(prepared->local_id, "o1");
  EXPECT_EQ(prepared->label, "Order o1 · create");
  // The payload sent in names no waiter; the acting user passed to the call is filled in.
  EXPECT_EQ(prepared->payload.find("waiter")->as_string(), "waiter");
  EXPECT_EQ(prepared->payload.find("table_seq")->as_int64(), 1);  // block 0 even on a terminal

  const auto event = build_order_outbox_event(db_, *prepared, registry_, kNow);
  ASSERT_TRUE(event) << event.error().message;
  EXPECT_EQ(event->aggregate_type, "Tovira Order");
  // The hash is taken over the stored text, and that text is the canonical form of the prepared
  // payload, so hash, text and payload agree.
  EXPECT_EQ(event->payload_hash, pos::sha256_hex(event->payload_json));
  EXPECT_EQ(event->payload_json, pos::canonical_json(prepared->payload));
  // Covers both steps, preparing and building: neither leaves a row behind.
  EXPECT_EQ(dump(), before);
  // A copy with just the operation changed, so the refusal can come from nothing else.
  PreparedChange unknown = *prepared;
  unknown.operation = "fly";
  EXPECT_EQ(build_order_outbox_event(db_, unknown, registry_, kNow).error().code, ErrorCode::validation);
}

TEST_F(OrderJobs, AnEventTheHubTookIsStoredOnceAsDone) {
  set_up_outlet();
  auto kind = std::make_shared<RecordingOrderKind>();
  // A registry of its own with the recorder in it. The event is still built with the fixture's
  // registry; this one is used for storing.
  pos::Registry registry;
  registry.document_kinds = {kind};
  const auto prepared = prepare_order_change(db_, "waiter", "create", json(R"({"local_id":"o1"})"), clock_);
  ASSERT_TRUE(prepared);
  auto event = *build_order_outbox_event(db_, *prepared, registry_, kNow);

  ASSERT_TRUE(store_event_at_hub(db_, registry, event, kNow));
  ASSERT_TRUE(store_event_at_hub(db_, registry, event, kNow));
  const auto rows = db_.query<std::string, std::int64_t, std::optional<std::int64_t>>(
      "SELECT state, attempt_count, last_http_status FROM sync_outbox");
  // Two calls give one row, already done, with one attempt and an HTTP success status, as if this
  // till had sent the event itself.
  EXPECT_EQ(rows, (std::vector<std::tuple<std::string, std::int64_t, std::optional<std::int64_t>>>{{"done", 1, 200}}));
  // The second call found the event stored and did not tell the handler again.
  EXPECT_EQ(kind->calls, std::vector<std::string>{"o1 at_hub"});
  // An event that is already done leaves no entry in the chain table.
  EXPECT_TRUE(db_.query<std::string>("SELECT event_id FROM rest_chain").empty());

  // The same id with another hash is a different event. It is refused before the handler hears of
  // it, where the same id with the same hash was simply accepted.
  event.payload_hash = "another";
  EXPECT_EQ(store_event_at_hub(db_, registry, event, kNow),
            std::unexpected(pos::CoreError::validation("The event id is already used by another event")));
  EXPECT_EQ(kind->calls.size(), 1u);
}

// The hub's copy of the order is kept in the transaction that stores the
// event the hub answered with it; a copy that cannot be kept leaves the
// event stored as done all the same.
TEST_F(OrderJobs, TheHubsCopyIsKeptWithTheEventItAnswered) {
  set_up_outlet();
  // Creates a real order so that there is a complete record to make the hub's copies from.
  ASSERT_TRUE(apply({event("create", R"({"local_id":"o1","table":"T1"})")}));
  auto hub = load_order_state_record(db_, "o1");
  ASSERT_TRUE(hub) << hub.error().message;
  // Stores an event for the given id together with the hub's copy and checks that the event is
  // done. Both calls below run that check, so it holds for a copy that can be kept and for one
  // that cannot.
  const auto stored = [&](std::string_view local_id, const OrderRecord& copy) {
    const auto prepared =
        prepare_order_change(db_, "waiter", "create", json(fmt::format(R"({{"local_id":"{}"}})", local_id)), clock_);
    EXPECT_TRUE(prepared);
    const auto event = *build_order_outbox_event(db_, *prepared, registry_, kNow);
    auto kept = store_event_at_hub(db_, registry_, event, kNow, std::vector<OrderRecord>{copy});
    EXPECT_EQ(db_.query<std::string>("SELECT state FROM sync_outbox WHERE event_id = ?1", event.event_id),
              std::vector<std::tuple<std::string>>{{"done"}});
    return kept;
  };

  OrderRecord copy = *hub;
  // A different id makes the copy an order this till does not have yet, so keeping it creates the
  // row.
  copy.local_id = copy.name = "o2";
  copy.notes = "from the hub";
  const auto kept = stored("o2", copy);
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_EQ(kept->written, std::vector<std::string>{"o2"});
  EXPECT_FALSE(kept->failure);
  EXPECT_EQ(order("o2").notes, "from the hub");
  // An order that came from the hub is marked as being there, so it is not taken for one still to
  // be sent.
  EXPECT_EQ(db_.query<std::string>("SELECT sync_state FROM rest_order WHERE local_id = 'o2'"),
            std::vector<std::tuple<std::string>>{{"at_hub"}});

  OrderRecord broken = copy;
  broken.local_id = broken.name = "o3";
  // Not a number, so no order state can be made from the record.
  broken.invoiced_total = "lots";
  const auto refused = stored("o3", broken);
  // The call as a whole succeeds, since the event was stored. What went wrong with the copy is
  // reported inside the result.
  ASSERT_TRUE(refused) << refused.error().message;
  EXPECT_TRUE(refused->written.empty());
  EXPECT_TRUE(refused->failure);
  EXPECT_TRUE(db_.query<std::string>("SELECT local_id FROM rest_order WHERE local_id = 'o3'").empty());
}

TEST_F(OrderJobs, TheHubsCopyOfAnOrderNeverOverwritesWhatThisTillHasNotSent) {
  set_up_outlet();
  ASSERT_TRUE(apply({event("create", R"({"local_id":"o1","table":"T1"})")}));
  auto hub = load_order_state_record(db_, "o1");
  ASSERT_TRUE(hub) << hub.error().message;
  // The one difference from this till's order, so the notes tell which of the two copies was kept.
  hub->notes = "from the hub";
  const std::vector<OrderRecord> answer{*hub};

  // The create has not left this till: kept as this till has it, which is
  // not the hub's copy.
  const KeptHubOrders own = keep_hub_orders_job(db_, answer, kNow);
  EXPECT_EQ(own.written, std::vector<std::string>{});
  // The order is in neither list: it was not written, and it is not the same as the hub's copy
  // either.
  EXPECT_EQ(own.unchanged, std::vector<std::string>{});
  EXPECT_EQ(order("o1").notes, std::nullopt);

  // Stands for the create having been sent. With nothing waiting in the outbox, the same answer
  // may now replace the order.
  db_.execute("UPDATE sync_outbox SET state = 'done'");
  const KeptHubOrders first = keep_hub_orders_job(db_, answer, kNow);
  EXPECT_EQ(first.written, std::vector<std::string>{"o1"});
  EXPECT_EQ(first.unchanged, std::vector<std::string>{});
  EXPECT_EQ(order("o1").notes, "from the hub");
  // The same copy again writes nothing: this till holds it as the hub does.
  const KeptHubOrders again = keep_hub_orders_job(db_, answer, kNow);
  EXPECT_EQ(again.written, std::vector<std::string>{});
  EXPECT_EQ(again.unchanged, std::vector<std::string>{"o1"});

  // Billed here beyond the hub's copy, the invoice still queued.
  OrderState billed = order("o1");
  // Gives this till an invoiced amount that the hub's record lacks; overwriting the order would
  // lose it.
  billed.invoiced_total = pos::Decimal::parse("12.50").value();
  ASSERT_TRUE(save_order_state(db_, billed, kNow));
  // The invoice has an id of its own, inv-1, and is tied to the order only by the order_local_id
  // inside its payload. Looking for unsent events by order id alone would miss it.
  db_.execute(
      "INSERT INTO sync_outbox (event_id, aggregate_type, aggregate_local_id, sequence_no, operation, payload_json, "
      "payload_hash, label, state, created_at, updated_at) VALUES ('inv-ev', 'Sales Invoice', 'inv-1', 999, "
      "'submit', ?1, 'h', 'Invoice', 'pending', 'x', 'x')",
      R"({"extensions":{"tovira_restaurant":{"order_local_id":"o1"}}})");
  // Makes the hub's copy differ again; otherwise it might be passed over as unchanged and prove
  // nothing about the invoice.
  hub->notes = "later at the hub";
  EXPECT_EQ(keep_hub_orders_job(db_, std::vector<OrderRecord>{*hub}, kNow).written, std::vector<std::string>{});
  // The 12.50 billed on this till is still there.
  EXPECT_EQ(order("o1").invoiced_total, billed.invoiced_total);
}

TEST_F(OrderJobs, AnOrderFirstKeptFromTheHubBelongsToThisTillsOutlet) {
  set_up_outlet();
  ASSERT_TRUE(apply({event("create", R"({"local_id":"o1","table":"T1"})")}));
  auto hub = load_order_state_record(db_, "o1");
  ASSERT_TRUE(hub) << hub.error().message;
  hub->local_id = "o2";
  hub->name = "o2";
  EXPECT_EQ(keep_hub_orders_job(db_, std::vector<OrderRecord>{*hub}, kNow).written, std::vector<std::string>{"o2"});
  // The order was never created on this till under this id, yet it carries the outlet's name once
  // it is kept.
  EXPECT_EQ(order("o2").outlet, "Main Street POS");

  // A record that does not make a state stops the keeping; the order kept
  // before it stays kept, and its mark with it.
  OrderRecord third = *hub;
  third.local_id = third.name = "o3";
  third.notes = "third";
  OrderRecord broken = *hub;
  broken.local_id = broken.name = "o4";
  broken.invoiced_total = "lots";
  // The order of the list matters: the good record stands before the broken one, so the test can
  // see that earlier work is not undone.
  const KeptHubOrders kept = keep_hub_orders_job(db_, std::vector<OrderRecord>{third, broken}, kNow);
  EXPECT_EQ(kept.written, std::vector<std::string>{"o3"});
  // The failure is returned beside the list of written orders, so a caller has to look at both.
  ASSERT_TRUE(kept.failure);
  EXPECT_EQ(order("o3").notes, "third");
  EXPECT_EQ(std::get<0>(db_.query<std::string>("SELECT sync_state FROM rest_order WHERE local_id = 'o3'").at(0)),
            "at_hub");
  EXPECT_TRUE(db_.query<std::string>("SELECT local_id FROM rest_order WHERE local_id = 'o4'").empty());
}

TEST_F(OrderJobs, TheOrderChainListsEachDocumentOnceAndTheNextEventNotHeldBehindAStuckOne) {
  // Writes outbox rows directly, with no orders behind them. The event id doubles as the label,
  // and a payload that mentions merge_into becomes a transfer, anything else an update.
  const auto put = [&](std::string id, int seq, std::string type, std::string local_id, std::string payload) {
    db_.execute(
        "INSERT INTO sync_outbox (event_id, aggregate_type, aggregate_local_id, operation, payload_json, payload_hash,"
        " sequence_no, label, state, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, '', ?6, ?1, 'pending',"
        " 'x', 'x')",
        id, type, local_id, payload.find("merge_into") == std::string::npos ? "update" : "transfer", payload,
        std::int64_t{seq});
  };
  // Builds the payload of an invoice that bills the given order; that link is the one thing
  // joining the invoice to it.
  const auto bill = [](std::string_view order) {
    return fmt::format(R"({{"extensions":{{"tovira_restaurant":{{"order_local_id":"{}"}}}}}})", order);
  };
  // This test skips set_up_outlet and inserts rows by hand, so it makes sure of the outbox tables
  // first.
  ASSERT_TRUE(outbox::ensure(db_));
  EXPECT_EQ(load_order_chain(db_, {}), OrderChain{});

  // Order A has e1 and e3, the invoice e2 bills A, e4 merges B into A, and e5 belongs to C, which
  // has nothing to do with A.
  put("e1", 1, "Tovira Order", "A", "{}");
  put("e2", 2, "Sales Invoice", "inv-1", bill("A"));
  put("e3", 3, "Tovira Order", "A", "{}");
  put("e4", 4, "Tovira Order", "B", R"({"merge_into":"A"})");
  put("e5", 5, "Tovira Order", "C", "{}");
  const std::vector<std::string> keys{"A"};
  auto chain = load_order_chain(db_, keys);
  ASSERT_TRUE(chain);
  // e1 and e3 fold into one entry for A at the place of the first. The invoice is found through
  // its payload and B through its merge target. The flag is true for the orders and false for the
  // invoice.
  EXPECT_EQ(chain->entries,
            (std::vector<ChainEntry>{
                {"Tovira Order", "A", true}, {"Sales Invoice", "inv-1", false}, {"Tovira Order", "B", true}}));
  // The oldest event is A's own, listed already.
  EXPECT_EQ(chain->next, std::nullopt);
  const std::vector<std::string> c_keys{"C"};
  // C's own event is e5, but e1 is older and not in C's list, so A is named as the next to go.
  EXPECT_EQ(load_order_chain(db_, c_keys)->next, (ChainEntry{"Tovira Order", "A", true}));
  // Nothing waits for D: its change goes on without a next one looked for.
  const std::vector<std::string> d_keys{"D"};
  EXPECT_EQ(load_order_chain(db_, d_keys), OrderChain{});

  // A refused: B's merge into A, and A's later events, are held with it.
  db_.execute(
      "UPDATE sync_outbox SET state = 'leased', lease_owner = 'sync', lease_until = 'x', updated_at = 'x' "
      "WHERE event_id = 'e1'");
  db_.execute(
      "UPDATE sync_outbox SET state = 'blocked', lease_owner = NULL, lease_until = NULL, attempt_count = 1, "
      "last_http_status = 417, last_error_code = 'refused', last_error_text = 'Refused', updated_at = 'x' "
      "WHERE event_id = 'e1'");
  const std::vector<std::string> b_keys{"B"};
  // With e1 blocked, e3 waits behind it, and so do the bill e2 and the merge e4, which both
  // concern A. The first event free to go is e5, so the next entry is C.
  EXPECT_EQ(load_order_chain(db_, b_keys)->next, (ChainEntry{"Tovira Order", "C", true}));
  // An entry already listed is not named again as the next one.
  EXPECT_EQ(load_order_chain(db_, c_keys)->next, std::nullopt);
}

}  // namespace
}  // namespace restaurant
