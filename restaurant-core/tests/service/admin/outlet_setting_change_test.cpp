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
#include "restaurant-core/tests/support/outlet_fixture.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using pos::testing::ScriptedReply;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

const pos::Instant kNow = sys_days{2026y / 12 / 27} + 9h;
const RestaurantError kNeedsPin{ErrorCode::permission, "A manager's PIN is needed to change outlet settings"};
const RestaurantError kMainTill{ErrorCode::validation, "Change outlet settings on the main till"};
constexpr std::string_view kPath = "/api/method/tovira_restaurant.api.settings.item_image";

// A registered main till whose site is a real HTTPS server on loopback.
class OutletSettingChange : public ::testing::Test {
 protected:
  OutletSettingChange() {
    AppConfig config;
    config.services.secret_store = store;
    config.services.clock = std::make_shared<testing::FixedClock>(kNow);
    config.services.connector = testing::test_site_connector(certificate.cert_file);
    auto opened = testing::open_service(std::move(config), dir.path() / "data", stand_ins,
                                        SetupLinks{.gateway = std::nullopt,
                                                   .server_directory_url = std::nullopt,
                                                   .server_tls = pos::TlsConfig{.ca_file = certificate.cert_file}});
    app = std::move(opened.app);
    service = std::move(opened.service);
    stand_ins.approvals->add("mgr", "4321", "Mona Manager");
    register_as("standalone");
    run([](pos::Connection& db) {
      testing::cache_outlet_profile(db, testing::outlet_profile_json());
      testing::add_cashier(db, "mgr");
      testing::add_cashier(db, "omar");
    });
    if (!store->set_secret(server.base_url(), "site-key:site-secret")) throw std::runtime_error("not stored");
    stand_ins.acting_user->answer = "omar";
  }

  void register_as(std::string_view role, std::string_view hub = "") {
    run([&](pos::Connection& db) {
      db.execute(
          "UPDATE device_profile SET server_url = ?1, erp_user = 'till@example', device_short = 'T1', "
          "pos_profile = 'Main', offline_prefix = 'T1-', role = ?2, hub_address = NULLIF(?3, '') WHERE id = 1",
          server.base_url(), role, hub);
    });
  }

  template <class Work>
  void run(Work&& work) {
    auto done = app->db_task([&](pos::Connection& db) -> pos::Result<void> {
      work(db);
      return {};
    });
    if (!done) throw std::runtime_error(done.error().message);
  }

  std::string device_id() {
    std::string id;
    run([&](pos::Connection& db) {
      id = std::get<0>(*db.query_row<std::string>("SELECT device_id FROM device_profile WHERE id = 1"));
    });
    return id;
  }

  Result<pos::JsonValue> change(std::string_view params) {
    return change_outlet_setting(*service, "item_image", *pos::parse_json(params));
  }

  pos::testing::TempDir dir;
  pos::testing::TestCertificate certificate = pos::testing::TestCertificate::make(dir.path());
  pos::testing::TestHttpsServer server{certificate};
  std::shared_ptr<pos::MemorySecretStore> store = std::make_shared<pos::MemorySecretStore>();
  testing::ServiceStandIns stand_ins;
  std::shared_ptr<pos::PosApp> app;
  std::unique_ptr<RestaurantService> service;
};

std::string text_of(const pos::JsonValue& body, std::string_view key) {
  const pos::JsonValue* member = body.find(key);
  return member != nullptr && member->is_string() ? member->as_string() : "(none)";
}

TEST_F(OutletSettingChange, TheUnlockingManagerAndTheKeptPinReplaceWhatTheParamsSay) {
  server.on(std::string(kPath), ScriptedReply::json(200, R"({"message":{"image":"/files/soup.png"}})"));
  ASSERT_TRUE(admin_unlock(*service, "mgr", "4321"));
  const pos::testing::LogCapture log;

  const auto answer = change(R"({"item_code":"SOUP","approver":"omar","pin":"0000"})");
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(pos::write_json(*answer), R"({"image":"/files/soup.png"})");
  ASSERT_TRUE(change("[1,2]"));

  const auto requests = server.requests();
  ASSERT_THAT(requests, SizeIs(2));
  EXPECT_EQ(requests[0].header("Authorization"), "token site-key:site-secret");
  const pos::JsonValue first = *pos::parse_json(requests[0].body);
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
  stand_ins.hub->role = pos::DeviceRole::standalone;

  ASSERT_TRUE(admin_unlock(*service, "mgr", "4321"));
  // Nor does a profile that says terminal with a hub get further.
  register_as("terminal", "https://10.0.0.5:8443");
  EXPECT_EQ(change("{}"), std::unexpected(kMainTill));
  register_as("standalone");

  ASSERT_TRUE(store->delete_secret(server.base_url()));
  EXPECT_EQ(change("{}"),
            std::unexpected(RestaurantError(ErrorCode::not_configured, "Set up this till with an outlet first")));
  ASSERT_TRUE(store->set_secret(server.base_url(), "site-key:site-secret"));
  service->set_server_address({.address = "http://127.0.0.1:" + std::to_string(server.port()), .https_only = true});
  EXPECT_EQ(change("{}"), std::unexpected(RestaurantError(ErrorCode::not_configured,
                                                          "This till has no server to change outlet settings on")));
  EXPECT_THAT(server.requests(), IsEmpty());
}

TEST_F(OutletSettingChange, AddressesInTheServersRefusalAreMasked) {
  server.on(std::string(kPath),
            ScriptedReply::json(417, R"({"message":"See )" + server.base_url() + R"(/api/method/x for the rules"})"));
  ASSERT_TRUE(admin_unlock(*service, "mgr", "4321"));
  const auto answer = change("{}");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().code, ErrorCode::validation);
  EXPECT_THAT(answer.error().message, Not(HasSubstr("127.0.0.1")));
}

}  // namespace
}  // namespace restaurant
