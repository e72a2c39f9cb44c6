// Bills and fires of a terminal's orders through the branch master H, each
// till a process started without its window on folders of its own, the
// kitchen and bill printers TCP listeners of the test.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/loopback_printer.hpp"
#include "pos-core/tests/support/profile_text.hpp"
#include "restaurant-core/src/records/printing/printer_checks.hpp"
#include "restaurant-core/src/records/printing/printer_config.hpp"
#include "restaurant-pos/tests/support/rig_outlet.hpp"

namespace tovira::testing {
namespace {

using pos::testing::PrinterOnLoopback;

// Tea at 10.00 and a burger at 12.75; the service charge item.
constexpr std::string_view kCatalogueSql =
    "INSERT INTO uom (name, must_be_whole_number, updated_at) VALUES ('Nos', 0, 'x');"
    "INSERT INTO item (item_code, item_name, stock_uom, is_stock_item, item_tax_template, updated_at) "
    "VALUES ('TEA', 'Tea', 'Nos', 0, NULL, 'x'), ('BURGER', 'Burger', 'Nos', 0, NULL, 'x'), "
    "('SC', 'Service', 'Nos', 0, NULL, 'x');"
    "INSERT INTO item_price (name, item_code, uom, price_list_rate_minor, disabled, updated_at) "
    "VALUES ('P-TEA', 'TEA', NULL, 1000, 0, 'x'), ('P-BURGER', 'BURGER', NULL, 1275, 0, 'x');";

// The outlet's profile at two decimals, a 10 % service charge, kitchen
// printing on and the walk-in customer set.
std::string outlet_bootstrap() {
  std::string bootstrap = pos::testing::profile_text(
      R"("restaurant":{"enabled":true,"schema_version":14,"service_charge":{"percent":"10","item":"SC","dine_in_only":false}})");
  const std::string_view precision = R"("currency_precision":3)";
  bootstrap.replace(bootstrap.find(precision), precision.size(),
                    R"("currency_precision":2,"disable_rounded_total":1,"customer":"Walk-in Customer")");
  return bootstrap;
}

restaurant::PrinterConfig printer_on(std::string name, std::uint16_t port, bool bills) {
  restaurant::PrinterConfig printer;
  printer.name = std::move(name);
  printer.host = "127.0.0.1";
  printer.port = port;
  printer.profile = restaurant::printer_profile_80mm();
  printer.receipt = bills;
  return printer;
}

// The kitchen station that makes burgers, its printer "Grill" at
// `grill_port` and, when given, "Front" for bills at `front_port`.
std::string printers_sql(std::uint16_t grill_port, std::optional<std::uint16_t> front_port = std::nullopt) {
  std::vector<restaurant::PrinterConfig> printers = {printer_on("Grill", grill_port, false)};
  if (front_port) printers.push_back(printer_on("Front", *front_port, true));
  return fmt::format(
      "INSERT INTO rest_master (entity, name, record_json, sort_order, updated_at) VALUES "
      R"(('kitchen_station', 'kitchen', '{{"name":"kitchen","items":["BURGER"]}}', 0, 'x'), )"
      R"(('kitchen_printer', 'kp1', '{{"id":"kp1","printer_name":"Grill","items":["BURGER"],"active":1}}', 0, 'x');)"
      "INSERT OR REPLACE INTO rest_meta (key, value) VALUES ('printers', '{}');",
      restaurant::printer_configs_json(printers));
}

// H with the catalogue and `more`, and T1 paired as a till with the
// catalogue and `t1_more`, both managers signed in.
struct RigTills {
  explicit RigTills(RigOutlet& outlet, const std::string& hub_more = "", const std::string& t1_more = "")
      : hub(outlet.till("hub")), t1(outlet.till("t1")) {
    enable_rig_hub(hub, outlet);
    write_while_stopped(hub, std::string(kCatalogueSql) + hub_more);
    sign_in_rig_manager(hub);
    pair_and_confirm_on(hub, t1, "Till 1", "restaurant_pos");
    write_while_stopped(t1, manager_row_sql({}) + std::string(kCatalogueSql) + t1_more);
    sign_in_rig_manager(t1);
  }
  HeadlessTill hub;
  HeadlessTill t1;
};

void create_order(HeadlessTill& till, std::string_view local_id, std::string_view items) {
  const Outcome created = till.call(
      "order_create",
      fmt::format(R"({{"payload":{{"local_id":"{}","order_type":"takeaway","items":[{}]}}}})", local_id, items));
  ASSERT_FALSE(created.failed) << created.json;
}

pos::JsonValue quote(HeadlessTill& till, std::string_view request) {
  return till.value_of("quote_bill", fmt::format(R"({{"request":{}}})", request));
}

// What python3's decimal module makes of `script` (printed lines).
std::string python_decimal(std::string_view script) {
  return run_program({"python3", "-c", fmt::format("from decimal import *\n{}", script)});
}

TEST(HubBillsRig, ATerminalsBillFiguresComeFromTheHubAndStayWhenItIsLost) {
  RigOutlet outlet;
  outlet.office.set_bootstrap(outlet_bootstrap());
  RigTills tills(outlet);
  HeadlessTill& t1 = tills.t1;
  create_order(t1, "o1", R"({"line_id":"l1","item_code":"TEA","qty":"1","rate":"10.00"})");
  create_order(t1, "o2", R"({"line_id":"l1","item_code":"BURGER","qty":"2","rate":"12.75"})");
  ASSERT_EQ(tills.hub.query("SELECT local_id FROM rest_order ORDER BY local_id"), "o1\no2\n");

  // The base share rounded down, the last part taking what is left; the
  // service charge rounded half to even.
  const std::string expected = python_decimal(
      "cent = Decimal('0.01')\n"
      "base = (Decimal('10.00') / 3).quantize(cent, rounding=ROUND_DOWN)\n"
      "print(base, base, Decimal('10.00') - 2 * base)\n"
      "print((Decimal('25.50') * Decimal('10') / 100).quantize(cent, rounding=ROUND_HALF_EVEN))\n");
  ASSERT_EQ(expected, "3.33 3.33 3.34\n2.55\n");
  const auto figures = [&] {
    const pos::JsonValue equal = quote(t1, R"({"orderLocalId":"o1","split":{"mode":"equal","parts":3}})");
    std::string shares;
    for (const pos::JsonValue& amount : equal.member_or_null("equalAmounts").items()) {
      shares += (shares.empty() ? "" : " ") + amount.as_string();
    }
    const pos::JsonValue charged = quote(t1, R"({"orderLocalId":"o2","split":{"mode":"none"},"serviceCharge":true})");
    const pos::JsonValue& part = charged.member_or_null("parts").items().at(0).member_or_null("quote");
    return fmt::format("{}\n{}\n", shares, text_of(part.member_or_null("serviceCharge"), "amount"));
  };
  EXPECT_EQ(figures(), expected);

  // The hub's record of o1 holds two House Account customers: the terminal
  // takes it and refuses the bill.
  write_while_stopped(
      tills.hub,
      R"(INSERT INTO rest_bill (order_local_id, request_json, paid_json, paid_amount, payments_json, updated_at) )"
      R"(VALUES ('o1', '{"orderLocalId":"o1","split":{"mode":"equal","parts":3}}', '{}', '0', )"
      R"('[{"on_account":"3.33","customer_local_id":"c1"},{"on_account":"3.33","customer_local_id":"c2"}]', 'x');)");
  sign_in_rig_manager(tills.hub);
  const Outcome two = t1.call("quote_bill", R"({"request":{"orderLocalId":"o1","split":{"mode":"equal","parts":3}}})");
  EXPECT_TRUE(two.failed);
  EXPECT_NE(two.json.find("An equal split is one bill: it goes on one customer's House Account only"),
            std::string::npos)
      << two.json;

  // H lost: T1 quotes o2 from the copy it kept, to the same figures.
  tills.hub.kill_hard();
  const pos::JsonValue alone = quote(t1, R"({"orderLocalId":"o2","split":{"mode":"none"},"serviceCharge":true})");
  const pos::JsonValue& part = alone.member_or_null("parts").items().at(0).member_or_null("quote");
  EXPECT_EQ(text_of(part.member_or_null("serviceCharge"), "amount"), "2.55");
  EXPECT_EQ(text_of(part, "payable"), "28.05");
}

constexpr std::string_view kBurgerAndTea =
    R"({"line_id":"b","item_code":"BURGER","qty":"1","rate":"12.75","station":"kitchen"},)"
    R"({"line_id":"t","item_code":"TEA","qty":"1","rate":"10.00"})";

std::string fire_of(std::string_view local_id) { return fmt::format(R"({{"payload":{{"local_id":"{}"}}}})", local_id); }

// The printers "Grill" at `grill_port` and "Front" for bills, as the
// hub's settings command takes them.
std::string printer_settings(std::uint16_t grill_port, std::uint16_t front_port) {
  return fmt::format(R"({{"printers":{}}})",
                     restaurant::printer_configs_json(
                         std::vector{printer_on("Grill", grill_port, false), printer_on("Front", front_port, true)}));
}

// The first printed result of a fire's answer.
pos::JsonValue first_printed(const pos::JsonValue& fired) { return fired.member_or_null("printed").items().at(0); }

TEST(HubBillsRig, FiresAndPrintsThroughTheHubReachItsPrintersOnceAndATillFiresAloneWhenItIsLost) {
  RigOutlet outlet;
  outlet.office.set_bootstrap(outlet_bootstrap());
  PrinterOnLoopback hub_grill;
  PrinterOnLoopback front;
  PrinterOnLoopback till_grill;
  RigTills tills(outlet, printers_sql(hub_grill.port(), front.port()), printers_sql(till_grill.port()));
  HeadlessTill& hub = tills.hub;
  HeadlessTill& t1 = tills.t1;

  // A fire through the hub prints once, on the hub's printer.
  create_order(t1, "o3", kBurgerAndTea);
  const pos::JsonValue fired = t1.value_of("order_fire", fire_of("o3"));
  EXPECT_TRUE(flag_of(first_printed(fired), "ok")) << pos::write_json(fired);
  EXPECT_EQ(text_of(first_printed(fired), "printer"), "Grill");
  EXPECT_EQ(hub_grill.settled_jobs().size(), 1u);
  EXPECT_TRUE(till_grill.settled_jobs().empty());

  // A waiter phone's bill prints on the hub's bill printer, unless the hub
  // prints no bills; it reprints no kitchen slip.
  HeadlessTill waiter(outlet.till("waiter"));
  pair_and_confirm_on(hub, waiter, "Anna's phone", "waiter");
  const RigHubShown shown = rig_hub_shown(hub);
  const std::string bill = R"({"request":{"orderLocalId":"o3","split":{"mode":"none"}}})";
  const RigHubReply printed = call_hub_as(waiter, shown, "print_bill", bill);
  EXPECT_EQ(printed.status, 200);
  EXPECT_EQ(printed.body, R"({"ok":true,"printer":"Front","problem":null})");
  EXPECT_EQ(front.jobs_once(1).size(), 1u);
  // A till's own call of the hub's command prints there as well.
  EXPECT_EQ(call_hub_as(t1, shown, "print_bill", bill).body, R"({"ok":true,"printer":"Front","problem":null})");
  EXPECT_EQ(front.jobs_once(2).size(), 2u);
  ASSERT_FALSE(hub.call("save_print_options", R"({"options":{"billMode":"never"}})").failed);
  EXPECT_EQ(call_hub_as(waiter, shown, "print_bill", bill).body,
            R"x({"ok":false,"printer":null,"problem":"Bills are not printed on this device (Settings, Printers)"})x");
  const RigHubReply reprint = call_hub_as(waiter, shown, "reprint_slip", R"({"kot":"k1"})");
  EXPECT_EQ(reprint.status, 403) << reprint.body;
  EXPECT_NE(reprint.body.find("A waiter phone cannot do this on the outlet hub (reprint_slip)"), std::string::npos)
      << reprint.body;
  EXPECT_EQ(front.settled_jobs().size(), 2u);

  // The hub's kitchen printer away: the ticket waits in the hub's queue,
  // which the till lists; once the printer is back, the till's reprint
  // prints it once.
  ASSERT_FALSE(hub.call("save_printer_settings", printer_settings(1, front.port())).failed);
  create_order(t1, "o4", kBurgerAndTea);
  EXPECT_FALSE(flag_of(first_printed(t1.value_of("order_fire", fire_of("o4"))), "ok"));
  const pos::JsonValue queue = t1.value_of("kitchen_queue");
  EXPECT_EQ(text_of(queue, "hub"), "answered");
  ASSERT_EQ(queue.member_or_null("jobs").items().size(), 1u) << pos::write_json(queue);
  const pos::JsonValue& job = queue.member_or_null("jobs").items()[0];
  EXPECT_EQ(text_of(job, "orderLocalId"), "o4");
  EXPECT_TRUE(flag_of(job, "onHub"));
  ASSERT_FALSE(hub.call("save_printer_settings", printer_settings(hub_grill.port(), front.port())).failed);
  pos::JsonValue which = pos::JsonValue::object();
  which.set("kot", text_of(job, "kotLocalId"));
  which.set("kind", "ticket");
  which.set("printerKey", text_of(job, "printerKey"));
  for (int reprints = 0; reprints < 2; ++reprints) {
    const Outcome again = t1.call("reprint_kot_slip", pos::write_json(which));
    EXPECT_FALSE(again.failed) << again.json;
  }
  EXPECT_EQ(hub_grill.settled_jobs().size(), 2u);
  EXPECT_TRUE(t1.value_of("kitchen_queue").member_or_null("jobs").items().empty());

  // H lost: T1 takes and fires o5 itself, on its own printer; when H is
  // back the order reaches it and prints nothing there.
  hub.kill_hard();
  create_order(t1, "o5", kBurgerAndTea);
  const pos::JsonValue alone = t1.value_of("order_fire", fire_of("o5"));
  EXPECT_TRUE(flag_of(first_printed(alone), "ok")) << pos::write_json(alone);
  EXPECT_EQ(till_grill.settled_jobs().size(), 1u);
  hub.restart();
  sign_in_rig_manager(hub);
  EXPECT_TRUE(rig_eventually([&] {
    (void)t1.call("sync_now");
    return hub.query("SELECT COUNT(*) FROM rest_order WHERE local_id = 'o5' AND state_json LIKE '%\"sent\"%'") == "1\n";
  })) << t1.query("SELECT operation, state FROM sync_outbox");
  EXPECT_EQ(hub_grill.settled_jobs().size(), 2u);
  EXPECT_EQ(till_grill.settled_jobs().size(), 1u);

  // An expense another device sent through the hub: its bill photo is not
  // T1's to send, and the hub says so in its log.
  write_while_stopped(
      hub,
      "INSERT INTO sync_outbox (event_id, aggregate_type, aggregate_local_id, operation, payload_json, payload_hash, "
      "sequence_no, label, state, attempt_count, origin_device_id, created_at, updated_at) VALUES ('x-exp', "
      "'POS Expense', 'exp-2', 'submit', '{}', 'h', (SELECT COALESCE(MAX(sequence_no), 0) + 1 FROM sync_outbox), "
      "'Expense', 'done', 0, 'dev-other', 'x', 'x');");
  sign_in_rig_manager(hub);
  const RigHubReply photo =
      call_hub_as(t1, rig_hub_shown(hub), "expense_photo", R"({"local_id":"exp-2","photo":"/9j/","sha256":"abc"})");
  EXPECT_EQ(photo.status, 403) << photo.body;
  EXPECT_NE(photo.body.find("This till did not record that expense"), std::string::npos) << photo.body;
  EXPECT_NE(hub.log_text().find("bill photo refused: not this till's expense expense=exp-2"), std::string::npos);
}

}  // namespace
}  // namespace tovira::testing
