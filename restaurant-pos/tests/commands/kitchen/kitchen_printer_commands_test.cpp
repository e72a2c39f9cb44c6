/*
 * Drives the kitchen_printers and kds_pairing_code commands through a shell on a database file and
 * compares their JSON answers. The printer test seeds the outlet's printer records, the till's own
 * printer list and one dispatch row, then changes the cached settings between calls to see the
 * listing appear. The pairing test starts with a hub lacking everything but its stored config and
 * supplies one condition after another until a code is issued. Both depend on call order, because
 * a later answer builds on what earlier steps stored.
 */
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "pos-core/src/hub/server/secrets.hpp"
#include "pos-core/src/json/parse.hpp"
#include "restaurant-core/src/gateway/master_pull.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/tests/support/outlet_fixture.hpp"
#include "restaurant-pos/tests/support/shell_on_disk.hpp"

namespace tovira {
namespace {

using testing::Outcome;

// A set-up till with a network kitchen printer that takes its address from
// this till's list and a device one.
void set_up_outlet(testing::ShellOnDisk& shell) {
  shell.disk.set_up_outlet();
  shell.disk.on_database([&](pos::Connection& db) {
    db.execute(
        "UPDATE device_profile SET server_url = 'https://erp.example', pos_profile = 'Main', offline_prefix = 'T1-' "
        "WHERE id = 1");
    // The record holds no address of its own ("network" is null) and no "active" member. The
    // listing therefore shows the host and port of the till's entry with the same name, and active
    // as false.
    restaurant::testing::put_master(db, "kitchen_printer", "Grill",
                                    R"({"name":"Grill","connection":{"network":null},"items":["BURGER"]})");
    restaurant::testing::put_master(db, "kitchen_printer", "Hot", R"({"name":"Hot","active":1,"paper":"58mm"})");
    // The host is deliberately a long spelling of an IPv6 address: fd00:0:0::10 with port 9101 has
    // to come back as [fd00::10]:9101, shortened and bracketed.
    const std::string printers =
        R"([{"name":"Grill","connection":"network","host":"fd00:0:0::10","port":9101,"profile":)"
        R"({"paper_mm":80,"dots":576,"chars":48,"codepages":[{"page":"cp437","number":0}],"raster_band_rows":128,)"
        R"("native_qr":true,"cut_feed_lines":4}}])";
    if (!restaurant::rest_meta_set(db, "printers", printers)) throw std::runtime_error("printers not stored");
    // The row carries the printer's name beside a different key, p1. Its confirmed_at is what the
    // listing gives as lastPrintedAt; printed_at is a plain x and must not show up there.
    db.execute(
        "INSERT INTO rest_kot_dispatch (kot_local_id, printer_key, printer_name, lines_json, printed_at, confirmed_at) "
        "VALUES ('k1', 'p1', 'Grill', '[]', 'x', '2026-03-14T11:00:00.000Z')");
  });
}

// Caches an outlet profile whose "restaurant" member is the given text. The text is spliced in as
// it is, so it has to be one complete JSON value. Calling it again puts the newer settings in
// force for the next command.
void cache_settings(testing::ShellOnDisk& shell, std::string_view restaurant) {
  shell.disk.on_database([&](pos::Connection& db) {
    restaurant::testing::cache_outlet_profile(
        db, restaurant::testing::outlet_profile_json("Main Street POS", 3,
                                                     std::string(R"("restaurant":)") + std::string(restaurant)));
  });
}

// Walks one till through three states: no outlet, settings too old for kitchen printers, and
// settings that support them.
TEST(KitchenPrinterCommands, KitchenPrintersListTheOutletsPrintersForThisTill) {
  testing::ShellOnDisk shell;
  EXPECT_EQ(shell.call_json("kitchen_printers", "{}"),
            (Outcome{true, R"({"code":"not_configured","message":"Set up this till with an outlet first"})"}));

  set_up_outlet(shell);
  // Version 13 is one short of what the listing needs. The printers and the default are already
  // stored by now, yet the answer hides them behind supported false instead of failing.
  cache_settings(shell, R"({"schema_version":13,"default_kitchen_printer":"Grill"})");
  EXPECT_EQ(shell.call_json("kitchen_printers", "{}"),
            (Outcome{false, R"({"supported":false,"defaultPrinter":null,"printers":[]})"}));

  // From version 14 on the list is given. The spaces around the default printer's name are there
  // to show that it is trimmed before it is answered.
  cache_settings(shell, R"({"schema_version":14,"default_kitchen_printer":" Grill "})");
  // Grill is on this till's list, so it has an address, its 80mm paper and setUpHere true. Hot is
  // not, so its paper comes from its own record, its connection falls back to device and its
  // address is null.
  EXPECT_EQ(shell.call_json("kitchen_printers", "{}"),
            (Outcome{false, R"({"supported":true,"defaultPrinter":"Grill","printers":[)"
                            R"({"id":"Grill","name":"Grill","nameAr":null,"active":false,"connection":"network",)"
                            R"("address":"[fd00::10]:9101","addressRefused":false,"paper":"80mm","setUpHere":true,)"
                            R"("itemCount":1,"groupCount":0,"lastPrintedAt":"2026-03-14T11:00:00.000Z"},)"
                            R"({"id":"Hot","name":"Hot","nameAr":null,"active":true,"connection":"device",)"
                            R"("address":null,"addressRefused":false,"paper":"58mm","setUpHere":false,)"
                            R"("itemCount":0,"groupCount":0,"lastPrintedAt":null}]})"}));
}

// The refusals come in a fixed order: stations not pulled, station not enabled, service not
// running. Each step below removes just one cause, so the next message proves the previous check
// has passed.
TEST(KitchenPrinterCommands, AKitchenDisplayCodeIsIssuedOnARunningHubForAnEnabledStation) {
  // The test keeps its own hold on this context, so stations put into it later are seen by the
  // shell that was built with it.
  auto stations = std::make_shared<restaurant::RestaurantPullContext>();
  testing::ShellOnDisk shell(Mode::station, true, stations);
  shell.disk.set_up_outlet("Front Till", "hub");
  shell.disk.on_database([](pos::Connection& db) {
    db.execute(
        "INSERT INTO hub_config (id, port, cert_pem, key_pem, fingerprint, created_at, updated_at) "
        "VALUES (1, 8456, 'pem', '', 'ABCDEF', '2026-03-14T08:00:00.000Z', '2026-03-14T08:00:00.000Z')");
  });
  // Checks that the command failed and hands back its error text; the body is printed on a
  // mismatch to tell the calls apart.
  const auto refusal = [&](const char* body) {
    const Outcome outcome = shell.call_json("kds_pairing_code", body);
    EXPECT_TRUE(outcome.failed) << body;
    return outcome.json;
  };
  EXPECT_EQ(refusal(R"({"station":"Grill"})"),
            R"({"code":"validation","message":"The outlet's kitchen stations have not been pulled yet; sync first"})");
  stations->replace_kitchen_stations({"Grill"});
  EXPECT_EQ(refusal(R"({"station":"Bar"})"),
            R"({"code":"validation","message":"Bar is not an enabled kitchen station of this outlet"})");
  EXPECT_EQ(refusal(R"({"station":"Grill"})"),
            R"({"code":"validation","message":"The branch master service is not running; turn it on first"})");

  // Giving the app a LAN address is what ends the "not running" refusal here; no hub is started by
  // the test. The same address is then offered to the display.
  shell.disk.app().set_hub_lan_addresses(std::vector<std::string>{"192.168.1.20:8456"});
  const Outcome issued = shell.call_json("kds_pairing_code", R"({"station":"Grill","name":" Pass "})");
  ASSERT_FALSE(issued.failed) << issued.json;
  const pos::JsonValue code = *pos::parse_json(issued.json);
  // The code differs from run to run, so it is read from the answer and put back into the expected
  // text below. The expiry is compared literally and so relies on the shell's fixed clock.
  const std::string digits = code.member_or_null("code").as_string();
  EXPECT_EQ(digits.size(), 6u);
  EXPECT_EQ(issued.json, R"({"addresses":["192.168.1.20:8456"],"code":")" + digits +
                             R"(","expiresAt":"2026-03-14T12:10:00.000Z","ext":"tovira_restaurant",)"
                             R"("fingerprint":"AB:CD:EF","kind":"kds","name":"Pass"})");
  // Only the code's digest is kept, with the station it shows.
  shell.disk.on_database([&](pos::Connection& db) {
    const auto row = db.query_row<std::string, std::string>("SELECT code_hash, scope FROM hub_client_code");
    ASSERT_TRUE(row);
    EXPECT_EQ(std::get<0>(*row), pos::pairing_code_hash(digits));
    EXPECT_EQ(std::get<1>(*row), R"({"station":"Grill"})");
  });
}

}  // namespace
}  // namespace tovira
