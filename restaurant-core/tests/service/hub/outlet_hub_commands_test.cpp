/*
 * Sends commands to an outlet hub as paired devices and screens would, and checks the reply's
 * status, code and text together with what the hub stored, printed or passed on. The fixtures
 * build on each other: HubAccess pairs the devices, HubOrders adds reads of stored orders, and the
 * printing, QR and back office fixtures extend that. Changes to orders travel as events made by
 * till_change, with a hash over their payload and an id by which the hub knows a repeat. Order
 * matters within a test: an order is created before it is fired, billed or voided, and a manager's
 * PIN is checked before a change names that manager.
 */
#include "restaurant-core/src/service/hub/outlet_hub_commands.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/base/base64.hpp"
#include "pos-core/src/base/sha256.hpp"
#include "pos-core/src/erp/client.hpp"
#include "pos-core/src/hub/push/push.hpp"
#include "pos-core/src/hub/server/channel.hpp"
#include "pos-core/src/json/canonical.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/https_server.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/qr/qr_store.hpp"
#include "restaurant-core/src/service/hub/hub_replies.hpp"
#include "restaurant-core/tests/support/outlet_hub_server.hpp"
#include "restaurant-core/tests/support/pricing_fixture.hpp"

namespace restaurant::testing {
namespace {

using namespace std::chrono;

// A fixed start time for the hub's clock. Tests that depend on time passing move the clock
// themselves instead of waiting.
const pos::Instant kNow = sys_days{2026y / 12 / 28} + 10h;

// Members are initialised in the order they are declared. The hub therefore stands first, because
// the tokens below come from pairing with it, and `screen` follows the pairing it copies its token
// from.
class HubAccess : public ::testing::Test {
 protected:
  OutletHubServer outlet{kNow};
  // Holds the log lines written while a test runs; tests read them back through lines().
  const pos::testing::LogCapture quiet;
  std::string till = outlet.pair_device("t-till", "dev-till", "Bar till", "restaurant_pos");
  std::string waiter = outlet.pair_device("t-waiter", "dev-waiter", "Anna's phone", "waiter");
  std::string kds = outlet.pair_device("t-kds", "dev-kds", "Pass display", "kds");
  // Paired without a type, which is the state before a manager confirms the device.
  std::string unconfirmed = outlet.pair_device("t-new", "dev-new", "New phone", std::nullopt);
  // Its type is none that the hub knows. It is refused like a device nobody confirmed, but with
  // another status and text than `unconfirmed`.
  std::string odd = outlet.pair_device("t-odd", "dev-odd", "Tablet", "tablet");
  // The spaces are part of the test: the station is accepted when trimmed, but stored as given.
  pos::PairedScreen grill = outlet.pair_screen(" Grill ");
  std::string screen = grill.token;
};

// Most commands are sent without arguments. A 417 about a missing argument therefore proves that
// the permission check let the device through.
TEST_F(HubAccess, DeviceTypeAndCommandDecideTheReply) {
  struct Case {
    // Points at a token of the fixture, so the table can name the device without copying the
    // token.
    std::string* token;
    std::string command;
    int status;
    std::string code;
    std::string message;  // empty: answered
  };
  // The order of the checks shows in the rows. A waiter phone gets 403 even for a command that
  // does not exist, because its list of allowed commands is looked at first; a till or a screen
  // gets 404 for the same command. For an unconfirmed device the 503 comes before the argument
  // check, as "table_letter" shows.
  const std::vector<Case> cases = {
      {&waiter, "credit_customers", 403, "permission",
       "A waiter phone cannot do this on the outlet hub (credit_customers)"},
      {&till, "credit_customers", 404, "not_found", "Unknown command credit_customers"},
      {&waiter, "no_such_thing", 403, "permission", "A waiter phone cannot do this on the outlet hub (no_such_thing)"},
      {&till, "no_such_thing", 404, "not_found", "Unknown command no_such_thing"},
      {&unconfirmed, "order_event", 503, "offline",
       "A manager has not confirmed this device on the branch master yet; it can only set itself up until then"},
      {&odd, "order_event", 403, "permission",
       "A manager has not confirmed this device on the outlet hub yet (order_event): confirm it under Settings > "
       "Devices on the hub till"},
      {&kds, "get_bill", 403, "permission", "A kitchen display cannot do this on the outlet hub (get_bill)"},
      {&kds, "order_event", 403, "permission", "A kitchen display cannot do this on the outlet hub (order_event)"},
      {&waiter, "bill_reserve", 403, "permission", "A waiter phone cannot do this on the outlet hub (bill_reserve)"},
      {&waiter, "table_letter", 417, "validation", "table is required"},
      {&kds, "table_letter", 403, "permission", "A kitchen display cannot do this on the outlet hub (table_letter)"},
      {&unconfirmed, "table_letter", 503, "offline",
       "A manager has not confirmed this device on the branch master yet; it can only set itself up until then"},
      {&screen, "table_letter", 403, "permission", "Only a paired till may do this"},
      {&screen, "get_bill", 403, "permission", "Only a paired till may do this"},
      {&screen, "order_event", 403, "permission", "Only a paired till may do this"},
      {&screen, "no_such_thing", 404, "not_found", "Unknown command no_such_thing"},
      {&screen, "device_report", 403, "permission", "Only a paired device reports its queue"},
      {&till, "get_order", 417, "validation", "localId is required"},
      {&screen, "get_order", 417, "validation", "localId is required"},
      {&waiter, "get_bill", 417, "validation", "localId is required"},
      {&till, "get_order", 417, "validation", "localId is required"},
      {&unconfirmed, "get_orders", 200, "", ""},
      {&screen, "outlet_version", 200, "", ""},
      {&screen, "list_orders", 200, "", ""},
      {&screen, "hub_status", 200, "", ""},
      {&screen, "outlet_snapshot", 200, "", ""},
      {&kds, "get_orders", 200, "", ""},
  };
  for (const Case& row : cases) {
    // Names the device by the part of its token before the colon, so a failing row can be told
    // from the others.
    SCOPED_TRACE(row.command + " as " + row.token->substr(0, row.token->find(':')));
    const HubReplyText reply = outlet.send(*row.token, row.command);
    EXPECT_EQ(reply.status, row.status) << reply.body;
    // An answered row has no error to compare; its status was checked above.
    if (row.message.empty()) continue;
    EXPECT_EQ(reply.message(), row.message);
    EXPECT_EQ(reply.json().member_or_null("code").as_string(), row.code);
  }
}

TEST_F(HubAccess, ScreensFollowTheirStationAsStoredAndDevicesEverything) {
  const auto extension = pos::find_hub_extension(outlet.hub.app(), "tovira_restaurant");
  ASSERT_TRUE(extension);
  // The station passed the check trimmed; the topic keeps the spaces.
  const auto screen_topics = extension->allowed_topics(outlet.hub.app(), pos::HubCaller{grill.client});
  ASSERT_TRUE(screen_topics);
  // The expected topic is built from the untrimmed name, so a change that trims the station before
  // building the topic breaks this test.
  EXPECT_EQ(*screen_topics, std::vector<std::string>{*pos::station_topic(" Grill ")});
  pos::HubTerminalCaller device{.terminal_id = "t-till", .name = "Bar till", .device_id = "dev-till"};
  // A paired device is not tied to a station and may follow every topic, written as a single star.
  EXPECT_EQ(*extension->allowed_topics(outlet.hub.app(), pos::HubCaller{device}), std::vector<std::string>{"*"});
  // "Fryer" is refused as a station, while " Grill " passed when the fixture paired its screen.
  EXPECT_FALSE(extension->check_screen_kind("kds", pos::testing::json(R"({"station":"Fryer"})")));
}

// The hub runs before the restaurant service is attached to it. Until then the reply is the same
// for a known and an unknown command, so the check for the service comes before the command is
// looked up.
TEST(HubStarting, EveryCommandWaitsForTheRestaurant) {
  OutletHubServer outlet(kNow, false);
  const pos::testing::LogCapture quiet;
  const std::string till = outlet.pair_device("t-till", "dev-till", "Bar till", "restaurant_pos");
  for (const std::string command : {"order_event", "no_such_thing", "outlet_version"}) {
    const HubReplyText reply = outlet.send(till, command);
    EXPECT_EQ(reply.status, 503);
    EXPECT_EQ(reply.message(), "The restaurant is starting");
  }
  // The pairing made before this point stays valid: the same token is answered once the service is
  // there.
  outlet.attach_service();
  EXPECT_EQ(outlet.send(till, "outlet_version").status, 200);
}

}  // namespace
}  // namespace restaurant::testing

namespace restaurant::testing {
namespace {

// A till's change as its outbox sends it, hashed as the hub checks it; with
// `previous_build`, in the longer form a till of the previous build sends.
std::string till_change(std::string_view event_id, std::string_view operation, std::string_view payload,
                        bool previous_build = false) {
  // The payload is parsed first, so the layout of the text passed in has no influence on the hash.
  const pos::JsonValue value = pos::testing::json(payload);
  pos::JsonValue event = pos::JsonValue::object();
  // The longer form repeats the payload as text and adds the label, the dependency and a second
  // copy of the order's id. The hub has to accept both forms.
  if (previous_build) {
    event.set("aggregate_local_id", value.member_or_null("local_id"));
    event.set("depends_on_event_id", pos::JsonValue());
    event.set("label", pos::JsonValue("Order 1 · update"));
    event.set("payload_json", pos::JsonValue(pos::canonical_json(value)));
  }
  event.set("event_id", pos::JsonValue(event_id));
  event.set("aggregate_type", pos::JsonValue("Tovira Order"));
  event.set("operation", pos::JsonValue(operation));
  event.set("local_id", value.member_or_null("local_id"));
  event.set("payload", value);
  // The hash covers the canonical text of the payload, in which keys are sorted and spaces are
  // gone. Hashing the text as passed in would give another value whenever its keys stand in
  // another order.
  event.set("payload_hash", pos::JsonValue(pos::sha256_hex(pos::canonical_json(value))));
  // The same number for all events made here; the tests tell events apart by event_id.
  event.set("sequence_no", pos::JsonValue(std::int64_t{1}));
  pos::JsonValue arguments = pos::JsonValue::object();
  arguments.set("event", std::move(event));
  return pos::canonical_json(arguments);
}

// One line "b" with one burger at 5. The fire below and the voids in the tests refer to this line
// id.
constexpr std::string_view kCreate =
    R"({"local_id":"o1","order_type":"takeaway","items":[{"line_id":"b","item_code":"BURGER","qty":"1","rate":"5"}]})";
// Fires line "b" as ticket "k1" for the kitchen. It is of use only after kCreate, since it names
// that order and line.
constexpr std::string_view kFire =
    R"({"local_id":"o1","kots":[{"local_id":"k1","station":"kitchen","line_ids":["b"]}]})";

// Adds two helpers to the paired devices: one counts rows in the hub's database, the other
// compares an answered order with the stored one.
class HubOrders : public HubAccess {
 protected:
  // The query must return one row with one integer; without a row, at(0) throws.
  std::int64_t count(const std::string& sql) {
    std::int64_t n = 0;
    outlet.hub.on_database([&](pos::Connection& db) { n = std::get<0>(db.query<std::int64_t>(sql).at(0)); });
    return n;
  }

  // A change's answer carries each order as the hub then holds it.
  void expect_as_stored(const pos::JsonValue& order) {
    // The braces are doubled because fmt::format reads single ones as placeholders. The comparison
    // below is made on the written text, so the order of the keys counts as well.
    const HubReplyText stored = outlet.send(
        till, "get_order", fmt::format(R"({{"localId":"{}"}})", order.member_or_null("local_id").as_string()));
    ASSERT_EQ(stored.status, 200) << stored.body;
    EXPECT_EQ(pos::write_json(order), pos::write_json(stored.json()));
  }
};

// Tills repeat a change when they did not see the answer. The test sends each kind of change twice
// and checks that the second sending is answered with 200 but leaves no second record, notice or
// slip.
TEST_F(HubOrders, AChangeIsRecordedOnceAndAFirePrintsOnce) {
  const std::string create = till_change("e-create", "create", kCreate);
  const HubReplyText first = outlet.send(till, "order_event", create);
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.json().member_or_null("orders").items().at(0).member_or_null("local_id").as_string(), "o1");
  expect_as_stored(first.json().member_or_null("orders").items().at(0));
  // A reference, so the size checked further down includes calls made after this line.
  const auto& announced = outlet.hub.stand_ins.events->orders_changed_calls;
  EXPECT_EQ(announced, (std::vector<std::vector<std::string>>{{"o1"}}));
  const HubReplyText again = outlet.send(till, "order_event", create);
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.json().member_or_null("newKots").items().size(), 0u);
  EXPECT_EQ(announced.size(), 1u);  // a repeated change is not told again
  EXPECT_EQ(count("SELECT count(*) FROM branch_event WHERE event_id = 'e-create'"), 1);
  // Nothing is recorded by this refusal: the same event id is accepted by "order_fire" afterwards,
  // and the count of events further down is 2.
  EXPECT_EQ(outlet.send(till, "order_event", till_change("e-fire", "fire", kFire)).message(),
            "A fire goes with order_fire");

  const std::string fire = till_change("e-fire", "fire", kFire);
  const HubReplyText fired = outlet.send(till, "order_fire", fire);
  ASSERT_EQ(fired.status, 200) << fired.body;
  EXPECT_FALSE(fired.json().member_or_null("alreadyPrinted").as_bool());
  expect_as_stored(fired.json().member_or_null("order"));
  // A ticket printed by its printer's slip: no problem, not unconfirmed.
  ASSERT_EQ(fired.json().member_or_null("printed").items().size(), 1u);
  std::vector<std::string> keys;
  // Named so that the value stays alive while the loop walks a part of it.
  const pos::JsonValue fire_reply = fired.json();
  for (const auto& [key, value] : fire_reply.member_or_null("printed").items()[0].members()) keys.push_back(key);
  // "problem" and "unconfirmed" are missing from the list because they are written only when there
  // is something to tell.
  EXPECT_EQ(keys, (std::vector<std::string>{"kot", "ok", "printer", "slips", "station"}));
  EXPECT_EQ(outlet.grill.jobs_once(1).size(), 1u);
  const HubReplyText refired = outlet.send(till, "order_fire", fire);
  ASSERT_EQ(refired.status, 200) << refired.body;
  const pos::JsonValue repeat = refired.json();
  // The repeat reports the ticket as printed and ok, but says that this happened before. The
  // printer's job count below stays at 1.
  EXPECT_TRUE(repeat.member_or_null("alreadyPrinted").as_bool());
  ASSERT_EQ(repeat.member_or_null("printed").items().size(), 1u);
  EXPECT_TRUE(repeat.member_or_null("printed").items()[0].member_or_null("ok").as_bool());
  EXPECT_EQ(outlet.grill.jobs().size(), 1u);
  EXPECT_EQ(count("SELECT count(*) FROM branch_event"), 2);  // the create and the fire
  // The id must not stay in this set once the fire has been dealt with.
  EXPECT_FALSE(outlet.hub.service().shared().live_path_event_ids.contains("e-fire"));

  // A kitchen display moves tickets only.
  const HubReplyText add = outlet.send(
      kds, "order_update", R"({"payload":{"local_id":"o1","ops":[{"op":"add","line_id":"x","item_code":"BURGER"}]}})");
  EXPECT_EQ(add.status, 403);
  EXPECT_EQ(add.message(), "A kitchen display only moves items through the kitchen");
  // The same command with the change at the top level instead of under "payload": both forms are
  // read. Moving a ticket on is allowed to a kitchen display, while adding an item was refused.
  const HubReplyText bump =
      outlet.send(kds, "order_update", R"({"local_id":"o1","ops":[{"op":"kot_bump","kot":"k1"}]})");
  EXPECT_EQ(bump.status, 200) << bump.body;

  // A void, with a manager's PIN the hub checked, prints its slip once
  // however often the till sends it.
  outlet.hub.on_database([](pos::Connection& db) { add_cashier(db, "mona", R"(["Restaurant Manager"])"); });
  outlet.hub.stand_ins.approvals->add("mona", "4321", "Mona Saleh");
  // The hub remembers that it checked this PIN for this till. The void below names the manager in
  // "approved_by" and is accepted because of it.
  ASSERT_EQ(outlet.send(till, "approve", R"({"user":"mona","pin":"4321"})").status, 200);
  const std::string void_line =
      till_change("e-void", "void", R"({"local_id":"o1","line_ids":["b"],"reason":"Cold","approved_by":"mona"})");
  const HubReplyText voided = outlet.send(till, "order_event", void_line);
  ASSERT_EQ(voided.status, 200) << voided.body;
  // The first job is the ticket and the second is the void slip.
  EXPECT_EQ(outlet.grill.jobs_once(2).size(), 2u);
  // The repeated void needs no new PIN check: the hub knows the event and answers it without
  // printing.
  ASSERT_EQ(outlet.send(till, "order_event", void_line).status, 200);
  EXPECT_EQ(outlet.grill.jobs().size(), 2u);

  // Reads leave out what the hub lacks.
  std::string ids = R"({"local_ids":["o1")";
  // Together with o1 this asks for 201 orders, of which the hub has one. A list drops the unknown
  // ones silently, whereas "get_order" for a single unknown order answers 404.
  for (int i = 0; i < 200; ++i) ids += fmt::format(R"(,"gone-{}")", i);
  const HubReplyText listed = outlet.send(waiter, "get_orders", ids + "]}");
  ASSERT_EQ(listed.status, 200) << listed.body;
  EXPECT_EQ(listed.json().items().size(), 1u);
  const HubReplyText missing = outlet.send(till, "get_order", R"({"localId":"nope"})");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.message(), "Order nope not found");

  // A change of an order the hub lacks is refused before it is recorded.
  const std::int64_t recorded = count("SELECT count(*) FROM branch_event");
  // The three rounds share one event id. That works only because none of them is recorded; a
  // recorded id would be taken for a repeat.
  for (const auto& [command, operation, payload] :
       {std::tuple{"order_fire", "fire", R"({"local_id":"nope","kots":[]})"},
        std::tuple{"order_event", "update", R"({"local_id":"nope","ops":[]})"},
        std::tuple{"order_event", "void", R"({"local_id":"nope","line_ids":["b"],"reason":"Cold"})"}}) {
    SCOPED_TRACE(operation);
    const HubReplyText unknown = outlet.send(till, command, till_change("e-nope", operation, payload));
    EXPECT_EQ(unknown.status, 404) << unknown.body;
    EXPECT_EQ(unknown.message(), "Order nope not found");
  }
  EXPECT_EQ(count("SELECT count(*) FROM branch_event"), recorded);
}

// Order o1 is merged into o2, and the reply lists both: the surviving target first, then the order
// that was merged away. A caller may rely on that order to find the result.
TEST_F(HubOrders, AMergeAnswersItsTargetFirst) {
  ASSERT_EQ(outlet.send(till, "order_event", till_change("e-1", "create", kCreate)).status, 200);
  const std::string second =
      R"({"local_id":"o2","order_type":"takeaway","items":[{"line_id":"c","item_code":"BURGER","qty":"2","rate":"5"}]})";
  ASSERT_EQ(outlet.send(till, "order_event", till_change("e-2", "create", second)).status, 200);
  const HubReplyText merged =
      outlet.send(till, "order_event", till_change("e-3", "transfer", R"({"local_id":"o1","merge_into":"o2"})"));
  ASSERT_EQ(merged.status, 200) << merged.body;
  const pos::JsonValue orders = merged.json().member_or_null("orders");
  ASSERT_EQ(orders.items().size(), 2u);
  EXPECT_EQ(orders.items()[0].member_or_null("local_id").as_string(), "o2");
  EXPECT_EQ(orders.items()[1].member_or_null("local_id").as_string(), "o1");
  // Both are compared with the stored orders, so the merged-away order must be answered in its new
  // state too.
  for (const pos::JsonValue& order : orders.items()) expect_as_stored(order);

  // The hub has no order o9, yet it answers with the letter for the table. The order id may be
  // spelled "localId" or "local_id".
  EXPECT_EQ(outlet.send(till, "table_letter", R"({"table":"T1","localId":"o9"})").body, R"({"table_seq":1})");
  EXPECT_EQ(outlet.send(till, "table_letter", R"({"local_id":"o9"})").message(), "table is required");
  // A waiter phone opening an order at a table asks for its letter too.
  EXPECT_EQ(outlet.send(waiter, "table_letter", R"({"table":"T1","local_id":"o8"})").body, R"({"table_seq":1})");
}

TEST_F(HubOrders, DeviceReportsAreKeptForTillsAndPhonesOnly) {
  // A kitchen display gets its confirmed type back like the others, but its report is thrown away,
  // as the lookup below shows.
  const HubReplyText from_kds = outlet.send(kds, "device_report", R"({"unsent":["o1"]})");
  ASSERT_EQ(from_kds.status, 200) << from_kds.body;
  EXPECT_EQ(from_kds.body, R"({"confirmedType":"kds"})");
  EXPECT_FALSE(outlet.hub.service().shared().device_reports.latest("dev-kds"));

  std::string ids = R"({"unsent":[)";
  // 501 ids, one more than the hub keeps. The surplus is cut off without an error.
  for (int i = 0; i < 501; ++i) ids += fmt::format(R"({}"o{}")", i == 0 ? "" : ",", i);
  EXPECT_EQ(outlet.send(waiter, "device_report", ids + "]}").body, R"({"confirmedType":"waiter"})");
  // The device reported as "dev-waiter", so the lookup must ignore the case of the id.
  const auto report = outlet.hub.service().shared().device_reports.latest("DEV-WAITER");
  ASSERT_TRUE(report);
  EXPECT_EQ(report->order_local_ids.size(), 500u);
  // A device without a confirmed type may ask too, and learns from the null that it still waits
  // for confirmation.
  EXPECT_EQ(outlet.send(unconfirmed, "device_report").body, R"({"confirmedType":null})");
}

// One long story about who may bill an order: reservations, a forced release with a manager's
// approval, and the override of a till that still has unsent changes. The steps build on each
// other, so an inserted step can change what later ones find.
TEST_F(HubOrders, HoldsApprovalsAndOverrides) {
  ASSERT_EQ(outlet.send(till, "order_event", till_change("e-create", "create", kCreate)).status, 200);
  const std::string till2 = outlet.pair_device("t-till2", "dev-till2", "Patio till", "restaurant_pos");

  std::string ids = R"({"local_ids":[)";
  // 250 ids go out and 200 come back: the hub reads a limited number and leaves the rest
  // unanswered. Ids without an order are answered as well, since o1 is the only order here.
  for (int i = 0; i < 250; ++i) ids += fmt::format(R"({}"o{}")", i == 0 ? "" : ",", i + 1);
  const HubReplyText holds = outlet.send(till, "get_holds", ids + "]}");
  ASSERT_EQ(holds.status, 200) << holds.body;
  EXPECT_EQ(holds.json().members().size(), 200u);
  EXPECT_EQ(outlet.send(till, "get_bill", R"({"local_id":"o1"})").body, R"({"holds":[],"progress":null})");
  // A terminal about to bill the order asks for its record with the bill:
  // the record as get_orders answers it, null for an order the hub lacks.
  const HubReplyText with_order = outlet.send(till, "get_bill", R"({"local_id":"o1","with_order":true})");
  ASSERT_EQ(with_order.status, 200) << with_order.body;
  EXPECT_EQ(with_order.json().member_or_null("order"),
            outlet.send(till, "get_orders", R"({"local_ids":["o1"]})").json().items().at(0));
  // Without "with_order" the key "order" is missing altogether; with it, an unknown order is
  // written as null.
  EXPECT_EQ(outlet.send(till, "get_bill", R"({"local_id":"o9","with_order":true})").body,
            R"({"holds":[],"order":null,"progress":null})");
  // An expired hold is never answered, and the answer purges it.
  outlet.hub.on_database([](pos::Connection& db) {
    // The times lie far before the hub's clock, so this hold has expired as soon as it is stored.
    db.execute(
        "INSERT INTO rest_bill_hold (order_local_id, part_id, device_id, device_name, created_at, expires_at) "
        "VALUES ('o1', 'all', 'dev-till2', 'Patio till', '2000-01-01T00:00:00.000Z', '2000-01-01T00:02:00.000Z')");
  });
  EXPECT_EQ(outlet.send(till, "get_holds", R"({"local_ids":["o1"]})").body, R"({"o1":[]})");
  EXPECT_EQ(count("SELECT count(*) FROM rest_bill_hold"), 0);

  // Two tills reserving the same part at once: one hold, one conflict.
  const std::string reserve =
      R"({"order_local_id":"o1","part_id":"all","device_id":"someone-else","device_name":"x","started":false})";
  HubReplyText a, b;
  // The second request runs on its own thread so that both reach the hub together. Each thread
  // writes its own reply, and join comes before `b` is read.
  std::thread other([&] { b = outlet.send(till2, "bill_reserve", reserve); });
  a = outlet.send(till, "bill_reserve", reserve);
  other.join();
  std::vector<int> statuses = {a.status, b.status};
  // Either till may win the race, so the statuses are sorted before they are compared, and the
  // checks below first look which one holds the part.
  std::ranges::sort(statuses);
  EXPECT_EQ(statuses, (std::vector<int>{200, 409}));
  const HubReplyText& held = a.status == 200 ? a : b;
  // The registry names the device, whatever the request says.
  EXPECT_EQ(held.json().member_or_null("deviceId").as_string(), a.status == 200 ? "dev-till" : "dev-till2");
  EXPECT_EQ(held.json().member_or_null("deviceName").as_string(), a.status == 200 ? "Bar till" : "Patio till");
  EXPECT_EQ(count("SELECT count(*) FROM rest_bill_hold WHERE order_local_id = 'o1'"), 1);
  // The till that lost the race. From here on it tries to release the winner's reservation.
  const std::string& other_till = a.status == 200 ? till2 : till;

  // A manager's approval serves one forced release.
  outlet.hub.on_database([](pos::Connection& db) { add_cashier(db, "mona", R"(["Restaurant Manager"])"); });
  outlet.hub.stand_ins.approvals->add("mona", "4321", "Mona Saleh");
  // "force" alone is not enough; it has to come with the approval of a manager.
  EXPECT_EQ(outlet.send(other_till, "bill_release", R"({"local_id":"o1","part_id":"all","force":true})").message(),
            "A manager releases another till's reservation");
  const HubReplyText approval = outlet.send(other_till, "approve", R"({"user":"mona","pin":"4321"})");
  ASSERT_EQ(approval.status, 200) << approval.body;
  const std::string token = approval.json().member_or_null("token").as_string();
  // The keys are in the other spelling this time, localId and partId, which the hub reads as well.
  const std::string force =
      fmt::format(R"({{"localId":"o1","partId":"all","force":true,"approver":"mona","approval":"{}"}})", token);
  // A release that fails keeps the token for the next try.
  outlet.hub.on_database([](pos::Connection& db) {
    // Lets the audit entry of the release fail. The hold must then still be there, since release
    // and audit entry succeed or fail together.
    db.execute(
        "CREATE TEMP TRIGGER refuse_release BEFORE INSERT ON audit_event WHEN NEW.event_type = 'bill_hold_released' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  });
  EXPECT_NE(outlet.send(other_till, "bill_release", force).status, 200);
  EXPECT_EQ(count("SELECT count(*) FROM rest_bill_hold WHERE order_local_id = 'o1'"), 1);
  outlet.hub.on_database([](pos::Connection& db) { db.execute("DROP TRIGGER temp.refuse_release"); });
  EXPECT_EQ(outlet.send(other_till, "bill_release", force).body, "{}");
  EXPECT_EQ(count("SELECT count(*) FROM rest_bill_hold WHERE order_local_id = 'o1'"), 0);
  // The approval was used up by the release just before, so the same request is refused now.
  const HubReplyText spent = outlet.send(other_till, "bill_release", force);
  EXPECT_EQ(spent.status, 403);
  EXPECT_EQ(spent.message(), "The outlet hub did not check this manager's PIN for this till: enter it again");

  // The opening till reported recently without the order: nothing holds it.
  outlet.send(till, "device_report", R"({"unsent":[]})");
  const auto override_with = [&](const std::string& approval_token) {
    return outlet.send(till2, "hold_override",
                       fmt::format(R"({{"local_id":"o1","approver":"mona","approval":"{}","reason":"Guest leaving"}})",
                                   approval_token));
  };
  // An approval serves once, so each override enters the PIN again.
  const auto fresh_token = [&] {
    return outlet.send(till2, "approve", R"({"user":"mona","pin":"4321"})").json().member_or_null("token").as_string();
  };
  // The answer is null because no device holds the order and there is nothing to override.
  EXPECT_EQ(override_with(fresh_token()).body, "null");
  // The approval went with the override that granted nothing: a void naming
  // the manager needs a PIN checked again.
  const HubReplyText unproven = outlet.send(
      till2, "order_event",
      till_change("e-void", "void", R"({"local_id":"o1","line_ids":["b"],"reason":"Cold","approved_by":"mona"})"));
  EXPECT_EQ(unproven.status, 417) << unproven.body;
  EXPECT_EQ(unproven.message(),
            "The outlet hub did not check this manager's PIN for this till: void it again with the manager's PIN "
            "(mona)");
  // Its changes of the order have not reached the hub: it holds the order.
  outlet.send(till, "device_report", R"({"unsent":["o1"]})");
  const HubReplyText refused = outlet.send(till2, "bill_reserve", reserve);
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.message(),
            "Conflict: Bar till has changes to this order that have not reached the outlet hub yet. Try again in a "
            "moment, or a manager overrides with a PIN and a reason");
  // The approval is fresh, and this time there is something to override. The reply names the
  // devices whose hold was set aside, and one audit entry records it.
  const HubReplyText granted = override_with(fresh_token());
  ASSERT_EQ(granted.status, 200) << granted.body;
  EXPECT_EQ(granted.body, R"({"approved_by":"mona","devices":["dev-till"],"reason":"Guest leaving"})");
  EXPECT_EQ(count("SELECT count(*) FROM audit_event WHERE event_type = 'bill_hold_overridden'"), 1);
  EXPECT_EQ(outlet.send(till2, "bill_reserve", reserve).status, 200);
  // The grant lapses after 900 s while the order is still held.
  outlet.hub.clock().set(kNow + 901s);
  EXPECT_EQ(outlet.send(till2, "bill_reserve", reserve).status, 409);
}

// A till's "order_update" is held to the rules of its "order_event" and
// recorded as the till's own change.
TEST_F(HubOrders, ATillsOrderUpdateGoesTheRoadOfItsOrderEvents) {
  // Sent in the longer form of the previous build, which shows that the hub takes it like the
  // short one.
  const HubReplyText created = outlet.send(till, "order_event", till_change("e-create", "create", kCreate, true));
  ASSERT_EQ(created.status, 200) << created.body;
  EXPECT_EQ(created.json().member_or_null("newKots"), pos::JsonValue::array());
  const std::string till2 = outlet.pair_device("t-till2", "dev-till2", "Patio till", "restaurant_pos");
  // Makes the first till hold the order, so the second till's attempt to bill it has to be refused
  // whichever command carries it.
  outlet.send(till, "device_report", R"({"unsent":["o1"]})");

  const std::string bill_now = R"({"local_id":"o1","ops":[{"op":"bill"}]})";
  // The same operation goes out through both commands. The replies are then compared with each
  // other, so the two ways cannot drift apart unnoticed.
  const HubReplyText as_event = outlet.send(till2, "order_event", till_change("e-bill", "update", bill_now));
  const HubReplyText as_update = outlet.send(till2, "order_update", fmt::format(R"({{"payload":{}}})", bill_now));
  EXPECT_EQ(as_event.status, 409) << as_event.body;
  EXPECT_EQ(as_update.status, as_event.status) << as_update.body;
  EXPECT_EQ(as_update.message(), as_event.message());
  // Neither refused attempt was recorded; the one event is the create.
  EXPECT_EQ(count("SELECT count(*) FROM branch_event"), 1);

  // The till's own report does not block the till itself, so its update is accepted.
  const HubReplyText updated = outlet.send(
      till, "order_update",
      R"({"local_id":"o1","ops":[{"op":"add","line":{"line_id":"c","item_code":"BURGER","qty":"1","rate":"5"}}]})");
  ASSERT_EQ(updated.status, 200) << updated.body;
  EXPECT_EQ(updated.json().member_or_null("local_id").as_string(), "o1");
  // The two events are the create and this update, both stored under the device that sent them.
  EXPECT_EQ(count("SELECT count(*) FROM branch_event WHERE device_id = 'dev-till' AND local_id = 'o1'"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE aggregate_local_id = 'o1' AND operation = 'update' "
                  "AND origin_device_id = 'dev-till'"),
            1);
  // No queued change may be without an origin, for it could not be traced back to a till then.
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE origin_device_id IS NULL"), 0);
}

// The reply text as python3's json writes it back with sorted keys.
std::string sorted_by_python(const std::string& body) {
  // The process id in the name keeps test runs that go on at the same time from overwriting each
  // other's file.
  const auto file = std::filesystem::temp_directory_path() / fmt::format("hub-reply-{}.json", ::getpid());
  // The stream is a temporary and is closed at the end of this statement, so the text is on disk
  // before Python opens the file.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << body;
  std::string out;
  // The compact separators and ensure_ascii=False make Python write JSON the way the hub does.
  // With either left at its default, the texts would differ in spaces or in escaped letters even
  // with sorted keys.
  FILE* pipe =
      ::popen(fmt::format("python3 -c 'import json,sys; sys.stdout.write(json.dumps(json.load(open(sys.argv[1])),"
                          " sort_keys=True, separators=(\",\",\":\"), ensure_ascii=False))' '{}'",
                          file.string())
                  .c_str(),
              "r");
  std::array<char, 4096> chunk{};
  // fread returns 0 at the end of the output. If Python fails, the text stays short and the
  // comparison in the test reports it.
  for (std::size_t read = 0; (read = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0;)
    out.append(chunk.data(), read);
  ::pclose(pipe);
  // Removed after pclose, which waits for Python to finish reading.
  std::filesystem::remove(file);
  return out;
}

TEST_F(HubOrders, RepliesListTheirKeysSortedAtEveryLevel) {
  // The create and the fire give the replies something to carry; with an empty hub there would be
  // few nested objects to check.
  ASSERT_EQ(outlet.send(till, "order_event", till_change("e-create", "create", kCreate)).status, 200);
  ASSERT_EQ(outlet.send(till, "order_fire", till_change("e-fire", "fire", kFire)).status, 200);
  // An empty printer list has to reach the snapshot as an empty array, not as null or a missing
  // key.
  outlet.hub.on_database([](pos::Connection& db) { keep_printers(db, {}); });
  for (const std::string command : {"outlet_snapshot", "hub_status", "list_orders", "get_bill"}) {
    SCOPED_TRACE(command);
    const HubReplyText reply = outlet.send(till, command, R"({"local_id":"o1"})");
    ASSERT_EQ(reply.status, 200) << reply.body;
    // Python sorts the keys at each depth, so one unsorted object anywhere in the reply makes the
    // texts differ.
    EXPECT_EQ(sorted_by_python(reply.body), reply.body);
  }
  const pos::JsonValue snapshot = outlet.send(screen, "outlet_snapshot").json();
  EXPECT_EQ(snapshot.member_or_null("printers"), pos::JsonValue::array());
  // The key is part of the outlet's QR settings but must not go out to a screen.
  EXPECT_FALSE(snapshot.member_or_null("settings").member_or_null("qr").find("watch_key"));
  const pos::JsonValue& profile = snapshot.member_or_null("profile");
  // These keys have to be absent when the feature is off. Written as false they would still be
  // found, and the check would fail.
  for (const char* off : {"creditOn", "newCustomerOn", "newCustomerFacility", "creditTermsOn", "itemSizesOn",
                          "sharedPricesEditable", "creditApprovals"}) {
    EXPECT_FALSE(profile.find(off)) << off;
  }
}

// The two kinds of result treat a missing problem differently: a print outcome writes it as null,
// a printed ticket leaves the key out. Code that reads the replies depends on this, so the exact
// text is compared.
TEST(HubReplies, PrintResultsWriteTheirOptionalKeysByTheirOwnRules) {
  const auto outcome = reply_value(PrintOutcome{.ok = true, .printer = "Front"});
  ASSERT_TRUE(outcome);
  EXPECT_EQ(pos::canonical_json(*outcome), R"({"ok":true,"printer":"Front","problem":null})");
  PrintedKot clean;
  clean.kot = "k1";
  clean.station = "kitchen";
  clean.printer = "Grill";
  clean.ok = true;
  // A clean ticket has no "problem", "slips" or "unconfirmed".
  EXPECT_EQ(pos::canonical_json(write_printed_kots_json({clean})),
            R"([{"kot":"k1","ok":true,"printer":"Grill","station":"kitchen"}])");
  PrintedKot failed;
  failed.kot = "k1";
  failed.station = "kitchen";
  failed.problem = "Printer Grill: no answer";
  failed.unconfirmed = true;
  PrintedSlip slip;
  slip.printer = "Grill";
  slip.printer_key = "net-1";
  failed.slips = {slip};
  // "printer" is written as null when it is not set, unlike the optional keys. The slip has its
  // own rules: its lines appear even when there are none.
  EXPECT_EQ(pos::canonical_json(write_printed_kots_json({failed})),
            R"([{"kot":"k1","ok":false,"printer":null,"problem":"Printer Grill: no answer","slips":[{"lines":[],)"
            R"("ok":false,"printer":"Grill","printerKey":"net-1"}],"station":"kitchen","unconfirmed":true}])");
}

}  // namespace
}  // namespace restaurant::testing

namespace restaurant::testing {
namespace {

// The hub's printers: Grill for the kitchen, Front for bills, both TCP
// listeners of the test.
class HubPrinting : public HubOrders {
 protected:
  // Stores a new list in place of the one before. A test can thus move Grill to another port or
  // take the bill printer away halfway through.
  void printers(std::uint16_t grill_port, bool with_bill_printer = true) {
    std::vector<PrinterConfig> list = {network_printer_at("Grill", "127.0.0.1", grill_port)};
    if (with_bill_printer) {
      list.push_back(network_printer_at("Front", "127.0.0.1", front.port()));
      // This mark makes Front the printer for bills; without it the hub has none.
      list.back().receipt = true;
    }
    outlet.hub.on_database([&](pos::Connection& db) { keep_printers(db, list); });
  }
  // Inserts the options or replaces them if they are there, so it may be called repeatedly in a
  // test. The text is stored whole: options from an earlier call that are not repeated are gone.
  void print_options(std::string_view options) {
    outlet.hub.on_database([&](pos::Connection& db) {
      db.execute(
          "INSERT INTO rest_meta (key, value) VALUES ('print_options', ?1) "
          "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
          std::string(options));
    });
  }
  // Creates order o1. A failing ASSERT_EQ returns from this helper, not from the test that called
  // it.
  void create_order() {
    ASSERT_EQ(outlet.send(till, "order_event", till_change("e-create", "create", kCreate)).status, 200);
  }

  pos::testing::PrinterOnLoopback front;
};

TEST_F(HubPrinting, TicketsAskedForPrintOnceAndOnlyTheOrdersOwn) {
  printers(outlet.grill.port());
  create_order();
  // With tickets switched off, the order gets its ticket k1 but nothing is printed. That leaves a
  // ticket which print_kots can print for the first time below.
  print_options(R"({"kotMode":"off"})");  // the fire prints nothing
  ASSERT_EQ(outlet.send(till, "order_fire", till_change("e-fire", "fire", kFire)).status, 200);
  print_options(R"({"kotMode":"auto"})");
  EXPECT_TRUE(outlet.grill.jobs().empty());

  // Without ticket ids, or with ids the order does not have, the answer is an empty list. A value
  // that is not text, like the 7, is skipped and is no error. An unknown order gives 404.
  const struct {
    std::string arguments;
    int status;
    std::string body;  // empty: not compared
  } cases[] = {
      {R"({"kot_ids":["k1"]})", 417, ""},
      {R"({"local_id":"o1"})", 200, "[]"},
      {R"({"local_id":"o1","kot_ids":[]})", 200, "[]"},
      {R"({"local_id":"o1","kot_ids":["k9", 7]})", 200, "[]"},
      {R"({"local_id":"nope","kot_ids":["k1"]})", 404, ""},
  };
  for (const auto& c : cases) {
    const HubReplyText reply = outlet.send(till, "print_kots", c.arguments);
    EXPECT_EQ(reply.status, c.status) << c.arguments << " " << reply.body;
    if (!c.body.empty()) {
      EXPECT_EQ(reply.body, c.body) << c.arguments;
    }
  }
  EXPECT_EQ(outlet.send(till, "print_kots", "{}").message(), "local_id is required");
  EXPECT_TRUE(outlet.grill.jobs().empty());

  // k9 is unknown and is left out of the answer, while k1 is printed. A waiter phone may ask for
  // this.
  const HubReplyText printed = outlet.send(waiter, "print_kots", R"({"local_id":"o1","kot_ids":["k1","k9"]})");
  ASSERT_EQ(printed.status, 200) << printed.body;
  ASSERT_EQ(printed.json().items().size(), 1u);
  EXPECT_TRUE(printed.json().items()[0].member_or_null("ok").as_bool());
  EXPECT_EQ(outlet.grill.jobs_once(1).size(), 1u);
  // Printed before: answered from the order, not printed again.
  const HubReplyText again = outlet.send(till, "print_kots", R"({"local_id":"o1","kot_ids":["k1"]})");
  ASSERT_EQ(again.status, 200) << again.body;
  // The printer is null because no printing took place for this answer.
  EXPECT_EQ(again.body, R"([{"kot":"k1","ok":true,"printer":null,"station":"kitchen"}])");
  EXPECT_EQ(outlet.grill.jobs().size(), 1u);
}

TEST_F(HubPrinting, TheHubsQueueIsListedAndATillsReprintPrintsOnce) {
  printers(1);  // nothing listens there
  create_order();
  // The fire succeeds although the printer cannot be reached: the order moves on, and the ticket
  // waits in the hub's queue.
  ASSERT_EQ(outlet.send(till, "order_fire", till_change("e-fire", "fire", kFire)).status, 200);
  const HubReplyText queue = outlet.send(till, "kot_queue");
  ASSERT_EQ(queue.status, 200) << queue.body;
  ASSERT_EQ(queue.json().items().size(), 1u);
  const pos::JsonValue job = queue.json().items()[0];
  EXPECT_EQ(job.member_or_null("kotLocalId").as_string(), "k1");
  EXPECT_FALSE(job.member_or_null("lastError").is_null());
  // The reprint has to name the waiting slip by this key.
  const std::string key = job.member_or_null("printerKey").as_string();
  // Answered from the queue while it waits there.
  const HubReplyText waiting = outlet.send(till, "print_kots", R"({"local_id":"o1","kot_ids":["k1"]})");
  // The ticket is waiting and not printed, so it is reported as not ok. Nothing is sent a second
  // time.
  EXPECT_FALSE(waiting.json().items().at(0).member_or_null("ok").as_bool());

  // Grill keeps its name but now points at a port that answers, so the reprint can succeed.
  printers(outlet.grill.port());
  // Without "kind" no complaint about the kind is made, so it may be left out. For the waiter
  // phone the permission is checked first.
  const struct {
    std::string* token;
    std::string arguments;
    int status;
    std::string message;
  } refused[] = {
      {&till, R"({"kind":"ticket"})", 417, "kot is required"},
      {&till, R"({"kot":"k1","kind":"bill"})", 417, "kind must be ticket, cancel or void"},
      {&waiter, R"({"kot":"k1"})", 403, "A waiter phone cannot do this on the outlet hub (reprint_slip)"},
  };
  for (const auto& c : refused) {
    const HubReplyText reply = outlet.send(*c.token, "reprint_slip", c.arguments);
    EXPECT_EQ(reply.status, c.status) << c.arguments;
    EXPECT_EQ(reply.message(), c.message);
  }
  // A blank "to" does not send the slip elsewhere: it comes out on Grill.
  const HubReplyText reprinted =
      outlet.send(till, "reprint_slip", fmt::format(R"({{"kot":"k1","printer_key":"{}","to":" "}})", key));
  ASSERT_EQ(reprinted.status, 200) << reprinted.body;
  EXPECT_EQ(reprinted.body, "[]");
  EXPECT_EQ(outlet.grill.jobs_once(1).size(), 1u);
  // The slip has left the queue, so a second reprint finds nothing to print and is still answered
  // with 200.
  EXPECT_EQ(outlet.send(till, "reprint_slip", fmt::format(R"({{"kot":"k1","printer_key":"{}"}})", key)).body, "[]");
  EXPECT_EQ(outlet.grill.jobs().size(), 1u);

  // A device that is not confirmed yet may read the printers, as part of setting itself up.
  const HubReplyText settings = outlet.send(unconfirmed, "printer_settings");
  ASSERT_EQ(settings.status, 200) << settings.body;
  ASSERT_EQ(settings.json().items().size(), 2u);
  EXPECT_EQ(settings.json().items()[1].member_or_null("name").as_string(), "Front");
}

TEST_F(HubPrinting, ABillPrintsOnTheHubsBillPrinterUnlessBillsAreOff) {
  printers(outlet.grill.port());
  outlet.hub.on_database([](pos::Connection& db) { put_item(db, "BURGER"); });
  create_order();
  const std::string request = R"({"request":{"orderLocalId":"o1","split":{"mode":"none"}}})";
  EXPECT_EQ(outlet.send(waiter, "print_bill", "{}").message(), "request is required");
  // Only the start of the message is compared; what follows it is not part of this check.
  EXPECT_TRUE(outlet.send(waiter, "print_bill", R"({"request":5})")
                  .message()
                  .starts_with("bad bill request: invalid type: integer `5`, expected struct BillRequest"));

  const HubReplyText printed = outlet.send(waiter, "print_bill", request);
  ASSERT_EQ(printed.status, 200) << printed.body;
  // Front is chosen because it is marked for receipts. At the end of the test the kitchen printer
  // must have received no job.
  EXPECT_EQ(printed.body, R"({"ok":true,"printer":"Front","problem":null})");
  EXPECT_EQ(front.jobs_once(1).size(), 1u);

  // A bill that is switched off is answered with 200 and a problem text, not with an error status.
  print_options(R"({"billMode":"never"})");
  EXPECT_EQ(outlet.send(till, "print_bill", request).body,
            R"x({"ok":false,"printer":null,"problem":"Bills are not printed on this device (Settings, Printers)"})x");
  // Bills are switched on again, so that the next failure comes from the missing printer and not
  // from the option.
  print_options(R"({"billMode":"always"})");
  printers(outlet.grill.port(), false);
  EXPECT_EQ(outlet.send(till, "print_bill", request).body,
            R"({"ok":false,"printer":null,"problem":"No bill printer is set up on this device"})");
  EXPECT_EQ(outlet.send(till, "print_bill", R"({"request":{"orderLocalId":"o9","split":{"mode":"none"}}})").status,
            404);
  // Of all the requests above, one bill reached paper.
  EXPECT_EQ(front.jobs().size(), 1u);
  EXPECT_EQ(outlet.grill.jobs().size(), 0u);
}

// Order R1 (#12) and call T7 (#3) from the feed, Mona a cashier.
class HubQr : public HubOrders {
 protected:
  // Stores a profile with QR ordering enabled and accepting, an order and a waiter call that are
  // still pending, and one cashier who may decide them.
  HubQr() {
    outlet.hub.on_database([](pos::Connection& db) {
      cache_outlet_profile(db, outlet_profile_json("Main Street POS", 2,
                                                   R"("restaurant":{"enabled":true,"schema_version":14,)"
                                                   R"("qr":{"enabled":true,"accepting":true,"watch_key":"w-1"}})"));
      for (const char* record : {R"({"name":"R1","kind":"order","status":"pending","request_no":12})",
                                 R"({"name":"T7","kind":"waiter","status":"pending","request_no":3})"}) {
        // The value must be true, which tells that the record was taken into the store.
        ASSERT_TRUE(store_qr_record(db, pos::testing::json(record), kNow).value());
      }
      add_cashier(db, "mona", R"(["Cashier"])");
    });
  }
};

TEST_F(HubQr, TheDeciderIsACashierAndTheDeviceIsLogged) {
  std::string edits;
  // 201 edits, one over the limit. They repeat the same line, since their number is what is
  // tested.
  for (int i = 0; i < 201; ++i) edits += std::string(i == 0 ? "" : ",") + R"({"lineNo":1,"qty":"1"})";
  // A named user is checked before the rest is read: the stranger is refused even with an input of
  // the wrong type. A blank user counts as none given, so the next complaint is about the missing
  // request.
  const struct {
    std::string command;
    std::string arguments;
    int status;
    std::string message;
  } refused[] = {
      // Refused before the request is read.
      {"qr_done", R"({"user":"stranger"})", 403, "Not a staff member of this outlet"},
      {"qr_approve", R"({"user":" stranger ","input":5})", 403, "Not a staff member of this outlet"},
      {"qr_done", R"({"user":"  "})", 417, "request is required"},
      {"qr_reject", R"({"reason":"sold out"})", 417, "request is required"},
      {"qr_done", R"({"request":"R1"})", 409, "Conflict: R1 is an order: approve or reject it"},
      {"qr_approve", R"({"input":5})", 417, "bad approval: invalid type: integer `5`, expected struct QrApproveInput"},
      {"qr_approve", R"({"request":"R1","lines":[)" + edits + "]}", 417, "A QR approval changes at most 200 lines"},
  };
  for (const auto& c : refused) {
    const HubReplyText reply = outlet.send(till, c.command, c.arguments);
    EXPECT_EQ(reply.status, c.status) << c.command << " " << c.arguments;
    EXPECT_TRUE(reply.message().starts_with(c.message)) << reply.message();
  }
  // Both records are still listed after the refusals.
  EXPECT_EQ(outlet.send(waiter, "qr_list").json().items().size(), 2u);

  const HubReplyText rejected =
      outlet.send(waiter, "qr_reject", R"({"request":"R1","reason":"kitchen closed","user":"mona"})");
  ASSERT_EQ(rejected.status, 200) << rejected.body;
  EXPECT_EQ(rejected.json().member_or_null("status").as_string(), "rejected");
  // Kept in a variable because `decided` is an iterator into it.
  const std::vector<std::string> logged = quiet.lines();
  const auto decided = std::ranges::find_if(
      logged, [](const std::string& line) { return line.starts_with("info QR request decided for a paired device"); });
  // Must be an ASSERT: the lines after it read through the iterator, which is not allowed at the
  // end of the list.
  ASSERT_NE(decided, logged.end());
  EXPECT_NE(decided->find("request=R1"), std::string::npos) << *decided;
  EXPECT_NE(decided->find("user=mona"), std::string::npos) << *decided;
  EXPECT_NE(decided->find("device=dev-waiter"), std::string::npos) << *decided;
  EXPECT_NE(decided->find("Anna's phone"), std::string::npos) << *decided;

  // The approval under "input" or at the top level reaches the same request.
  for (const char* approval : {R"({"input":{"request":"R1"},"user":"mona"})", R"({"request":"R1","user":"mona"})"}) {
    const HubReplyText reply = outlet.send(till, "qr_approve", approval);
    EXPECT_EQ(reply.status, 409) << approval;
    EXPECT_EQ(reply.message(), "Conflict: QR order #12 is already rejected by mona") << approval;
  }
  // A waiter call, unlike an order, can be marked as done, and no user has to be named for it.
  const HubReplyText done = outlet.send(till, "qr_done", R"({"request":"T7"})");
  ASSERT_EQ(done.status, 200) << done.body;
  EXPECT_EQ(done.json().member_or_null("status").as_string(), "done");
}

// The hub's own link to the back office: a site on 127.0.0.1.
class HubBackOffice : public HubOrders {
 protected:
  // Called by the tests and not by the fixture, so that a test can first look at the hub without a
  // connection. The further prefix lets the connector call the restaurant's own methods, and the
  // certificate file makes it accept the test site.
  void link() {
    pos::MethodPrefixes prefixes;
    prefixes.further = {"tovira_restaurant."};
    const pos::ErpConnector connector(prefixes, pos::TlsConfig{.ca_file = certificate.cert_file});
    auto client = connector.connect(site.base_url(), "hub-key", "hub-secret");
    ASSERT_TRUE(client);
    outlet.hub.app().set_erp_link(std::move(*client));
  }
  // Returns the recorded requests whose path ends with the method. An empty result proves that the
  // hub refused a command by itself.
  std::vector<pos::testing::RecordedRequest> asked(std::string_view method) {
    std::vector<pos::testing::RecordedRequest> out;
    for (const auto& request : site.requests()) {
      if (request.path.ends_with(method)) out.push_back(request);
    }
    return out;
  }

  // The order of these three matters: the certificate is written into the directory, and the site
  // starts with the certificate.
  pos::testing::TempDir keys;
  pos::testing::TestCertificate certificate = pos::testing::TestCertificate::make(keys.path(), "site");
  pos::testing::TestHttpsServer site{certificate};
};

TEST_F(HubBackOffice, AnInvoiceOfAtMost140CharactersIsAskedWithTheTillsDeviceId) {
  site.on("/api/method/tovira_pos_api.api.credit.get_invoice_outstanding",
          pos::testing::ScriptedReply::json(200, R"({"message":{"outstanding":"12.50","settlements":[]}})"));
  const std::string at_most(140, 'S');
  // The invoice is valid here, so the reply is about the connection alone.
  EXPECT_EQ(outlet.send(till, "credit_invoice_outstanding", fmt::format(R"({{"invoice":"{}"}})", at_most)).message(),
            "The outlet hub is not connected to ERPNext");
  link();
  // A missing, a blank and a too long invoice get the same answer. The last has 141 characters,
  // one over the limit.
  for (const std::string& arguments : {std::string("{}"), std::string(R"({"invoice":"   "})"),
                                       fmt::format(R"({{"invoice":"{}"}})", std::string(141, 'S'))}) {
    const HubReplyText reply = outlet.send(till, "credit_invoice_outstanding", arguments);
    EXPECT_EQ(reply.status, 417);
    EXPECT_EQ(reply.message(), "invoice is required");
  }
  EXPECT_TRUE(asked("get_invoice_outstanding").empty());
  // With its two spaces the text has 142 characters and is accepted, so it is trimmed before it is
  // measured.
  const HubReplyText reply =
      outlet.send(till, "credit_invoice_outstanding", fmt::format(R"({{"invoice":" {} "}})", at_most));
  ASSERT_EQ(reply.status, 200) << reply.body;
  // The site wraps its answer in "message"; the hub hands on what is inside.
  EXPECT_EQ(reply.body, R"({"outstanding":"12.50","settlements":[]})");
  const auto sent = asked("get_invoice_outstanding");
  ASSERT_EQ(sent.size(), 1u);
  // The till did not send a device id. The hub adds the one that belongs to the token.
  EXPECT_EQ(sent[0].body, fmt::format(R"({{"device_id":"dev-till","invoice":"{}"}})", at_most));
}

TEST_F(HubBackOffice, ABillPhotoIsTakenOnlyFromTheTillThatSentTheExpense) {
  site.on("/api/method/tovira_restaurant.api.expenses.attach_photo",
          pos::testing::ScriptedReply::json(200, R"({"message":{"attached":true}})"));
  link();
  outlet.hub.on_database([](pos::Connection& db) {
    // Two recorded expenses, one from this till and one from another device. The hub finds out
    // whose expense it is from these events.
    for (const auto& [id, local_id, device] :
         {std::tuple{"x1", "exp-1", "dev-till"}, std::tuple{"x2", "exp-2", "dev-other"}}) {
      pos::testing::seed_event(
          db, {.event_id = id, .aggregate_type = "POS Expense", .local_id = local_id, .origin_device_id = device});
    }
  });
  std::string jpeg(64, 'j');
  jpeg[0] = static_cast<char>(0xFF);
  jpeg[1] = static_cast<char>(0xD8);
  jpeg[2] = static_cast<char>(0xFF);
  const std::string photo = pos::encode_base64({reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size()});
  const auto send = [&](std::string_view local_id, std::string_view picture) {
    return outlet.send(till, "expense_photo",
                       fmt::format(R"({{"local_id":"{}","photo":"{}","sha256":"abc"}})", local_id, picture));
  };

  // The picture is valid, so the refusal is about the owner of the expense alone.
  const HubReplyText other = send("exp-2", photo);
  EXPECT_EQ(other.status, 403);
  EXPECT_EQ(other.message(), "This till did not record that expense");
  EXPECT_TRUE(std::ranges::any_of(quiet.lines(), [](const std::string& line) {
    return line.starts_with("warning bill photo refused: not this till's expense") &&
           line.find("expense=exp-2") != std::string::npos && line.find("by=dev-till") != std::string::npos;
  }));
  EXPECT_EQ(outlet.send(till, "expense_photo", R"({"local_id":"exp-1","photo":" "})").message(), "photo is required");
  // The expense is the till's own this time, and the text is rejected for its decoded bytes, which
  // do not begin like a JPEG.
  EXPECT_EQ(send("exp-1", "bm90IGEgcGljdHVyZQ==").message(), "The bill photo must be a JPEG picture");
  EXPECT_TRUE(asked("attach_photo").empty());

  const HubReplyText sent = send("exp-1", photo);
  ASSERT_EQ(sent.status, 200) << sent.body;
  EXPECT_EQ(sent.body, R"({"attached":true})");
  const auto calls = asked("attach_photo");
  ASSERT_EQ(calls.size(), 1u);
  // The picture and the digest go on as the till sent them, again with the device id added by the
  // hub.
  EXPECT_EQ(calls[0].body,
            fmt::format(R"({{"device_id":"dev-till","local_id":"exp-1","photo":"{}","sha256":"abc"}})", photo));
}

}  // namespace
}  // namespace restaurant::testing
