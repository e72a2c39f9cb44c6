#include "restaurant-core/src/records/setup/status_views.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/json_reads.hpp"

namespace restaurant {
namespace {

using pos::testing::failure_message;
using pos::testing::json;

TEST(HubStatusView, WritesAllThirteenKeysInTheirListedOrder) {
  EXPECT_EQ(HubStatusView{}.to_json(),
            R"({"role":"standalone","hubReachable":true,"serverReachable":false,"hubAddress":null,"devicesOnline":0,)"
            R"("pending":0,"blocked":0,"lastSyncedAt":null,"revoked":false,"charges":0,"syncError":null,)"
            R"("authRequired":false,"stalled":false})");
  const HubStatusView terminal{
      pos::DeviceRole::terminal,  false, true, "10.0.0.2:8443", 4294967295U, -1,  9223372036854775807,
      "2024-05-01T10:30:00.000Z", true,  3,    "timed \"out\"", true,        true};
  EXPECT_EQ(terminal.to_json(),
            R"({"role":"terminal","hubReachable":false,"serverReachable":true,"hubAddress":"10.0.0.2:8443",)"
            R"("devicesOnline":4294967295,"pending":-1,"blocked":9223372036854775807,)"
            R"("lastSyncedAt":"2024-05-01T10:30:00.000Z","revoked":true,"charges":3,"syncError":"timed \"out\"",)"
            R"("authRequired":true,"stalled":true})");
  HubStatusView hub;
  hub.role = pos::DeviceRole::hub;
  EXPECT_EQ(hub.to_value().find("role")->as_string(), "hub");
}

TEST(StaffViews, LockStateWritesTheStaffEntryOrNull) {
  EXPECT_EQ((LockStateView{true, std::nullopt}.to_json()), R"({"locked":true,"staff":null})");
  const StaffEntry staff{"sara@x", "Sara", std::nullopt, {"Cashier", "Waiter"}, "captain", true};
  EXPECT_EQ(staff.to_json(), R"({"user":"sara@x","fullName":"Sara","fullNameAr":null,"roles":["Cashier","Waiter"],)"
                             R"("role":"captain","hasPin":true})");
  EXPECT_EQ((LockStateView{false, StaffEntry{"a", "A", "أ", {}, "manager", false}}.to_json()),
            R"({"locked":false,"staff":{"user":"a","fullName":"A","fullNameAr":"أ","roles":[],"role":"manager",)"
            R"("hasPin":false}})");
  EXPECT_EQ((ManagerEntry{"m", "Mona"}.to_json()), R"({"user":"m","fullName":"Mona"})");
  EXPECT_EQ(pos::write_json(manager_entry_value(std::nullopt)), "null");
  EXPECT_EQ((DiscoveredHubView{"Hub", "10.0.0.2:8443", "ab12"}.to_json()),
            R"({"name":"Hub","address":"10.0.0.2:8443","fingerprint":"ab12"})");
}

TEST(PrintedEntry, LeavesOutUnsetKeys) {
  std::string out = "{";
  serialize_printed_entry(out, std::vector<PrintedKot>{{"K1", "Grill", "P1", true, std::nullopt, false, {}}});
  EXPECT_EQ(out, R"({"printed":[{"kot":"K1","station":"Grill","printer":"P1","ok":true}])");

  const PrintedKot troubled{"K2",
                            "Bar",
                            std::nullopt,
                            false,
                            "Paper out",
                            true,
                            {{"P2", "net:1", {"1 Tea"}, true, std::nullopt, "reprint", false},
                             {"P3", "net:2", {}, false, "offline", std::nullopt, true}}};
  std::string after_order(R"({"order":1)");
  serialize_printed_entry(after_order, std::vector<PrintedKot>{troubled});
  EXPECT_EQ(after_order,
            R"({"order":1,"printed":[{"kot":"K2","station":"Bar","printer":null,"ok":false,"problem":"Paper out",)"
            R"("unconfirmed":true,"slips":[{"printer":"P2","printerKey":"net:1","lines":["1 Tea"],"ok":true,)"
            R"("reason":"reprint"},{"printer":"P3","printerKey":"net:2","lines":[],"ok":false,"problem":"offline",)"
            R"("unconfirmed":true}]}])");

  std::string empty("{");
  serialize_printed_entry(empty, {});
  EXPECT_EQ(empty, R"({"printed":[])");
}

TEST(PrintedEntry, ReadsBackWhatItWrites) {
  const std::vector<PrintedKot> printed = {
      {"K1", "Grill", "P1", true, std::nullopt, false, {}},
      {"K2", "Bar", std::nullopt, false, "Paper out", true, {{"P2", "k", {"a", "b"}, false, "x", "y", true}}}};
  std::string out = "{";
  serialize_printed_entry(out, printed);
  out += "}";
  const auto read = read_printed_kots(*json(out).find("printed"));
  ASSERT_TRUE(read) << failure_message(read);
  EXPECT_EQ(*read, printed);
  EXPECT_EQ(failure_message(read_printed_kot(json(R"({"kot":"K","station":"S","printer":null})"))),
            "missing field `ok`");
  EXPECT_EQ(failure_message(read_printed_kot(json(R"({"kot":"K","station":"S","ok":true,"slips":[{}]})"))),
            "missing field `printer`");
}

TEST(PrintedEntry, ReadsWhatOlderAndNewerHubsSend) {
  const PrintedSlip keyless{"P1", "", {}, true, std::nullopt, std::nullopt, false};
  const struct {
    std::string_view text;
    std::vector<PrintedKot> read;
  } accepted[] = {
      {R"([{"kot":"K","station":"","ok":true}])", {{"K", "", std::nullopt, true, std::nullopt, false, {}}}},
      {R"([{"kot":"K","station":"S","ok":false,"printer":null,"hubField":1,)"
       R"("slips":[{"printer":"P1","lines":[],"ok":true,"later":[]}]}])",
       {{"K", "S", std::nullopt, false, std::nullopt, false, {keyless}}}},
      {R"([["K","S","P",true,null,false,[]]])", {{"K", "S", "P", true, std::nullopt, false, {}}}},
  };
  for (const auto& [text, read] : accepted) {
    const auto got = read_printed_kots(json(text));
    ASSERT_TRUE(got) << text << ": " << failure_message(got);
    EXPECT_EQ(*got, read) << text;
  }
  EXPECT_EQ(pos::write_json(keyless.to_value()), R"({"printer":"P1","printerKey":"","lines":[],"ok":true})");

  const struct {
    std::string_view text;
    std::string_view message;
  } refused[] = {
      {R"({"kot":"K","station":"S","ok":true})", "invalid type: map, expected a sequence"},
      {R"([{"kot":"K","station":"S","ok":true,"slips":[{"printer":"P","ok":true}]}])", "missing field `lines`"},
      {R"([{"kot":"K","kot":"L","station":"S","ok":true}])", "duplicate field `kot`"},
      {R"([{"kot":"K","station":"S","ok":"yes"}])", "invalid type: string \"yes\", expected a boolean"},
  };
  for (const auto& [text, message] : refused) EXPECT_EQ(failure_message(read_printed_kots(json(text))), message);
}

}  // namespace
}  // namespace restaurant
