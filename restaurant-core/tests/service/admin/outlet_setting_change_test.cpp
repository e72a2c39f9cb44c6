/*
 * Tests a change of an outlet setting that is made directly on the server, from the guards on the
 * till to the request that goes out. The shared fixture provides the till, its secret store and a
 * scripted https server. The change takes the caller's parameters, puts the device, the approver
 * and the PIN over them, and sends the result. Several conditions must hold before that: this is
 * the main till, an unlock with a PIN is in force, and an https server is registered with a stored
 * secret.
 */
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/https_server.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/service/admin/outlet_admin.hpp"
#include "restaurant-core/src/service/admin/settings_access.hpp"
#include "restaurant-core/tests/support/outlet_server_till.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using pos::testing::ScriptedReply;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

const RestaurantError kNeedsPin{ErrorCode::permission, "A manager's PIN is needed to change outlet settings"};
const RestaurantError kMainTill{ErrorCode::validation, "Change outlet settings on the main till"};
constexpr std::string_view kPath = "/api/method/tovira_restaurant.api.settings.item_image";

using OutletSettingChange = testing::OutletServerTill;

// A member that is missing and one that is not a string both read as "(none)", so a comparison
// fails with a readable value instead of a null pointer.
std::string text_of(const pos::JsonValue& body, std::string_view key) {
  const pos::JsonValue* member = body.find(key);
  return member != nullptr && member->is_string() ? member->as_string() : "(none)";
}

TEST_F(OutletSettingChange, TheUnlockingManagerAndTheKeptPinReplaceWhatTheParamsSay) {
  server.on(std::string(kPath), ScriptedReply::json(200, R"({"message":{"image":"/files/soup.png"}})"));
  ASSERT_TRUE(admin_unlock(*service, "mgr", "4321"));
  const pos::testing::LogCapture log;

  // The caller names another approver and PIN on purpose; both must be overwritten.
  const auto answer = change(R"({"item_code":"SOUP","approver":"omar","pin":"0000"})");
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(pos::write_json(*answer), R"({"image":"/files/soup.png"})");
  // Parameters that are not an object do not fail the call; they count as empty.
  ASSERT_TRUE(change("[1,2]"));

  const auto requests = server.requests();
  ASSERT_THAT(requests, SizeIs(2));
  // The credentials are the secret stored under the server's address, with "token " in front.
  EXPECT_EQ(requests[0].header("Authorization"), "token site-key:site-secret");
  const pos::JsonValue first = *pos::parse_json(requests[0].body);
  // Four members are item_code plus the three added by the till, so nothing is sent twice. The
  // second request has just those three.
  EXPECT_EQ(first.members().size(), 4u);
  EXPECT_EQ(text_of(first, "item_code"), "SOUP");
  EXPECT_EQ(text_of(first, "device_id"), device_id());
  EXPECT_EQ(text_of(first, "approver"), "mgr");
  EXPECT_EQ(text_of(first, "pin"), "4321");
  const pos::JsonValue second = *pos::parse_json(requests[1].body);
  EXPECT_EQ(second.members().size(), 3u);
  EXPECT_EQ(text_of(second, "pin"), "4321");
  for (const std::string& line : log.lines()) EXPECT_THAT(line, Not(HasSubstr("4321")));
}

// Each step breaks one condition and puts it right again before the next, so a refusal can be
// traced to a single cause. Keep that order when adding a step.
TEST_F(OutletSettingChange, OnlyTheMainTillUnderAnUnlockWithItsPinAsksTheServer) {
  // A signed-in manager passes the outlet guard, but the server needs the PIN.
  stand_ins.acting_user->answer = "mgr";
  EXPECT_EQ(admin_actor(*service), "mgr");
  EXPECT_EQ(change("{}"), std::unexpected(kNeedsPin));

  stand_ins.acting_user->answer = "omar";
  EXPECT_EQ(change("{}"), std::unexpected(kNeedsPin));

  // No unlock is looked at on a terminal.
  stand_ins.hub->role = pos::DeviceRole::terminal;
  EXPECT_EQ(change("{}"), std::unexpected(kMainTill));
  // Back to the main till's role, or the steps below would all stop at the same refusal.
  stand_ins.hub->role = pos::DeviceRole::standalone;

  ASSERT_TRUE(admin_unlock(*service, "mgr", "4321"));
  // Nor does a profile that says terminal with a hub get further.
  register_as("terminal", "https://10.0.0.5:8443");
  EXPECT_EQ(change("{}"), std::unexpected(kMainTill));
  register_as("standalone");

  // The secret is kept under the server's address; without it the till counts as not set up.
  ASSERT_TRUE(store->delete_secret(server.base_url()));
  EXPECT_EQ(change("{}"),
            std::unexpected(RestaurantError(ErrorCode::not_configured, "Set up this till with an outlet first")));
  ASSERT_TRUE(store->set_secret(server.base_url(), "site-key:site-secret"));
  // A registered server that is not https is never called.
  const std::string plain = "http://127.0.0.1:" + std::to_string(server.port());
  run([&](pos::Connection& db) { db.execute("UPDATE device_profile SET server_url = ?1 WHERE id = 1", plain); });
  // The plain address gets a secret too, so the refusal below is about http and not about a
  // missing secret.
  ASSERT_TRUE(store->set_secret(plain, "site-key:site-secret"));
  EXPECT_EQ(change("{}"), std::unexpected(RestaurantError(ErrorCode::not_configured,
                                                          "This till has no server to change outlet settings on")));
  // Covers the whole test: none of the refused changes reached the server.
  EXPECT_THAT(server.requests(), IsEmpty());
}

TEST_F(OutletSettingChange, AddressesInTheServersRefusalAreMasked) {
  // The server's own address is spliced into the middle of its message, so masking has to work
  // inside a sentence.
  server.on(std::string(kPath),
            ScriptedReply::json(417, R"({"message":"See )" + server.base_url() + R"(/api/method/x for the rules"})"));
  ASSERT_TRUE(admin_unlock(*service, "mgr", "4321"));
  const auto answer = change("{}");
  ASSERT_FALSE(answer);
  // A 417 from the server counts as a validation error.
  EXPECT_EQ(answer.error().code, ErrorCode::validation);
  EXPECT_THAT(answer.error().message, Not(HasSubstr("127.0.0.1")));
}

}  // namespace
}  // namespace restaurant
