/*
 * Fetches a terminal's profile through a hub from a scripted server, and compares the returned
 * JSON, the copy kept in branch_terminal_bootstrap and the request sent. A test links the hub,
 * sets the server's answer, fetches, then reads the kept row through the hub's own database task.
 */
#include "pos-core/src/sync/hub_bootstrap.hpp"

#include <optional>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/app/served_till.hpp"
#include "pos-core/tests/support/profile_text.hpp"

namespace pos::testing {
namespace {

using namespace std::chrono_literals;

// The profile the back office sends for a terminal, with one cloud terminal
// carrying its security token.
std::string terminal_profile(std::string_view device_id, std::string_view currency = "JOD") {
  std::string text =
      profile_text(R"("payment_terminals":[{"name":"Counter","provider":"Pine Labs Cloud","mode_of_payment":"Card",)"
                   R"("config":{"merchant_id":"29610","security_token":"tok-5f1e"}}])");
  // The lengths replaced are those of the text searched for: 8 for DEV-0007 and 16 for the
  // currency member with its quotes. Both must occur in the profile text, since replace throws
  // when given the position of a failed find.
  text.replace(text.find("DEV-0007"), 8, device_id);
  text.replace(text.find(R"("currency":"JOD")"), 16, R"("currency":")" + std::string(currency) + "\"");
  return text;
}

class HubFetchBootstrap : public ::testing::Test, public ServedTill {
 protected:
  // Registration and credential come before built(), so the app starts with its link in place.
  std::shared_ptr<PosApp> linked_hub() {
    register_with_server();
    store_credential("k3y:s3cr3t");
    CoreConfig hub = config();
    hub.extensions.branch_duration = 60s;  // the branch tables
    return built(std::move(hub));
  }
  void answer(std::string profile) {
    server.on(method_path("device.get_bootstrap"), ScriptedReply::json(200, R"({"message":)" + profile + "}"));
  }
  std::optional<std::tuple<std::string, std::string>> kept(PosApp& hub, std::string_view device_id) {
    return hub
        .db_task([&](Connection& c) {
          // Gives none when the terminal has no row, which the tests read as nothing kept; a
          // failed database task throws at value() instead.
          return c.query_row<std::string, std::string>(
              "SELECT bootstrap_json, fetched_at FROM branch_terminal_bootstrap WHERE device_id = ?1", device_id);
        })
        .value();
  }
};

TEST_F(HubFetchBootstrap, KeepsTheTerminalsProfileWithoutItsTokens) {
  const auto hub = linked_hub();
  answer(terminal_profile("TERM-2"));

  const auto fetched = hub_fetch_bootstrap(*hub, "TERM-2");
  ASSERT_TRUE(fetched) << erp_error_text(fetched.error());
  const std::string written = write_json(*fetched);
  EXPECT_EQ(written.find("tok-5f1e"), std::string::npos);
  const JsonValue& config = *fetched->find("payment_terminals")->items()[0].find("config");
  EXPECT_EQ(*config.find("security_token_stored"), JsonValue(true));
  EXPECT_EQ(config.find("security_token"), nullptr);
  // The kept text equals the returned JSON, so the checks above, that the token is gone and its
  // flag set, hold for the stored copy too.
  EXPECT_EQ(kept(*hub, "TERM-2"), std::make_tuple(written, std::string("2026-03-07T09:00:00.000Z")));
  EXPECT_TRUE(hub->current_sync_status().online);
  EXPECT_EQ(server.requests().back().body, R"({"device_id":"TERM-2"})");

  // A second fetch replaces the kept copy.
  answer(terminal_profile("TERM-2", "USD"));
  ASSERT_TRUE(hub_fetch_bootstrap(*hub, "TERM-2"));
  EXPECT_NE(std::get<0>(*kept(*hub, "TERM-2")).find(R"("currency":"USD")"), std::string::npos);
}

TEST_F(HubFetchBootstrap, RefusalsKeepNothing) {
  const auto hub = linked_hub();
  // Another device's profile, a currency of one blank and an answer without a profile. Nothing was
  // stored for TERM-2 before, so a row found after any of them would come from a refused answer.
  const struct {
    std::string profile;
    std::string error;
  } cases[] = {
      {terminal_profile("TERM-9"),
       "unexpected server response: tovira erp answered with the bootstrap of device TERM-9"},
      {terminal_profile("TERM-2", " "), "unexpected server response: POS Profile has no currency"},
      {R"({"device":{"device_id":"TERM-2"}})", "unexpected server response: missing field `profile`"},
  };
  for (const auto& c : cases) {
    answer(c.profile);
    const auto fetched = hub_fetch_bootstrap(*hub, "TERM-2");
    ASSERT_FALSE(fetched) << c.error;
    EXPECT_EQ(erp_error_text(fetched.error()), c.error);
    EXPECT_EQ(kept(*hub, "TERM-2"), std::nullopt) << c.error;
  }

  answer(terminal_profile("TERM-2"));
  // With the table gone the answer itself is good and storing it fails. The fetch must then report
  // an error instead of returning a profile that was not kept.
  ASSERT_TRUE(hub->db_task([](Connection& c) { c.execute_batch("DROP TABLE branch_terminal_bootstrap"); }));
  const auto unstored = hub_fetch_bootstrap(*hub, "TERM-2");
  ASSERT_FALSE(unstored);
  EXPECT_EQ(unstored.error().kind, ErpErrorKind::decode);
  EXPECT_EQ(unstored.error().message, "database error: no such table: branch_terminal_bootstrap");
}

TEST_F(HubFetchBootstrap, AHubWithoutItsLinkIsNotConnected) {
  // Built without registration or credential, so the fetch has to stop before it sends anything.
  const auto hub = built();
  const auto fetched = hub_fetch_bootstrap(*hub, "TERM-2");
  ASSERT_FALSE(fetched);
  EXPECT_EQ(erp_error_text(fetched.error()), "server unreachable: not connected");
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace pos::testing
