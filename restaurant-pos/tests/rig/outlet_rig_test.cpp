// One outlet as separate processes on 127.0.0.1: the back office (a fake,
// in this process), the branch master H and its terminals, each a till
// started without its window on folders of its own.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/profile_text.hpp"
#include "restaurant-pos/tests/support/headless_till.hpp"
#include "restaurant-pos/tests/support/rig_outlet.hpp"

namespace tovira::testing {
namespace {

using namespace std::chrono_literals;

TEST(OutletRig, TheHubStartsOnLoopbackAndComesBackAfterAKill) {
  RigOutlet outlet;
  HeadlessTill hub(outlet.till("hub"));
  const pos::JsonValue enabled = enable_rig_hub(hub, outlet);
  const pos::JsonValue& service = enabled.member_or_null("service");
  const auto port = service.member_or_null("port").as_uint64().value_or(0);
  ASSERT_NE(port, 0u) << pos::write_json(enabled);
  EXPECT_EQ(pos::write_json(service.member_or_null("addresses")), fmt::format(R"(["127.0.0.1:{}"])", port));
  EXPECT_EQ(hub.query("SELECT role FROM device_profile"), "hub\n");

  hub.kill_hard();
  hub.restart();
  sign_in_rig_manager(hub);
  // The start task brings the service up again on its stored port.
  for (int tries = 0; tries < 50; ++tries) {
    const pos::JsonValue again = hub.value_of("outlet_hub");
    if (flag_of(again.member_or_null("service"), "listening")) {
      EXPECT_EQ(again.member_or_null("service").member_or_null("port").as_uint64(), port);
      const pos::JsonValue code = hub.value_of("device_pairing_code");
      EXPECT_EQ(text_of(code, "code").size(), 6u) << pos::write_json(code);
      return;
    }
    std::this_thread::sleep_for(100ms);
  }
  ADD_FAILURE() << "the hub did not listen again after its restart";
}

// The hub as its pairing screen shows it.
std::string pairing(const RigHubShown& hub, std::string_view code, std::string_view fingerprint,
                    std::string_view name) {
  pos::JsonValue args = pos::JsonValue::object();
  args.set("address", hub.address);
  args.set("code", code);
  args.set("fingerprint", fingerprint);
  args.set("deviceName", name);
  return pos::write_json(args);
}

Outcome refusal(std::string_view code, std::string_view message) {
  pos::JsonValue error = pos::JsonValue::object();
  error.set("code", code);
  error.set("message", message);
  return {true, pos::write_json(error)};
}

// Each paired device's terminal id by its name, as the hub lists them.
std::map<std::string, std::string> terminal_ids(HeadlessTill& hub) {
  std::map<std::string, std::string> ids;
  const pos::JsonValue devices = hub.value_of("paired_devices");
  for (const pos::JsonValue& device : devices.items()) {
    if (!flag_of(device, "revoked")) ids[text_of(device, "name")] = text_of(device, "terminalId");
  }
  return ids;
}

// The back office's manager, whose staff list reaches the terminals through
// the hub with the PINs sealed under the hub's key, and its empty catalogue
// and customer list.
void serve_manager(pos::testing::FakeBackOffice& office) {
  for (const char* entity : {"item", "item_price", "stock", "customer"}) office.add_changes(entity, {});
  office.add_changes("cashier",
                     {*pos::parse_json(fmt::format(R"({{"name":"mona","full_name":"Mona Manager","enabled":true,)"
                                                   R"("pin_hash":"{}","roles":["Restaurant Manager"]}})",
                                                   back_office_pin_hash("4321")))});
}

// Signs the manager in once the till can check the PIN: until it holds the
// manager sealed under the hub's key (its first pull through the hub, a
// repair) it asks for its cashiers again, and the next sync brings them.
void sign_in_once_synced(HeadlessTill& till) {
  EXPECT_TRUE(rig_eventually([&] {
    (void)till.call("sync_now");
    return !till.call("unlock", R"({"user":"mona","pin":"4321"})").failed;
  })) << till.query("SELECT user, pin_hash FROM cashier");
}

// Takeaway orders {prefix}{first}.. on the till, each one event in its outbox.
void take_orders(HeadlessTill& till, int first, int count, std::string_view prefix = "o") {
  for (int n = first; n < first + count; ++n) {
    const Outcome created = till.call(
        "order_create", fmt::format(R"({{"payload":{{"local_id":"{}{}","order_type":"takeaway"}}}})", prefix, n));
    ASSERT_FALSE(created.failed) << created.json;
  }
}

TEST(OutletRig, TillsPairLeaveComeBackFollowTheHubAndLogNoSecret) {
  RigOutlet outlet;
  outlet.office.set_bootstrap(pos::testing::profile_text(R"("restaurant":{"enabled":true})"));
  serve_manager(outlet.office);
  HeadlessTill hub(outlet.till("hub"));
  enable_rig_hub(hub, outlet);
  const RigHubShown shown = rig_hub_shown(hub);
  ASSERT_EQ(shown.fingerprint.size(), 64u);

  // 1. T1 pairs with a 16-digit prefix; T2 is refused T1's used code and a
  // wrong prefix, then pairs with a new code.
  HeadlessTill t1(outlet.till("t1"));
  HeadlessTill t2(outlet.till("t2"));
  const std::string first_code = text_of(hub.value_of("device_pairing_code"), "code");
  // The figure for the closing note: one pairing, from the till's command to
  // its answer.
  const auto pairing_started = std::chrono::steady_clock::now();
  const Outcome paired =
      t1.call("pair_with_hub", pairing(shown, first_code, shown.fingerprint.substr(0, 16), "Till 1"));
  const std::chrono::duration<double> pairing_took = std::chrono::steady_clock::now() - pairing_started;
  std::printf("[ measure  ] a till paired with the hub in %.3f s\n", pairing_took.count());
  ASSERT_FALSE(paired.failed) << paired.json;
  EXPECT_EQ(t1.query("SELECT role, hub_address, hub_fingerprint, device_short FROM device_profile"),
            fmt::format("terminal|{}|{}|D1\n", shown.address, shown.fingerprint));

  EXPECT_EQ(t2.call("pair_with_hub", pairing(shown, first_code, shown.fingerprint, "Till 2")),
            refusal("pairing_code", "The pairing code is wrong, expired or already used"));
  const std::string second_code = text_of(hub.value_of("device_pairing_code"), "code");
  std::string wrong = shown.fingerprint.substr(0, 16);
  wrong[0] = wrong[0] == '0' ? '1' : '0';
  EXPECT_EQ(t2.call("pair_with_hub", pairing(shown, second_code, wrong, "Till 2")),
            refusal("pairing_code",
                    "The branch master's certificate does not match the fingerprint entered. Compare it with the one "
                    "shown on the master."));
  const Outcome second = t2.call("pair_with_hub", pairing(shown, second_code, shown.fingerprint, "Till 2"));
  ASSERT_FALSE(second.failed) << second.json;
  EXPECT_EQ(t2.query("SELECT role, device_short FROM device_profile"), "terminal|D2\n");

  const auto ids = terminal_ids(hub);
  ASSERT_TRUE(ids.contains("Till 1") && ids.contains("Till 2"));
  for (const auto& [name, type] :
       {std::pair<std::string, std::string>{"Till 1", "restaurant_pos"}, {"Till 2", "waiter"}}) {
    pos::JsonValue args = pos::JsonValue::object();
    args.set("terminalId", ids.at(name));
    args.set("deviceType", type);
    const pos::JsonValue confirmed = hub.value_of("confirm_device", pos::write_json(args));
    EXPECT_EQ(text_of(confirmed, "deviceType"), type) << pos::write_json(confirmed);
  }

  // 4. H removes T2: its next call to H sets its revoked mark; a repair code
  // brings it back under its terminal id, to be confirmed again. Unpairing
  // it while H stands still ends standalone all the same.
  pos::JsonValue which = pos::JsonValue::object();
  which.set("terminalId", ids.at("Till 2"));
  ASSERT_FALSE(hub.call("revoke_device", pos::write_json(which)).failed);
  const auto marked = [&] { return t2.query("SELECT COUNT(*) FROM settings WHERE key = 'terminal_revoked'") == "1\n"; };
  ASSERT_TRUE(rig_eventually([&] {
    (void)t2.call("sync_now");
    return marked();
  })) << t2.log_text();
  const std::string repair_code = text_of(hub.value_of("device_repair_code", pos::write_json(which)), "code");
  pos::JsonValue repair = pos::JsonValue::object();
  repair.set("code", repair_code);
  const Outcome repaired = t2.call("repair_hub_link", pos::write_json(repair));
  ASSERT_FALSE(repaired.failed) << repaired.json;
  EXPECT_FALSE(marked());
  EXPECT_EQ(terminal_ids(hub).at("Till 2"), ids.at("Till 2"));
  const pos::JsonValue listed_again = hub.value_of("paired_devices");
  for (const pos::JsonValue& device : listed_again.items()) {
    if (text_of(device, "name") == "Till 2" && !flag_of(device, "revoked")) {
      EXPECT_TRUE(flag_of(device, "awaitingConfirmation")) << pos::write_json(device);
    }
  }
  pos::JsonValue confirm = pos::JsonValue::object();
  confirm.set("terminalId", ids.at("Till 2"));
  confirm.set("deviceType", "waiter");
  ASSERT_FALSE(hub.call("confirm_device", pos::write_json(confirm)).failed);
  sign_in_once_synced(t2);
  hub.pause();
  // Leaving ends a sync to the stopped hub that was under way rather than
  // waiting it out.
  const Outcome left = t2.call("unpair_from_hub");
  hub.resume();
  ASSERT_FALSE(left.failed) << left.json;
  EXPECT_EQ(t2.query("SELECT role FROM device_profile"), "standalone\n");
  EXPECT_NE(t2.log_text().find("the branch master did not answer the unpairing in time"), std::string::npos);

  // 5. H moves to another port, where T1's browser lists it: T1 follows,
  // its credential moving with it, and pushes there the order it took while
  // H was away. Its first order, made at H, tells it H confirmed it.
  sign_in_once_synced(t1);
  take_orders(t1, 0, 1, "m");
  const std::string old_url = fmt::format("https://{}", shown.address);
  const Outcome moved = hub.call("hub_enable", R"({"port":0})");
  ASSERT_FALSE(moved.failed) << moved.json;
  const RigHubShown now_at = rig_hub_shown(hub);
  ASSERT_NE(now_at.address, shown.address);
  take_orders(t1, 1, 1, "m");
  const std::string away = "SELECT event_id, state FROM sync_outbox WHERE aggregate_local_id = 'm1'";
  std::string taken_away = t1.query(away);
  ASSERT_TRUE(taken_away.ends_with("|pending\n")) << taken_away;
  taken_away.resize(taken_away.find('|'));
  pos::JsonValue listed = pos::JsonValue::object();
  listed.set("name", "Front Till");
  listed.set("address", now_at.address);
  listed.set("fingerprint", now_at.fingerprint);
  t1.list_hubs({listed});
  // Any rediscovery T1 tried before its browser listed the new port (while H
  // was stopped, or before the listing was written) holds the next one off for
  // two minutes; a fresh start has tried none.
  t1.restart();
  ASSERT_TRUE(rig_eventually([&] {
    (void)t1.call("sync_now");
    return t1.query("SELECT hub_address FROM device_profile") == now_at.address + "\n";
  })) << t1.query("SELECT hub_address FROM device_profile");
  EXPECT_EQ(t1.query("SELECT entity_id FROM audit_event WHERE event_type = 'hub_address_changed'"),
            now_at.address + "\n");
  pos::FileSecretStore store(t1.credentials());
  const auto old_entry = store.get_secret(old_url);
  const auto new_entry = store.get_secret(fmt::format("https://{}", now_at.address));
  ASSERT_TRUE(old_entry && new_entry);
  EXPECT_FALSE(old_entry->has_value());
  ASSERT_TRUE(new_entry->has_value());
  ASSERT_TRUE(rig_eventually([&] {
    (void)t1.call("sync_now");
    return t1.query(away) == taken_away + "|done\n";
  })) << t1.query(away);
  EXPECT_EQ(hub.query(fmt::format("SELECT COUNT(*) FROM branch_event WHERE event_id = '{}'", taken_away)), "1\n");

  // 6. No log folder holds a code, a terminal secret or an Authorization value.
  const std::string secret = (*new_entry)->substr((*new_entry)->find(':') + 1);
  for (HeadlessTill* till : {&hub, &t1, &t2}) {
    const std::string logs = till->log_text();
    EXPECT_FALSE(logs.empty());
    for (const std::string& kept : {first_code, second_code, repair_code, secret, std::string("token ")}) {
      EXPECT_EQ(logs.find(kept), std::string::npos) << kept << " in " << till->logs();
    }
  }
}

// Tea at 1.250 in the till's catalogue.
constexpr std::string_view kTeaSql =
    "INSERT INTO uom (name, must_be_whole_number, updated_at) VALUES ('Nos', 0, 'x');"
    "INSERT INTO item (item_code, item_name, stock_uom, is_stock_item, item_tax_template, updated_at) "
    "VALUES ('TEA', 'Tea', 'Nos', 0, NULL, 'x');"
    "INSERT INTO item_price (name, item_code, uom, price_list_rate_minor, disabled, updated_at) "
    "VALUES ('P-TEA', 'TEA', NULL, 1250, 0, 'x');";

// Takeaway bill b{n} of four teas, opened on the till.
void open_bill(HeadlessTill& till, int n) {
  const Outcome created =
      till.call("order_create", fmt::format(R"({{"payload":{{"local_id":"b{}","order_type":"takeaway","items":[)"
                                            R"({{"line_id":"l1","item_code":"TEA","qty":"4","rate":"1.250"}}]}}}})",
                                            n));
  ASSERT_FALSE(created.failed) << created.json;
}

// Bill b{n} settled in cash.
void settle_bill(HeadlessTill& till, int n) {
  const Outcome settled = till.call(
      "settle_bill", fmt::format(R"({{"input":{{"request":{{"orderLocalId":"b{}","split":{{"mode":"none"}}}},)"
                                 R"("partId":"all","payments":[{{"modeOfPayment":"Cash","amount":"5.000"}}],)"
                                 R"("tendered":null,"credit":null}}}})",
                                 n));
  ASSERT_FALSE(settled.failed) << settled.json;
}

// Takeaway bills b{first}.. of four teas each, settled in cash on the till.
void settle_bills(HeadlessTill& till, int first, int count) {
  for (int n = first; n < first + count; ++n) {
    open_bill(till, n);
    settle_bill(till, n);
  }
}

// How often the till's logs hold `text`.
int times_logged(const HeadlessTill& till, std::string_view text) {
  const std::string logs = till.log_text();
  int times = 0;
  for (auto at = logs.find(text); at != std::string::npos; at = logs.find(text, at + 1)) ++times;
  return times;
}

// Events in the till's outbox.
int outbox_rows(HeadlessTill& till) { return std::stoi(till.query("SELECT COUNT(*) FROM sync_outbox")); }

TEST(OutletRig, EveryOrderAndBillReachesTheBackOfficeOnceAcrossKillsOfTillAndHub) {
  RigOutlet outlet;
  // The outlet's walk-in customer takes the bills settled without one.
  std::string bootstrap = pos::testing::profile_text(R"("restaurant":{"enabled":true})");
  const std::string_view precision = R"("currency_precision":3)";
  bootstrap.insert(bootstrap.find(precision) + precision.size(), R"(,"customer":"Walk-in Customer")");
  outlet.office.set_bootstrap(bootstrap);
  serve_manager(outlet.office);
  HeadlessTill hub(outlet.till("hub"));
  enable_rig_hub(hub, outlet);
  HeadlessTill t1(outlet.till("t1"));
  pair_and_confirm_on(hub, t1, "Till 1", "restaurant_pos");
  // T2, the waiter, takes orders of its own.
  HeadlessTill t2(outlet.till("t2"));
  pair_and_confirm_on(hub, t2, "Till 2", "waiter");
  sign_in_once_synced(t1);
  write_while_stopped(t1, std::string(kTeaSql));
  sign_in_once_synced(t1);
  ASSERT_FALSE(t1.call("open_day", R"({"openingFloat":"50","approval":null})").failed);
  sign_in_once_synced(t2);
  constexpr int kWaiterOrders = 60;

  // The figure for the closing note: orders from the till through the hub
  // to the back office, per second, in one healthy run.
  constexpr int kMeasured = 200;
  take_orders(t1, 0, kMeasured);
  // Both syncs are woken as a busy outlet wakes them: each new order wakes the
  // till's, each taken batch the hub's.
  const auto wake_both = [&] {
    (void)t1.call("sync_now");
    (void)t2.call("sync_now");
    (void)hub.call("sync_now");
  };
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(rig_eventually([&] {
    wake_both();
    return outlet.office.kept().size() >= kMeasured;
  })) << outlet.office.kept().size();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  std::printf("[ measure  ] %d events terminal -> hub -> back office in %.3f s: %.0f events/s\n", kMeasured,
              took.count(), kMeasured / took.count());

  // More orders, several batches of them, and bills settled on T1.
  take_orders(t1, kMeasured, 150);
  settle_bills(t1, 0, 20);

  // T1 killed three times while its push to the hub holds a sale's row
  // leased. Each time a bill opened with H up is settled while H is down, so
  // its sale heads T1's outbox, an order taken after it waiting behind it. H
  // comes back on its port and stands still (SIGSTOP) before T1 may reach
  // it; a change to that order then first pushes what waits, and the push
  // holds the sale leased until T1 is killed. T1 starts again past the
  // leases it left, as H does past its own, and delivers what waits.
  const RigHubShown shown = rig_hub_shown(hub);
  const std::string listening = fmt::format("branch master listening port={}", shown.address.substr(10));
  const std::string certificate = hub.query("SELECT port || ' ' || fingerprint FROM hub_config");
  const auto hub_back_standing_still = [&](std::chrono::seconds ahead) {
    const int before = times_logged(hub, listening);
    hub.restart(ahead);
    const bool back = rig_eventually([&] { return times_logged(hub, listening) > before; });
    hub.pause();
    return back;
  };
  const std::string sale_leased =
      "SELECT COUNT(*) FROM sync_outbox WHERE state = 'leased' AND aggregate_type = 'Sales Invoice'";
  const std::string waiting = "SELECT COUNT(*) FROM sync_outbox WHERE state <> 'done'";
  std::chrono::seconds ahead{0};
  for (int kill = 1; kill <= 3; ++kill) {
    const int bill = 100 + kill;
    open_bill(t1, bill);
    hub.kill_hard();
    settle_bill(t1, bill);
    take_orders(t1, kill, 1, "q");
    ahead += std::chrono::seconds(121);
    t1.pause();
    ASSERT_TRUE(hub_back_standing_still(ahead)) << "not listening again at " << shown.address;
    t1.resume();
    t1.post(
        "order_update",
        fmt::format(R"({{"payload":{{"local_id":"q{}","ops":[{{"op":"header","order_type":"takeaway"}}]}}}})", kill));
    ASSERT_TRUE(rig_eventually([&] { return t1.query(sale_leased) == "1\n"; }, std::chrono::seconds(60)))
        << t1.query("SELECT sequence_no, aggregate_type, state FROM sync_outbox WHERE state <> 'done'");
    t1.kill_hard();
    hub.resume();
    t1.restart(ahead);
    ASSERT_TRUE(rig_eventually([&] {
      (void)t1.call("sync_now");
      return t1.query(waiting) == "0\n";
    })) << t1.query("SELECT sequence_no, aggregate_type, state FROM sync_outbox WHERE state <> 'done'");
    sign_in_once_synced(t1);
  }
  EXPECT_EQ(hub.query("SELECT port || ' ' || fingerprint FROM hub_config"), certificate);

  // The back office stalls H's next push to it, of T2's orders.
  outlet.office.queue_fault("sync.push_batch", pos::testing::BackOfficeFault::stall);
  const std::size_t batches = outlet.office.batches().size();
  take_orders(t2, 0, kWaiterOrders, "w");
  const int everyone = outbox_rows(t1) + outbox_rows(t2);

  // H killed while its push to the back office waits for an answer, then
  // started again on its port and certificate.
  ASSERT_TRUE(rig_eventually([&] {
    wake_both();
    return outlet.office.batches().size() > batches;
  }));
  hub.kill_hard();
  const int before = times_logged(hub, listening);
  hub.restart(ahead + std::chrono::seconds(121));
  EXPECT_EQ(hub.query("SELECT port || ' ' || fingerprint FROM hub_config"), certificate);
  ASSERT_TRUE(rig_eventually([&] {
    wake_both();
    return hub.query("SELECT COUNT(*) FROM branch_event") == fmt::format("{}\n", everyone);
  })) << hub.query("SELECT COUNT(*) FROM branch_event")
      << " of " << everyone;
  ASSERT_TRUE(rig_eventually([&] {
    wake_both();
    return outlet.office.kept().size() >= static_cast<std::size_t>(everyone);
  })) << outlet.office.kept().size();
  EXPECT_GT(times_logged(hub, listening), before) << "not listening again at " << shown.address;

  // Every event done on its till, once in H's branch events, kept once by
  // the back office with its till's hash, first sent in its till's order.
  EXPECT_EQ(hub.query("SELECT COUNT(*), COUNT(DISTINCT event_id) FROM branch_event"),
            fmt::format("{0}|{0}\n", everyone));
  const auto kept = outlet.office.kept();
  EXPECT_EQ(kept.size(), static_cast<std::size_t>(everyone));
  std::vector<std::string> first_sent;
  for (const auto& batch : outlet.office.batches()) {
    for (const auto& event : batch.events) {
      if (std::ranges::find(first_sent, event.event_id) == first_sent.end()) first_sent.push_back(event.event_id);
    }
  }
  // T1's events: its orders and its bills' orders and invoices (the changes
  // under way at its kills were never made); T2's: its orders.
  const std::string events = "SELECT aggregate_type, operation, COUNT(*) FROM sync_outbox GROUP BY 1, 2 ORDER BY 1";
  EXPECT_EQ(t1.query(events),
            fmt::format("Sales Invoice|submit|23\nTovira Order|create|{}\n", kMeasured + 150 + 20 + 3 + 3));
  EXPECT_EQ(t2.query(events), fmt::format("Tovira Order|create|{}\n", kWaiterOrders));
  for (HeadlessTill* till : {&t1, &t2}) {
    EXPECT_EQ(till->query("SELECT COUNT(*) FROM sync_outbox WHERE state <> 'done'"), "0\n") << till->logs();
    // Each document's events in the till's order: its order changes take
    // the live road to the hub, its sales the outbox, so only events of one
    // document keep their order between the two.
    std::map<std::string, std::vector<std::string>> till_order;
    std::istringstream rows(
        till->query("SELECT event_id || '|' || payload_hash || '|' || aggregate_type || ':' || "
                    "aggregate_local_id FROM sync_outbox ORDER BY sequence_no"));
    for (std::string row; std::getline(rows, row);) {
      const std::size_t hash_at = row.find('|') + 1;
      const std::size_t document_at = row.find('|', hash_at) + 1;
      const std::string id = row.substr(0, hash_at - 1);
      till_order[row.substr(document_at)].push_back(id);
      const auto found = kept.find(id);
      ASSERT_NE(found, kept.end()) << id;
      EXPECT_EQ(found->second.payload_hash, row.substr(hash_at, document_at - hash_at - 1)) << id;
    }
    for (const auto& [document, ids] : till_order) {
      std::vector<std::string> sent_of_document;
      std::ranges::copy_if(first_sent, std::back_inserter(sent_of_document),
                           [&](const std::string& id) { return std::ranges::find(ids, id) != ids.end(); });
      EXPECT_EQ(sent_of_document, ids) << document;
    }
  }
}

// The outlet's profile: a walk-in customer for bills settled without one,
// and the House Account switched on.
std::string credit_outlet_profile() {
  std::string bootstrap = pos::testing::profile_text(
      R"("restaurant":{"enabled":true},"credit":{"enabled":true,"new_customer_facility":true},)"
      R"("features":{"restaurant_credit":true,"credit_settle_invoices":true},)"
      R"("approvals":{"required":["return"],"approver_roles":["Restaurant Manager"]})");
  const std::string_view precision = R"("currency_precision":3)";
  bootstrap.insert(bootstrap.find(precision) + precision.size(), R"(,"customer":"Walk-in Customer")");
  return bootstrap;
}

// The back office's figure of what Rana Haddad (CUST-1) owes, of 100 allowed.
void set_rana_owes(pos::testing::FakeBackOffice& office, std::string_view outstanding) {
  office.set_credit_status(
      "CUST-1", *pos::parse_json(
                    fmt::format(R"({{"outstanding":"{}","credit_limit":"100","credit_enabled":true}})", outstanding)));
}

// The back office of an outlet with the House Account: its profile, its
// manager, and Rana Haddad (CUST-1), allowed 100.000 and owing nothing.
void serve_house_account(pos::testing::FakeBackOffice& office) {
  office.set_bootstrap(credit_outlet_profile());
  serve_manager(office);
  office.add_changes("customer", {*pos::parse_json(R"({"name":"CUST-1","customer_name":"Rana Haddad",)"
                                                   R"("credit_limit":"100","credit_enabled":true})")});
  set_rana_owes(office, "0");
}

// True once the till holds the back office's manager and credit customer,
// pulled through the hub.
bool has_staff_and_customer(HeadlessTill& till) {
  (void)till.call("sync_now");
  return till.query(
             "SELECT (SELECT COUNT(*) FROM cashier WHERE user = 'mona') || (SELECT COUNT(*) FROM customer "
             "WHERE erp_name = 'CUST-1')") == "11\n";
}

// Pairs each till with H as "Till 1", "Till 2".. and waits until each holds
// the manager and Rana.
void pair_for_credit(HeadlessTill& hub, std::initializer_list<HeadlessTill*> tills) {
  int n = 0;
  for (HeadlessTill* till : tills) pair_and_confirm_on(hub, *till, fmt::format("Till {}", ++n), "restaurant_pos");
  ASSERT_TRUE(rig_eventually([&] {
    (void)hub.call("sync_now");
    return std::ranges::all_of(tills, [](HeadlessTill* till) { return has_staff_and_customer(*till); });
  })) <<
      [&] {
        std::string held;
        for (HeadlessTill* till : tills) {
          held += till->query("SELECT user, pin_hash FROM cashier") + till->query("SELECT erp_name FROM customer");
        }
        return held;
      }();
}

// Rana's House Account as `till` shows it: "{outstanding} {available}".
std::string credit_left(HeadlessTill& till) {
  const pos::JsonValue account = till.value_of("credit_account", R"({"customerKey":"CUST-1","limit":null})");
  const pos::JsonValue& figures = account.member_or_null("credit");
  return fmt::format("{} {}", text_of(figures, "outstanding"), text_of(figures, "available"));
}

// Opens the day on `till` and settles an order of `qty` teas wholly on
// CUST-1's House Account.
void settle_teas_on_account(HeadlessTill& till, std::string_view qty, std::string_view amount) {
  ASSERT_FALSE(till.call("open_day", R"({"openingFloat":"50","approval":null})").failed);
  const Outcome created = till.call(
      "order_create", fmt::format(R"({{"payload":{{"local_id":"c1","order_type":"takeaway","customer":"CUST-1",)"
                                  R"("items":[{{"line_id":"l1","item_code":"TEA","qty":"{}","rate":"1.250"}}]}}}})",
                                  qty));
  ASSERT_FALSE(created.failed) << created.json;
  const Outcome settled =
      till.call("settle_bill", fmt::format(R"({{"input":{{"request":{{"orderLocalId":"c1","split":{{"mode":"none"}}}},)"
                                           R"("partId":"all","payments":[],"tendered":null,)"
                                           R"("credit":{{"customerKey":"CUST-1","amount":"{}"}}}}}})",
                                           amount));
  ASSERT_FALSE(settled.failed) << settled.json;
}

// 3. T1 returns a sale T2 made, read through H, and its House Account check
// counts what T2 put on the account that the back office does not know yet.
// H's database held by another process: H answers T1's requests busy as
// soon as its short wait for the database is over, so T1's order and its
// settle are made on T1's own road, queued, long before the lock goes; once
// it goes they reach H.
TEST(OutletRig, WhileAnotherProcessHoldsTheHubsDatabaseATillWorksOnItsOwnAndCatchesUpAfter) {
  RigOutlet outlet;
  std::string bootstrap = pos::testing::profile_text(R"("restaurant":{"enabled":true})");
  const std::string_view precision = R"("currency_precision":3)";
  bootstrap.insert(bootstrap.find(precision) + precision.size(), R"(,"customer":"Walk-in Customer")");
  outlet.office.set_bootstrap(bootstrap);
  serve_manager(outlet.office);
  HeadlessTill::Settings hub_settings = outlet.till("hub");
  hub_settings.hub_database_wait = 300ms;
  HeadlessTill hub(hub_settings);
  enable_rig_hub(hub, outlet);
  HeadlessTill t1(outlet.till("t1"));
  pair_and_confirm_on(hub, t1, "Till 1", "restaurant_pos");
  sign_in_once_synced(t1);
  write_while_stopped(t1, std::string(kTeaSql));
  sign_in_once_synced(t1);
  ASSERT_FALSE(t1.call("open_day", R"({"openingFloat":"50","approval":null})").failed);
  open_bill(t1, 0);
  settle_bill(t1, 0);

  {
    HeldDatabase held(hub.database());
    // Far less than the lock is held for: each answer comes from T1's road.
    constexpr auto kLimit = 15s;
    const Outcome created = t1.call("order_create",
                                    R"({"payload":{"local_id":"b1","order_type":"takeaway","items":[)"
                                    R"({"line_id":"l1","item_code":"TEA","qty":"4","rate":"1.250"}]}})",
                                    kLimit);
    ASSERT_FALSE(created.failed) << created.json;
    const Outcome settled =
        t1.call("settle_bill",
                R"({"input":{"request":{"orderLocalId":"b1","split":{"mode":"none"}},"partId":"all",)"
                R"("payments":[{"modeOfPayment":"Cash","amount":"5.000"}],"tendered":null,"credit":null}})",
                kLimit);
    ASSERT_FALSE(settled.failed) << settled.json;
    EXPECT_NE(t1.query("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_local_id = 'b1' AND state <> 'done'"), "0\n");
    EXPECT_EQ(hub.query("SELECT COUNT(*) FROM rest_order WHERE local_id = 'b1'"), "0\n");
  }

  EXPECT_TRUE(rig_eventually([&] {
    (void)t1.call("sync_now");
    return t1.query("SELECT COUNT(*) FROM sync_outbox WHERE state <> 'done'") == "0\n";
  })) << t1.query("SELECT aggregate_type, aggregate_local_id, state, last_error_text FROM sync_outbox");
  EXPECT_EQ(hub.query("SELECT COUNT(*) FROM rest_order WHERE local_id = 'b1'"), "1\n");
}

TEST(OutletRig, ATillReturnsASaleOfAnotherTillAndCountsItsUnsyncedCredit) {
  RigOutlet outlet;
  // The back office's staff and customers reach the terminals through the
  // hub, the PINs sealed under the hub's key.
  serve_house_account(outlet.office);
  outlet.office.set_open_invoices("CUST-1", *pos::parse_json(R"({"customer":"CUST-1","outstanding":"0",)"
                                                             R"("advance":"0","invoices":[]})"));
  HeadlessTill hub(outlet.till("hub"));
  enable_rig_hub(hub, outlet);
  HeadlessTill t1(outlet.till("t1"));
  HeadlessTill t2(outlet.till("t2"));
  ASSERT_NO_FATAL_FAILURE(pair_for_credit(hub, {&t1, &t2}));
  write_while_stopped(t2, std::string(kTeaSql));
  sign_in_once_synced(t1);
  sign_in_once_synced(t2);

  // T2 settles a bill of four teas on the customer's House Account; H keeps
  // it unsynced, its push to the back office stalled.
  outlet.office.queue_fault("sync.push_batch", pos::testing::BackOfficeFault::stall);
  ASSERT_NO_FATAL_FAILURE(settle_teas_on_account(t2, "4", "5.000"));
  std::string sale = t2.query("SELECT local_id FROM sales_invoice");
  sale.pop_back();
  ASSERT_TRUE(rig_eventually([&] {
    (void)t2.call("sync_now");
    return hub.query("SELECT COUNT(*) FROM branch_invoice WHERE sync_state <> 'synced'") == "1\n";
  })) << hub.query("SELECT local_id, sync_state FROM branch_invoice");

  // T1's House Account check counts what T2 put on the account: the back
  // office says nothing is owed of the 100 allowed.
  EXPECT_EQ(credit_left(t1), "0.000 95.000");
  EXPECT_EQ(t1.query("SELECT customer_key, unsynced_minor FROM branch_credit"), "CUST-1|5000\n");

  // T1 reads T2's sale through H: its reprint gets as far as the printer,
  // where a sale the branch does not have is not found.
  for (const auto& [id, answer] :
       {std::pair<std::string, std::string>{sale, R"("problem":"No bill printer is set up on this device")"},
        {"no-such-sale", R"({"code":"not_found","message":"Invoice not found"})"}}) {
    const Outcome reprint = t1.call("print_receipt", fmt::format(R"({{"invoiceLocalId":"{}"}})", id));
    EXPECT_NE(reprint.json.find(answer), std::string::npos) << id << ": " << reprint.json;
  }

  // T1 cancels T2's House Account bill, a return against the branch's copy
  // approved by the manager; the account is clear again.
  ASSERT_FALSE(t1.call("open_day", R"({"openingFloat":"50","approval":null})").failed);
  const Outcome approved = t1.call(
      "approve_credit", fmt::format(R"({{"action":"return","subject":"invoice {}","approver":"mona","pin":"4321",)"
                                    R"("customer":null,"existing":null}})",
                                    sale));
  ASSERT_FALSE(approved.failed) << approved.json;
  const pos::JsonValue cancelled = t1.value_of(
      "cancel_credit_bill", fmt::format(R"({{"input":{{"billKey":"local:{}","reason":"Wrong table","refundMode":null,)"
                                        R"("refundSettled":false,"approvals":[{}],"clientRef":"r1"}}}})",
                                        sale, approved.json));
  EXPECT_EQ(text_of(cancelled, "creditedToAccount"), "5.000") << pos::write_json(cancelled);
  EXPECT_EQ(t1.query("SELECT is_return, return_against_branch_id, customer, grand_total_minor FROM sales_invoice"),
            fmt::format("1|{}|CUST-1|-5000\n", sale));
  EXPECT_EQ(credit_left(t1), "0.000 100.000");
}

// T1 puts 60.000 of Rana's 100.000 on her account: T2 sees what is left
// before the back office has the sale and once it has booked it; T1's
// cancel asks the hub for what the back office says is settled.
TEST(OutletRig, CreditLeftIsOneFigureOnEveryTillAndACancelAsksTheHub) {
  RigOutlet outlet;
  serve_house_account(outlet.office);
  HeadlessTill hub(outlet.till("hub"));
  enable_rig_hub(hub, outlet);
  HeadlessTill t1(outlet.till("t1"));
  HeadlessTill t2(outlet.till("t2"));
  ASSERT_NO_FATAL_FAILURE(pair_for_credit(hub, {&t1, &t2}));
  write_while_stopped(t1, std::string(kTeaSql));
  sign_in_once_synced(t1);
  sign_in_once_synced(t2);

  // The hub's pushes fail until the test lets them through.
  for (int i = 0; i < 200; ++i)
    outlet.office.queue_fault("sync.push_batch", pos::testing::BackOfficeFault::server_error);
  ASSERT_NO_FATAL_FAILURE(settle_teas_on_account(t1, "48", "60.000"));
  ASSERT_TRUE(rig_eventually([&] {
    (void)t1.call("sync_now");
    return hub.query("SELECT COUNT(*) FROM branch_invoice WHERE sync_state <> 'synced'") == "1\n";
  })) << hub.query("SELECT local_id, sync_state FROM branch_invoice");

  EXPECT_EQ(credit_left(t2), "0.000 40.000");

  // Booked, the sale is in the back office's figure and no longer counted
  // beside it.
  set_rana_owes(outlet.office, "60");
  outlet.office.clear_faults();
  ASSERT_TRUE(rig_eventually([&] {
    (void)hub.call("sync_now");
    (void)t1.call("sync_now");
    return t1.query("SELECT COUNT(*) FROM sales_invoice WHERE erp_name IS NOT NULL") == "1\n";
  })) << hub.query("SELECT local_id, sync_state FROM branch_invoice");
  EXPECT_EQ(credit_left(t2), "60.000 40.000");

  // The cancel's quote asks the hub, which asks the back office for T1;
  // with the hub down nothing is known of the settled part.
  std::string invoice = t1.query("SELECT erp_name FROM sales_invoice");
  invoice.pop_back();
  std::string t1_device = t1.query("SELECT device_id FROM device_profile");
  t1_device.pop_back();
  outlet.office.set_invoice_outstanding(invoice, *pos::parse_json(R"({"outstanding":"40"})"));
  const std::string bill = fmt::format(R"({{"billKey":"{}"}})", invoice);
  const pos::JsonValue asked = t1.value_of("quote_credit_cancel", bill);
  EXPECT_EQ(text_of(asked, "settled"), "20.000") << pos::write_json(asked);
  std::vector<std::string> askers;
  for (const auto& call : outlet.office.calls()) {
    if (call.method == "credit.get_invoice_outstanding") askers.push_back(text_of(call.params, "device_id"));
  }
  EXPECT_EQ(askers, std::vector<std::string>{t1_device});
  hub.kill_hard();
  const pos::JsonValue alone = t1.value_of("quote_credit_cancel", bill);
  EXPECT_TRUE(alone.member_or_null("settled").is_null()) << pos::write_json(alone);
}

// T1 takes 5.000 from Rana on her account. The back office books it against
// her bill and says so in its answer to H; once H has that answer, T1's
// receipt carries the back office's allocation.
TEST(OutletRig, APaymentOnAccountTakenOnATerminalShowsTheBackOfficesAllocation) {
  RigOutlet outlet;
  serve_house_account(outlet.office);
  const pos::JsonValue booked =
      *pos::parse_json(R"({"allocations":[{"allocated":"5.000","invoice":"SINV-3"}],"name":"PE-0007",)"
                       R"("unallocated":"0.000"})");
  outlet.office.answer_type_with("Customer Payment", "payment", booked);
  HeadlessTill hub(outlet.till("hub"));
  enable_rig_hub(hub, outlet);
  HeadlessTill t1(outlet.till("t1"));
  ASSERT_NO_FATAL_FAILURE(pair_for_credit(hub, {&t1}));
  sign_in_once_synced(t1);
  ASSERT_FALSE(t1.call("open_day", R"({"openingFloat":"50","approval":null})").failed);

  // H's pushes fail until T1's payment is at H.
  for (int i = 0; i < 200; ++i)
    outlet.office.queue_fault("sync.push_batch", pos::testing::BackOfficeFault::server_error);
  const pos::JsonValue taken = t1.value_of(
      "receive_credit_payment", R"({"input":{"customerKey":"CUST-1","modeOfPayment":"Cash","amount":"5.000"}})");
  EXPECT_EQ(taken.find("allocation"), nullptr) << pos::write_json(taken);
  const auto receipt = [&] {
    const pos::JsonValue receipts = t1.value_of("credit_receipts", R"({"shiftLocalId":null})");
    return receipts.items().empty() ? pos::JsonValue() : receipts.items().front();
  };
  ASSERT_TRUE(rig_eventually([&] {
    (void)t1.call("sync_now");
    return text_of(receipt(), "syncState") == "at_hub";
  })) << pos::write_json(receipt());
  EXPECT_EQ(receipt().find("allocation"), nullptr);

  outlet.office.clear_faults();
  ASSERT_TRUE(rig_eventually([&] {
    (void)hub.call("sync_now");
    (void)t1.call("sync_now");
    return text_of(receipt(), "syncState") == "synced";
  })) << pos::write_json(receipt())
      << hub.query("SELECT local_id, status, result_json FROM branch_event");
  const pos::JsonValue shown = receipt();
  EXPECT_EQ(text_of(shown, "localId"), text_of(taken, "localId"));
  EXPECT_EQ(pos::write_json(shown.member_or_null("allocation")), pos::write_json(booked));
}

// Rice at 1.250, a stock item.
constexpr std::string_view kRiceSql =
    "INSERT INTO uom (name, must_be_whole_number, updated_at) VALUES ('Nos', 0, 'x');"
    "INSERT INTO item (item_code, item_name, stock_uom, is_stock_item, item_tax_template, updated_at) "
    "VALUES ('RICE', 'Rice', 'Nos', 1, NULL, 'x');"
    "INSERT INTO item_price (name, item_code, uom, price_list_rate_minor, disabled, updated_at) "
    "VALUES ('P-RICE', 'RICE', NULL, 1250, 0, 'x');";

// The hub sells four of the 20 bags of rice on Rana's account and then
// cancels the bill: T1's pull follows the stock down and up again.
TEST(OutletRig, ATerminalPullsTheStockTheHubsOwnSaleAndReturnLeave) {
  RigOutlet outlet;
  serve_house_account(outlet.office);
  outlet.office.add_changes("stock", {*pos::parse_json(R"({"name":"BIN-RICE","item_code":"RICE",)"
                                                       R"("warehouse":"Stores - TF","actual_qty":"20",)"
                                                       R"("modified":"2026-03-07 09:00:00"})")});
  HeadlessTill hub(outlet.till("hub"));
  enable_rig_hub(hub, outlet);
  write_while_stopped(hub, std::string(kRiceSql));
  sign_in_rig_manager(hub);
  HeadlessTill t1(outlet.till("t1"));
  ASSERT_NO_FATAL_FAILURE(pair_for_credit(hub, {&t1}));
  const auto rice_on_t1 = [&] {
    (void)t1.call("sync_now");
    return t1.query("SELECT printf('%g', actual_qty) FROM stock_snapshot WHERE name = 'BIN-RICE'");
  };
  ASSERT_TRUE(rig_eventually([&] { return rice_on_t1() == "20\n"; })) << t1.query("SELECT * FROM stock_snapshot");

  // The hub's sale and return stay its own, unsynced, while T1 pulls.
  for (int i = 0; i < 200; ++i)
    outlet.office.queue_fault("sync.push_batch", pos::testing::BackOfficeFault::server_error);
  ASSERT_FALSE(hub.call("open_day", R"({"openingFloat":"50","approval":null})").failed);
  const Outcome created =
      hub.call("order_create", R"({"payload":{"local_id":"r1","order_type":"takeaway","customer":"CUST-1","items":[)"
                               R"({"line_id":"l1","item_code":"RICE","qty":"4","rate":"1.250"}]}})");
  ASSERT_FALSE(created.failed) << created.json;
  const Outcome settled =
      hub.call("settle_bill", R"({"input":{"request":{"orderLocalId":"r1","split":{"mode":"none"}},)"
                              R"("partId":"all","payments":[],"tendered":null,)"
                              R"("credit":{"customerKey":"CUST-1","amount":"5.000"}}})");
  ASSERT_FALSE(settled.failed) << settled.json;
  EXPECT_TRUE(rig_eventually([&] { return rice_on_t1() == "16\n"; })) << hub.query("SELECT * FROM hub_relay_log");

  std::string sale = hub.query("SELECT local_id FROM sales_invoice");
  sale.pop_back();
  const Outcome approved = hub.call(
      "approve_credit", fmt::format(R"({{"action":"return","subject":"invoice {}","approver":"mona","pin":"4321",)"
                                    R"("customer":null,"existing":null}})",
                                    sale));
  ASSERT_FALSE(approved.failed) << approved.json;
  const Outcome cancelled = hub.call(
      "cancel_credit_bill", fmt::format(R"({{"input":{{"billKey":"local:{}","reason":"Wrong table","refundMode":null,)"
                                        R"("refundSettled":false,"approvals":[{}],"clientRef":"r1"}}}})",
                                        sale, approved.json));
  ASSERT_FALSE(cancelled.failed) << cancelled.json;
  EXPECT_TRUE(rig_eventually([&] { return rice_on_t1() == "20\n"; })) << hub.query("SELECT * FROM hub_relay_log");
}

}  // namespace
}  // namespace tovira::testing
