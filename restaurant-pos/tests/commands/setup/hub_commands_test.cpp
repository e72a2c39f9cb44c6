/*
 * Takes a till through the whole life of an outlet hub, and then shows the hub view of a paired
 * terminal. The first test is one sequence whose steps depend on each other: a manager signs in, a
 * back office is linked, the hub is enabled, a pairing code is asked for, and the hub is switched
 * off. Refusals are checked at the point where the next condition is still unmet. audit_rows reads
 * back the trail that enabling and disabling leave.
 */
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/erp/client.hpp"
#include "pos-core/src/json/parse.hpp"
#include "restaurant-pos/tests/support/shell_on_disk.hpp"

namespace tovira {
namespace {

using testing::Outcome;

// A back office that is there and answers nothing in particular.
class QuietBackOffice final : public pos::ErpApi {
 public:
  // An empty object counts as a successful answer, while get_raw below reports being offline.
  pos::ErpResult<pos::JsonValue> call(std::string_view, const pos::JsonValue&) const override {
    return pos::JsonValue::object();
  }
  pos::ErpResult<pos::RawAnswer> get_raw(std::string_view, std::span<const pos::QueryPair>) const override {
    return std::unexpected(pos::ErpError::offline("not here"));
  }
};

// Doubled braces are how fmt writes a single one. The message goes in unescaped, so it must not
// contain quotes or backslashes.
Outcome refusal(std::string_view code, std::string_view message) {
  return {true, fmt::format(R"({{"code":"{}","message":"{}"}})", code, message)};
}

// Joins the rows as "type entity detail;" in the order they were written. The pattern matches hub
// anywhere in the type, so it finds both hub_enabled and outlet_hub_enabled.
std::string audit_rows(testing::ShellOnDisk& shell) {
  std::string rows;
  shell.disk.on_database([&](pos::Connection& db) {
    for (const auto& [type, entity, detail] : db.query<std::string, std::string, std::string>(
             "SELECT event_type, entity_type, detail_json FROM audit_event WHERE event_type LIKE '%hub%' ORDER BY "
             "rowid")) {
      rows += fmt::format("{} {} {};", type, entity, detail);
    }
  });
  return rows;
}

TEST(HubCommands, ATillBecomesTheOutletHubGivesCodesAndIsSwitchedOffAgain) {
  testing::ShellOnDisk shell;
  shell.disk.set_up_outlet("Front Till");
  shell.disk.on_database([](pos::Connection& db) {
    db.execute(
        "UPDATE device_profile SET server_url = 'https://erp.example', pos_profile = 'Main', offline_prefix = 'T1-' "
        "WHERE id = 1");
  });
  EXPECT_EQ(
      shell.call_json("outlet_hub", "{}"),
      refusal("permission", "Only a manager can change this device's settings (needs the Restaurant Manager role)"));
  // Before this the view was refused; with a manager acting, the same call answers.
  shell.disk.stand_ins.approvals->add("mgr", "4321", "Mona Manager");
  shell.disk.stand_ins.acting_user->answer = std::optional<std::string>("mgr");
  EXPECT_EQ(shell.call_json("outlet_hub", "{}"),
            (Outcome{false, R"({"role":"standalone","service":null,"hub":null,"pending":0,"blocked":0})"}));

  // A manager is not enough: without a link to the back office, the hub cannot be enabled.
  EXPECT_EQ(shell.call_json("hub_enable", R"({"port":0})"),
            refusal("not_configured", "Connect this till to tovira erp before making it the branch master"));
  EXPECT_EQ(shell.call_json("device_pairing_code", "{}"),
            refusal("validation", "This device is not the outlet hub: devices pair with the hub till"));

  // Linked after the refusal above, which needs the till to be without it.
  shell.disk.app().set_erp_link(pos::ErpClient(std::make_shared<QuietBackOffice>()));
  // 1023 is one below the lowest port allowed and 70000 lies above the highest. Port 0 is missing
  // from this list because it is accepted.
  for (const std::string_view port : {"80", "1023", "70000", "-1"}) {
    EXPECT_EQ(shell.call_json("hub_enable", fmt::format(R"({{"port":{}}})", port)),
              refusal("validation", "Choose a port between 1024 and 65535"))
        << port;
  }
  const Outcome enabled = shell.call_json("hub_enable", R"({"port":0})");
  ASSERT_FALSE(enabled.failed) << enabled.json;
  const pos::JsonValue view = *pos::parse_json(enabled.json);
  const pos::JsonValue& service = view.member_or_null("service");
  // The request asked for port 0, so the port in use is not known beforehand and is read from the
  // answer for the checks that follow.
  const auto port = *service.member_or_null("port").as_uint64();
  EXPECT_EQ(view.member_or_null("role").as_string(), "hub");
  EXPECT_TRUE(service.member_or_null("listening").as_bool());
  // Cut off before the fingerprint, whose value the test cannot know in advance.
  EXPECT_EQ(enabled.json.substr(0, enabled.json.find("\"fingerprint\"")),
            fmt::format(R"({{"role":"hub","service":{{"listening":true,"addresses":["127.0.0.1:{}"],"port":{},)", port,
                        port));
  // Pairs of hex digits joined by colons: 32 pairs and 31 colons give 64 + 31 = 95.
  EXPECT_EQ(service.member_or_null("fingerprint").as_string().size(), 95u);
  // Two rows come from one enable. The first holds the port in use and the fingerprint without its
  // colons, the second the port that was asked for, 0. The lambda strips the colons so that the
  // two forms can be compared.
  EXPECT_EQ(audit_rows(shell), fmt::format(R"(hub_enabled Branch Hub {{"fingerprint":"{}","port":{}}};)"
                                           R"(outlet_hub_enabled Branch Terminal {{"port":0}};)",
                                           [&] {
                                             std::string hex = service.member_or_null("fingerprint").as_string();
                                             std::erase(hex, ':');
                                             return hex;
                                           }(),
                                           port));

  const Outcome code = shell.call_json("device_pairing_code", "{}");
  ASSERT_FALSE(code.failed) << code.json;
  EXPECT_NE(code.json.find(fmt::format(R"("addresses":["127.0.0.1:{}"])", port)), std::string::npos) << code.json;
  // No device was paired in this test, so any id is unknown to the hub.
  EXPECT_EQ(shell.call_json("device_repair_code", R"({"terminalId":"t-9"})"), refusal("not_found", "Device not found"));

  // The view returns to exactly what it was before the hub was enabled.
  EXPECT_EQ(shell.call_json("hub_disable", "{}"),
            (Outcome{false, R"({"role":"standalone","service":null,"hub":null,"pending":0,"blocked":0})"}));
  EXPECT_FALSE(shell.disk.app().has_running_hub());
  // Checked by its ending, since the two rows from enabling still stand in front.
  EXPECT_TRUE(audit_rows(shell).ends_with("hub_disabled Branch Hub {};outlet_hub_disabled Branch Terminal {};"));
  // A second switch-off is refused with the same words as a pairing code on a till that is no hub.
  EXPECT_EQ(shell.call_json("hub_disable", "{}"),
            refusal("validation", "This device is not the outlet hub: devices pair with the hub till"));
}

TEST(HubCommands, ATerminalShowsItsLinkWithTheStoredFingerprint) {
  testing::ShellOnDisk shell;
  shell.disk.set_up_outlet("Till 3", "terminal");
  shell.disk.stand_ins.approvals->add("mgr", "4321", "Mona Manager");
  shell.disk.stand_ins.acting_user->answer = std::optional<std::string>("mgr");
  // The stored text is shown in pairs from the left, so "ABC" becomes "AB:C" with a short last
  // part. Blank text is shown as null. The quotes belong to `shown`, because null must appear
  // without them.
  for (const auto& [stored, shown] : {std::pair<std::string, std::string>{"ABC", R"("AB:C")"}, {"   ", "null"}}) {
    shell.disk.on_database([&](pos::Connection& db) {
      db.execute(
          "UPDATE device_profile SET hub_name = 'Front Till', hub_address = '192.168.1.20:8456', "
          "hub_fingerprint = ?1 WHERE id = 1",
          stored);
    });
    const Outcome view = shell.call_json("outlet_hub", "{}");
    ASSERT_FALSE(view.failed) << view.json;
    // Ends at the "online" key, so the value of that key is not compared.
    EXPECT_TRUE(view.json.starts_with(
        fmt::format(R"({{"role":"terminal","service":null,"hub":{{"name":"Front Till","address":"192.168.1.20:8456",)"
                    R"("fingerprint":{},"online":)",
                    shown)))
        << view.json;
  }
  // The manager is signed in and no port is given, yet the answer is about the pairing: a terminal
  // has to be unpaired before it can become the hub.
  EXPECT_EQ(shell.call_json("hub_enable", "{}"),
            refusal("validation", "This till is paired with the outlet hub; unpair it before making it the hub"));
}

}  // namespace
}  // namespace tovira
