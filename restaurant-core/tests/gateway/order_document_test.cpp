/*
 * Feeds order events from a till, a waiter phone or a kitchen display to the hub's order push
 * handler and checks what comes back: a label and dependency, or a refusal. The fixture's ingest
 * builds the event and calls the handler on a temporary database; the tests then read the stored
 * order, the approvals, the push journal and the notifier. Tests that skip start_service leave the
 * handler without hooks, and so reach only the rules on the sending device. The last test calls
 * the payload helpers directly, with no database.
 */
#include "restaurant-core/src/gateway/order_document.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "pos-core/src/repo/sync/outbox.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Noon UTC, the fixed present of these tests. The approval times below are chosen against it, so
// moving it changes which approvals have expired.
const pos::Instant kNow = sys_days{2026y / 12 / 27} + 12h;
// Carries no approver and no order number, for tests where only the fate of the event matters.
constexpr std::string_view kNotes = R"({"local_id":"o1","ops":[{"op":"notes","line_id":"l1","notes":"no salt"}]})";

// The outlet as the hub itself sees it. Its own prefix H- differs from the sending till's T2-,
// which lets the ticket number test tell whose prefix is demanded.
OutletEnv hub_outlet(bool enabled) {
  OutletEnv env;
  env.pos_profile = "Main Hall";
  env.device_id = "hub-1";
  env.device_short = "H";
  env.kot_prefix = "H-";
  // The name must match the station on the line of save_open_order and in the fire payload.
  StationRoute kitchen;
  kitchen.name = "Kitchen";
  kitchen.is_default = 1;
  env.stations = {kitchen};
  env.tables = std::make_shared<const OutletTables>(
      OutletTables{.names = {"T1"}, .seats = {{"T1", 4}}, .labels = {{"T1", "T1"}}, .first_labels = {}});
  // The one setting the tests vary. When it is false the handler still accepts an event but leaves
  // the hub's copy of the order alone.
  env.settings = pos::testing::json(enabled ? R"({"enabled":true})" : R"({"enabled":false})");
  env.now = kNow;
  env.today = "2026-12-27";
  // mgr holds the one role that void_approver_roles lists, so the two entries have to stay in
  // step.
  env.cashier_names = {{"mgr", {"Restaurant Manager"}}};
  env.void_approver_roles = {"Restaurant Manager"};
  return env;
}

// The restaurant service as the handler sees it once it runs.
class ServiceHooks final : public OrderServiceHooks {
 public:
  // A fixed clock keeps the expiry checks independent of when the tests run.
  std::optional<pos::Instant> now() const override { return clock; }
  // Built anew on each call, so a test can flip enabled after start_service and the next event
  // already sees it.
  Result<OutletEnv> load_outlet_env(pos::Connection&) const override { return hub_outlet(enabled); }
  Result<void> check_order_owner(pos::Connection&, std::string_view, const pos::JsonValue&, std::string_view device,
                                 pos::Instant, DeviceReportMemory&) const override {
    // Recorded before the refusal is decided, so a refused check is listed too.
    owner_checks.push_back(std::string(device));
    // The sending device gets this text unchanged, as a validation error.
    if (owner_refusal) return std::unexpected(RestaurantError(ErrorCode::validation, *owner_refusal));
    return {};
  }

  std::optional<pos::Instant> clock = kNow;
  bool enabled = true;
  std::optional<std::string> owner_refusal;
  // Mutable because the interface makes check_order_owner const, yet the call has to be recorded.
  mutable std::vector<std::string> owner_checks;
};

class RecordingNotifier final : public OrderChangeNotifier {
 public:
  // Each call replaces the list, so it holds the ids of the latest announcement and not a running
  // total.
  void orders_changed(std::span<const std::string> ids) override { changed.assign(ids.begin(), ids.end()); }
  std::vector<std::string> changed;
};

class HubIntake : public ::testing::Test {
 protected:
  // Kept out of the fixture's setup so that a test can also send events before the service runs.
  // The fixture and the handler share the hooks object, so later changes to its fields take
  // effect.
  void start_service() {
    handler.set_hooks(hooks);
    handler.set_notifier(notifier);
  }

  // As the hub's intake calls it: through the kind's interface.
  pos::Result<pos::EventDescription> ingest(std::string operation, std::string_view payload,
                                            std::optional<std::string> type = "restaurant_pos",
                                            std::string event_id = "ev-1") {
    const pos::OutboxPushHandler& kind = handler;
    // The order is o1 and the sender till-2 whatever the payload says. The type is the one a
    // manager confirmed, with nullopt for a device nobody has confirmed; the event id is what a
    // spent approval records.
    return kind.describe_hub_event(db, {.event_id = std::move(event_id),
                                        .operation = std::move(operation),
                                        .local_id = "o1",
                                        .payload = pos::testing::json(payload),
                                        .device_id = "till-2",
                                        .device_name = "Till 2",
                                        .device_short = "T2",
                                        .confirmed_type = std::move(type)});
  }

  // Issues an approval to till-2, the device that ingest names as sender. used_for is left unset,
  // which marks the approval as unspent.
  void approval(const std::string& token, const std::string& approver, const std::string& created,
                const std::string& expires) {
    db.execute(
        "INSERT INTO rest_hub_approval (token, device_id, approver, created_at, expires_at) "
        "VALUES (?1, 'till-2', ?2, ?3, ?4)",
        token, approver, created, expires);
  }

  // Gives the id of the event that spent the approval, or "-" while it is unspent. The token must
  // exist, because the row is dereferenced directly.
  std::string used(const std::string& token) {
    return std::get<0>(
        *db.query_row<std::string>("SELECT ifnull(used_for, '-') FROM rest_hub_approval WHERE token = ?1", token));
  }

  // Its one line l1 is on kitchen ticket k1 once fired.
  void save_open_order(bool fired = true) {
    OrderState state;
    state.local_id = "o1";
    state.status = "open";
    state.source = "pos";
    state.order_type = "dine_in";
    state.order_number = "12";
    state.table = "T1";
    Line line;
    line.line_id = "l1";
    line.item_code = "TEA";
    line.qty = pos::Decimal::from_int(1);
    line.rate = pos::Decimal::from_int(2);
    line.station = "Kitchen";
    // An unfired line is "new" and on no ticket, which leaves the fire test something to send.
    line.status = fired ? "sent" : "new";
    state.lines = {line};
    if (fired) {
      // The link is stored on both sides: the line names its ticket and the ticket lists the line.
      state.lines[0].kot = "k1";
      Kot kot;
      kot.local_id = "k1";
      kot.station = "Kitchen";
      kot.line_ids = {"l1"};
      kot.status = "open";
      state.kots = {kot};
    }
    // Saved five minutes before the clock, so the change under test comes later than the stored
    // order.
    ASSERT_TRUE(save_order_state(db, state, kNow - minutes(5)));
  }

  // Declared before db because members are destroyed in reverse order: the connection goes before
  // the directory that holds its file.
  pos::testing::TempDir dir;
  pos::Connection db = testing::open_restaurant_database(dir / "hub.db", kNow);
  OrderPushHandler handler{std::make_shared<RestaurantSharedState>()};
  std::shared_ptr<ServiceHooks> hooks = std::make_shared<ServiceHooks>();
  std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
};

// ElementsAre fixes the order of the operations as well as their names. The document type is the
// same string the outbox events carry as aggregate_type.
TEST(OrderPushHandler, IsTheOrderDocument) {
  const OrderPushHandler handler(std::make_shared<RestaurantSharedState>());
  EXPECT_EQ(handler.document_type(), "Tovira Order");
  EXPECT_THAT(handler.operations(), ElementsAre("create", "update", "fire", "void", "transfer", "close"));
  EXPECT_EQ(handler.local_table(), "rest_order");
}

// Before the service runs nothing is applied at the hub, so these reach only
// the device's own rules.
TEST_F(HubIntake, EachKindOfDeviceSendsOnlyWhatItMay) {
  // An empty type is an unconfirmed device; an empty refusal means the event must be accepted.
  struct Case {
    std::optional<std::string> type;
    std::string operation;
    std::string payload;
    std::optional<pos::CoreError> refusal;
  };
  const auto invalid = [](std::string text) { return std::optional(pos::CoreError::validation(std::move(text))); };
  // Types are matched exactly, so "Waiter" counts as unconfirmed while "waiter" does not. One
  // forbidden op refuses the whole event even after a permitted one, as with kot_bump followed by
  // remove. A missing ops list passes, but an entry that is not an object is refused: the 7 has no
  // op name, which is why that message ends in "with ".
  const Case cases[] = {
      {std::nullopt, "update", "{}",
       pos::CoreError::server("A manager has not confirmed this device on the outlet hub yet")},
      {"Waiter", "update", "{}",
       pos::CoreError::server("A manager has not confirmed this device on the outlet hub yet")},
      {"kds", "update", R"({"ops":[{"op":"kot_bump"},{"op":"status","status":"ready"}]})", std::nullopt},
      {"kds", "update", R"({"note":"no ops list"})", std::nullopt},
      {"kds", "update", R"({"ops":[{"op":"kot_bump"},{"op":"remove"}]})",
       invalid("A kitchen display only moves items through the kitchen")},
      {"kds", "update", R"({"ops":["kot_bump"]})", invalid("A kitchen display only moves items through the kitchen")},
      {"kds", "fire", "{}", invalid("A kitchen display only moves items through the kitchen")},
      {"waiter", "void", "{}", invalid("A waiter phone cannot void an order")},
      {"waiter", "close", R"({"settled_by":[]})", std::nullopt},
      {"waiter", "close", R"({"settled_by":[{"mode":"Cash"}]})", invalid("A waiter phone takes no payments")},
      {"waiter", "update", R"({"ops":[{"op":"status","status":"served"},{"op":"notes"}]})", std::nullopt},
      {"waiter", "update", R"({"ops":[{"op":"status","status":"ready"}]})",
       invalid("A waiter phone only marks items served")},
      {"waiter", "update", R"({"ops":[{"op":"price"}]})", invalid("A waiter phone cannot change an order with price")},
      {"waiter", "update", R"({"ops":[7]})", invalid("A waiter phone cannot change an order with ")},
      {"restaurant_pos", "transfer", R"({"merge_into":"o2"})", std::nullopt},
  };
  for (const Case& c : cases) {
    // Names the failing row, since all rows share the same assertions.
    SCOPED_TRACE(fmt::format("{} {} {}", c.type.value_or("none"), c.operation, c.payload));
    const auto described = ingest(c.operation, c.payload, c.type);
    if (c.refusal) {
      ASSERT_FALSE(described);
      EXPECT_EQ(described.error(), *c.refusal);
    } else {
      ASSERT_TRUE(described) << described.error().message;
    }
  }
}

TEST_F(HubIntake, ApproverNamedBeforeTheServiceRunsIsRefused) {
  // Naming an approver needs the running service, so this is a server error and not a validation
  // refusal of the event itself.
  EXPECT_EQ(ingest("void", R"({"approved_by":"mgr"})").error(), pos::CoreError::server("The restaurant is starting"));
  // A blank approver names nobody and needs no approval.
  EXPECT_TRUE(ingest("void", R"({"approved_by":"  "})"));
}

// An approval counts only if it was issued to the sending device, names the same manager and has
// not expired. Among those the earliest created is spent, and the token breaks a tie.
TEST_F(HubIntake, TheOldestUsableApprovalOfTheDeviceAndManagerIsSpent) {
  start_service();
  save_open_order();
  // t-expired ended one millisecond before the clock and t-other belongs to boss. Of the three
  // left, t-newer was created an hour later, and t-a and t-b tie at 09:00. t-a wins although it is
  // inserted after t-b, so the token decides and not the insertion order.
  approval("t-expired", "mgr", "2026-12-27T01:00:00.000Z", "2026-12-27T11:59:59.999Z");
  approval("t-b", "mgr", "2026-12-27T09:00:00.000Z", "2026-12-27T21:00:00.000Z");
  approval("t-a", "mgr", "2026-12-27T09:00:00.000Z", "2026-12-27T21:00:00.000Z");
  approval("t-newer", "mgr", "2026-12-27T10:00:00.000Z", "2026-12-27T22:00:00.000Z");
  approval("t-other", "boss", "2026-12-27T08:00:00.000Z", "2026-12-27T20:00:00.000Z");

  // The spaces around mgr are trimmed before the approval is looked up.
  const auto described = ingest("void", R"({"local_id":"o1","reason":"wrong table","approved_by":" mgr "})");
  ASSERT_TRUE(described) << described.error().message;
  // The approval keeps the id of the event that spent it.
  EXPECT_EQ(used("t-a"), "ev-1");
  for (const char* token : {"t-expired", "t-b", "t-newer", "t-other"}) EXPECT_EQ(used(token), "-") << token;

  // Applied to the hub's copy and announced.
  const auto stored = load_order_or_not_found(db, "o1").value();
  EXPECT_EQ(stored.state.status, "void");
  EXPECT_EQ(stored.sync_state, "queued");
  // The payload has no order number, so the 12 comes from the stored order.
  EXPECT_EQ(described->label, "Order 12 · void · Till 2");
  EXPECT_THAT(notifier->changed, ElementsAre("o1"));
  // In the hub's push journal within the change's job, to the till side and its line's station.
  const auto journal = db.query<std::string, std::string, std::string>("SELECT kind, topics, data FROM hub_push_event");
  EXPECT_THAT(journal,
              ElementsAre(std::tuple(std::string("orders://changed"), std::string(R"(["role:pos","station:Kitchen"])"),
                                     std::string(R"({"localIds":["o1"]})"))));
  // The owner check runs once for the event and is given the sender's id, not the hub's own hub-1.
  EXPECT_THAT(hooks->owner_checks, ElementsAre("till-2"));
}

TEST_F(HubIntake, WithoutAnApprovalTheChangeIsRefusedAndNothingIsSpent) {
  start_service();
  // Expires exactly at the clock's noon and is refused, so an approval is usable only strictly
  // before its expiry.
  approval("t-expired", "mgr", "2026-12-27T01:00:00.000Z", "2026-12-27T12:00:00.000Z");
  // Valid until 20:00, but for another manager: it cannot stand in for mgr, and further down it
  // serves the op that names boss.
  approval("t-boss", "boss", "2026-12-27T08:00:00.000Z", "2026-12-27T20:00:00.000Z");
  // Has to exist before the event is sent, or the warning is not captured.
  const pos::testing::LogCapture log;
  // The first op's blank approver is passed over; the second names mgr, whose approval has
  // expired. No order is stored in this test, so the refusal comes from the approvals and not from
  // the state of the order.
  EXPECT_EQ(ingest("update", R"({"ops":[{"op":"price","approved_by":""},{"op":"price","approved_by":"mgr"}]})").error(),
            pos::CoreError::validation("The outlet hub did not check this manager's PIN for this till: void it again "
                                       "with the manager's PIN (mgr)"));
  EXPECT_THAT(log.lines(), Contains(HasSubstr("warning void refused: no approval of the hub")));
  EXPECT_EQ(used("t-expired"), "-");
  EXPECT_EQ(used("t-boss"), "-");

  // A second price op's manager needs an approval of its own.
  EXPECT_EQ(
      ingest("update", R"({"ops":[{"op":"price","approved_by":"boss"},{"op":"price","approved_by":"omar"}]})").error(),
      pos::CoreError::validation("The outlet hub did not check this manager's PIN for this till: void it again "
                                 "with the manager's PIN (omar)"));
  // Nor is the first one's spent.
  EXPECT_EQ(used("t-boss"), "-");
}

TEST_F(HubIntake, UpdateOfAnOrderTheHubLacksIsRelayedUnderItsLabelAndDependency) {
  start_service();
  // An unfinished event of the same order. Its id is what the relayed update must name as its
  // dependency, so that the two keep their order.
  const auto queued = pos::insert_outbox_event(db,
                                               {.label = "earlier",
                                                .depends_on_event_id = std::nullopt,
                                                .aggregate_type = "Tovira Order",
                                                .operation = "create",
                                                .aggregate_local_id = "o1",
                                                .payload = pos::testing::json("{}")},
                                               kNow);
  ASSERT_TRUE(queued);
  const pos::testing::LogCapture log;

  const auto described = ingest(
      "update", R"({"local_id":"o1","order_number":"12","ops":[{"op":"notes","line_id":"l1","notes":"no salt"}]})");
  ASSERT_TRUE(described) << described.error().message;
  // With no stored order to read, the number in the label comes from the payload.
  EXPECT_EQ(*described, (pos::EventDescription{"Order 12 · update · Till 2", *queued}));
  EXPECT_THAT(log.lines(), Contains(HasSubstr("info the hub has no copy of this order: relayed only")));
  // Nothing was changed at the hub, so no order is announced.
  EXPECT_TRUE(notifier->changed.empty());

  // Once that event is done the relayed one waits for nothing.
  db.execute("UPDATE sync_outbox SET state = 'done'");
  // Only the state of the earlier event has changed since the last update, so finished events are
  // not taken as dependencies.
  EXPECT_EQ(ingest("update", kNotes)->depends_on_event_id, std::nullopt);
}

TEST_F(HubIntake, RefusalsOfTheHubsApplyAndOwnerCheckReachTheDevice) {
  start_service();
  // A create the engine refuses is refused to the device.
  const auto create = ingest("create", R"({"local_id":"o1","order_type":"no such type"})");
  ASSERT_FALSE(create);
  // Only the kind is compared, which leaves the engine free to reword its message.
  EXPECT_EQ(create.error().kind, pos::CoreErrorKind::validation);

  // o1 is still not stored, since its create was refused. The owner is therefore checked even for
  // an event the hub could only relay.
  hooks->owner_refusal = "Bar opened this order and is not connected to the outlet hub";
  EXPECT_EQ(ingest("update", kNotes).error(),
            pos::CoreError::validation("Bar opened this order and is not connected to the outlet hub"));
  // The live path checked the owner before it recorded the event.
  handler.shared().live_path_event_ids.insert("ev-live");
  // owner_refusal is still set, so this passes only because the event id is listed as coming from
  // the live path.
  const auto live = ingest("update", kNotes, "restaurant_pos", "ev-live");
  EXPECT_TRUE(live) << live.error().message;

  // With the restaurant switched off the hub only relays.
  hooks->owner_refusal.reset();
  hooks->enabled = false;
  // Without a stored copy the void would be relayed only in any case; saving one makes the switch
  // the sole reason it stays open.
  save_open_order();
  ASSERT_TRUE(ingest("void", R"({"local_id":"o1","reason":"x"})"));
  EXPECT_EQ(load_order_or_not_found(db, "o1")->state.status, "open");
}

TEST_F(HubIntake, TheSendersTicketNumbersAreCheckedAgainstItsShortCode) {
  start_service();
  save_open_order(false);
  // The payload passes through fmt, so literal braces are doubled and the single pair takes the
  // ticket number.
  const auto fire = [&](const char* printed) {
    return ingest("fire", fmt::format(R"({{"local_id":"o1","kots":[{{"station":"Kitchen","line_ids":["l1"],)"
                                      R"("printed_no":"{}"}}]}})",
                                      printed));
  };
  // H- is the hub's own prefix, but the number was printed by the sender, whose short code T2
  // gives T2-.
  EXPECT_EQ(fire("H-4").error(),
            pos::CoreError::validation("kots[0].printed_no 'H-4' must start with this device's prefix T2-"));
  // The refused fire left line l1 unsent, so the same line can be fired now.
  const auto fired = fire("T2-17");
  ASSERT_TRUE(fired) << fired.error().message;
  EXPECT_EQ(fired->label, "Order 12 · fire · Till 2");
}

TEST(OrderEventPayloads, ApproverKotPrintedOpsAndOfflineMark) {
  using Names = std::vector<std::string>;
  // A void names its approver at the top level, and the name is trimmed. A value that is not a
  // string names nobody, and an update is read through its price ops only, so a top-level name
  // there is ignored.
  EXPECT_EQ(order_event_approvers("void", pos::testing::json(R"({"approved_by":" Mona "})")), Names{"Mona"});
  EXPECT_EQ(order_event_approvers("void", pos::testing::json(R"({"approved_by":7})")), Names{});
  EXPECT_EQ(order_event_approvers("update", pos::testing::json(R"({"approved_by":"Mona"})")), Names{});
  EXPECT_EQ(order_event_approvers("fire", pos::testing::json(R"({"approved_by":"Mona"})")), Names{});
  // Every price op's approver, each once.
  EXPECT_EQ(order_event_approvers("update", pos::testing::json(R"({"ops":[{"op":"price","approved_by":"mgr"},)"
                                                               R"({"op":"price","approved_by":" boss"},)"
                                                               R"({"op":"price","approved_by":"mgr"}]})")),
            (Names{"mgr", "boss"}));

  // k1 printed and k2 failed. k3 is marked not ok as a whole, yet one of its slips came out on P3,
  // and that is enough for it to count as printed.
  const std::vector<PrintedKot> run = {
      {.kot = "k1",
       .station = "Kitchen",
       .printer = "P1",
       .ok = true,
       .problem = {},
       .unconfirmed = false,
       .slips = {}},
      {.kot = "k2",
       .station = "Bar",
       .printer = "P2",
       .ok = false,
       .problem = "offline",
       .unconfirmed = false,
       .slips = {}},
      {.kot = "k3",
       .station = "Grill",
       .printer = std::nullopt,
       .ok = false,
       .problem = {},
       .unconfirmed = false,
       .slips = {PrintedSlip{.printer = "P3",
                             .printer_key = "p3",
                             .lines = {},
                             .ok = true,
                             .problem = {},
                             .reason = {},
                             .unconfirmed = false}}},
  };
  std::vector<std::string> ops;
  for (const auto& op : kot_printed_ops(run)) ops.push_back(pos::write_json(op));
  EXPECT_THAT(ops, ElementsAre(R"({"kot":"k1","op":"kot_printed"})", R"({"kot":"k3","op":"kot_printed"})"));

  // An existing false is overwritten and the other keys are kept.
  auto object = pos::testing::json(R"({"local_id":"o1","offline":false})");
  mark_event_offline(object);
  EXPECT_EQ(pos::write_json(object), R"({"local_id":"o1","offline":true})");
  // A payload that is not an object has nowhere to hold the mark and stays as it was.
  auto list = pos::testing::json("[1]");
  mark_event_offline(list);
  EXPECT_EQ(pos::write_json(list), "[1]");
}

}  // namespace
}  // namespace restaurant
