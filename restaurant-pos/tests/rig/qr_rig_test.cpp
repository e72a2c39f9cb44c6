// Guests' QR orders decided on the branch master H for its terminals, each
// till a process started without its window on folders of its own, the
// hub's kitchen printers TCP listeners of the test.

#include <array>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/loopback_printer.hpp"
#include "restaurant-core/src/records/printing/printer_checks.hpp"
#include "restaurant-core/src/records/printing/printer_config.hpp"
#include "restaurant-pos/tests/support/rig_live.hpp"
#include "restaurant-pos/tests/support/rig_outlet.hpp"

namespace tovira::testing {
namespace {

using pos::testing::PrinterOnLoopback;

restaurant::PrinterConfig kitchen_printer(std::string name, std::uint16_t port) {
  restaurant::PrinterConfig printer;
  printer.name = std::move(name);
  printer.host = "127.0.0.1";
  printer.port = port;
  printer.profile = restaurant::printer_profile_80mm();
  return printer;
}

// A burger beside the tea, the grill making burgers and the bar tea, each
// station printing on a listener of its own; tables T4 and T5.
std::string hub_kitchen_sql(std::uint16_t grill_port, std::uint16_t bar_port) {
  const std::vector<restaurant::PrinterConfig> printers = {kitchen_printer("Grill", grill_port),
                                                           kitchen_printer("Bar", bar_port)};
  return fmt::format(
      "INSERT INTO item (item_code, item_name, stock_uom, is_stock_item, item_tax_template, updated_at) "
      "VALUES ('BURGER', 'Burger', 'Nos', 0, NULL, 'x');"
      "INSERT INTO item_price (name, item_code, uom, price_list_rate_minor, disabled, updated_at) "
      "VALUES ('P-BURGER', 'BURGER', NULL, 12750, 0, 'x');"
      "INSERT INTO rest_master (entity, name, record_json, sort_order, updated_at) VALUES "
      R"(('kitchen_station', 'grill', '{{"name":"grill","items":["BURGER"]}}', 0, 'x'), )"
      R"(('kitchen_station', 'bar', '{{"name":"bar","items":["TEA"]}}', 1, 'x'), )"
      R"(('kitchen_printer', 'kp1', '{{"id":"kp1","printer_name":"Grill","items":["BURGER"],"active":1}}', 0, 'x'), )"
      R"(('kitchen_printer', 'kp2', '{{"id":"kp2","printer_name":"Bar","items":["TEA"],"active":1}}', 1, 'x'), )"
      R"(('restaurant_table', 'T4', '{{"name":"T4","seats":4}}', 0, 'x'), )"
      R"(('restaurant_table', 'T5', '{{"name":"T5","seats":4}}', 1, 'x');)"
      "INSERT OR REPLACE INTO rest_meta (key, value) VALUES ('printers', '{}');",
      restaurant::printer_configs_json(printers));
}

// Guest order `name` (#`number`) at `table`: two teas and a burger, first
// seen now.
std::string qr_order_sql(std::string_view name, int number, std::string_view table) {
  return fmt::format(
      "INSERT INTO rest_qr (name, kind, status, table_name, record_json, first_seen, updated_at) VALUES "
      R"(('{0}', 'order', 'pending', '{2}', '{{"name":"{0}","kind":"order","status":"pending","request_no":{1},)"
      R"("table":"{2}","lines":[)"
      R"({{"line_no":1,"item_code":"TEA","item_name":"Tea","qty":"2","rate":"10","amount":"20"}},)"
      R"({{"line_no":2,"item_code":"BURGER","item_name":"Burger","qty":"1","rate":"12.75","amount":"12.75"}}]}}', )"
      "strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now'));",
      name, number, table);
}

Outcome approve(HeadlessTill& till, std::string_view request) {
  return till.call("qr_approve", fmt::format(R"({{"input":{{"request":"{}","lines":null,"targetOrder":null,)"
                                             R"("covers":2}}}})",
                                             request));
}

std::size_t qr_events_sent(const pos::testing::FakeBackOffice& office) {
  std::size_t sent = 0;
  for (const auto& batch : office.batches()) {
    for (const auto& event : batch.events) sent += event.aggregate_type == "Tovira QR Request" ? 1 : 0;
  }
  return sent;
}

TEST(QrRig, ATerminalsApprovalIsDecidedOnceAtTheHubAndNeverAlone) {
  RigOutlet outlet;
  outlet.office.answer_type_with("Tovira QR Request", "qr", *pos::parse_json(R"({"status":"approved"})"));
  PrinterOnLoopback grill;
  PrinterOnLoopback bar;
  HeadlessTill hub(outlet.till("hub"));
  set_up_live_hub(
      outlet, hub, R"(,"qr":{"enabled":true,"accepting":true})",
      hub_kitchen_sql(grill.port(), bar.port()) + qr_order_sql("R1", 12, "T4") + qr_order_sql("R2", 13, "T5"));
  HeadlessTill t1(outlet.till("t1"));
  HeadlessTill t2(outlet.till("t2"));
  join_live_hub(hub, t1, "Till 1", "restaurant_pos");
  join_live_hub(hub, t2, "Till 2", "restaurant_pos");

  // T1's approval runs on the hub: one ticket per station there, the order
  // kept on T1, which hears of the change.
  const Outcome approved = approve(t1, "R1");
  ASSERT_FALSE(approved.failed) << approved.json;
  const pos::JsonValue result = *pos::parse_json(approved.json);
  EXPECT_EQ(text_of(result.member_or_null("order"), "local_id"), "qr-R1") << approved.json;
  EXPECT_EQ(text_of(result.member_or_null("request"), "status"), "approved");
  EXPECT_EQ(result.member_or_null("printed").items().size(), 2u) << approved.json;
  EXPECT_EQ(grill.settled_jobs().size(), 1u);
  EXPECT_EQ(bar.settled_jobs().size(), 1u);
  EXPECT_EQ(t1.query("SELECT COUNT(*) FROM rest_order WHERE local_id = 'qr-R1'"), "1\n");
  EXPECT_TRUE(t1.wait_for_event("qr://changed"));

  // The decision reaches the back office once, and its answer takes the
  // place of the hub's own.
  EXPECT_TRUE(rig_eventually([&] {
    (void)hub.call("sync_now");
    return hub.query("SELECT status || '|' || IFNULL(local_status, 'none') FROM rest_qr WHERE name = 'R1'") ==
           "approved|none\n";
  })) << hub.query("SELECT operation, state FROM sync_outbox");
  (void)hub.call("sync_now");
  EXPECT_EQ(qr_events_sent(outlet.office), 1u);

  // Two terminals approving one request at once: one order, one conflict.
  std::array<Outcome, 2> answers;
  {
    std::jthread first([&] { answers[0] = approve(t1, "R2"); });
    std::jthread second([&] { answers[1] = approve(t2, "R2"); });
  }
  EXPECT_NE(answers[0].failed, answers[1].failed) << answers[0].json << " | " << answers[1].json;
  const Outcome& refused = answers[0].failed ? answers[0] : answers[1];
  EXPECT_NE(refused.json.find("Conflict: QR order #13 is already approved by mona"), std::string::npos) << refused.json;
  EXPECT_EQ(hub.query("SELECT COUNT(*) FROM rest_order WHERE local_id = 'qr-R2'"), "1\n");
  EXPECT_EQ(grill.settled_jobs().size(), 2u);

  // The hub away: a terminal never decides alone.
  hub.kill_hard();
  const Outcome away = approve(t1, "R2");
  EXPECT_TRUE(away.failed);
  EXPECT_NE(away.json.find("QR orders are approved on the outlet hub, which cannot be reached now. Try again when it "
                           "is back"),
            std::string::npos)
      << away.json;
}

}  // namespace
}  // namespace tovira::testing
