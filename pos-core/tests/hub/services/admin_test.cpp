#include "pos-core/src/hub/services/admin.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/hub/hub_service_fixture.hpp"

namespace pos {
namespace {

using testing::HubServiceFixture;

// The recording back office, answering a registration as the back office does.
class RegisteringErp final : public ErpApi {
 public:
  explicit RegisteringErp(std::shared_ptr<testing::RecordingErp> recording) : recording_(std::move(recording)) {}
  ErpResult<JsonValue> call(std::string_view method, const JsonValue& params) const override {
    auto answer = recording_->call(method, params);
    if (!answer || method != "device.register_device") return answer;
    JsonValue registered = JsonValue::object();
    registered.set("device_id", params.member_or_null("device_id"));
    registered.set("device_short", JsonValue("S-1"));
    registered.set("pos_profile", JsonValue("Main Street POS"));
    registered.set("offline_prefix", JsonValue("S1-"));
    return registered;
  }
  ErpResult<RawAnswer> get_raw(std::string_view method, std::span<const QueryPair> query) const override {
    return recording_->get_raw(method, query);
  }

 private:
  std::shared_ptr<testing::RecordingErp> recording_;
};

// A branch master registered on its back office, with a manager signed in.
class ConfirmTerminalTest : public ::testing::Test {
 protected:
  ConfirmTerminalTest() {
    fixture.hub.app->set_erp_link(ErpClient(std::make_shared<RegisteringErp>(fixture.erp)));
    const auto registered = fixture.hub.app->db_task([](Connection& db) {
      db.execute(
          "UPDATE device_profile SET server_url = 'https://erp.example', erp_user = 'hub@example.com', "
          "device_short = 'H1', pos_profile = 'Main Street POS', offline_prefix = 'H1-' WHERE id = 1");
      db.execute(
          "UPDATE hub_terminal SET claimed_type = 'restaurant_pos', registered_type = 'restaurant_pos', "
          "platform = 'windows', app_version = '0.11.2' WHERE terminal_id = 't-unconf'");
      return Result<void>{};
    });
    if (!registered) throw std::runtime_error(registered.error().message);
  }

  std::vector<std::string> erp_methods() {
    std::lock_guard lock(fixture.erp->mutex);
    std::vector<std::string> methods;
    for (const auto& [method, params] : fixture.erp->calls) methods.push_back(method);
    return methods;
  }

  std::string row(const std::string& id) {
    return *fixture.hub.app->db_task([&](Connection& db) -> Result<std::string> {
      const auto [confirmed, registered, by] =
          *db.query_row<std::optional<std::string>, std::optional<std::string>, std::optional<std::string>>(
              "SELECT confirmed_type, registered_type, confirmed_by FROM hub_terminal WHERE terminal_id = ?1", id);
      return confirmed.value_or("-") + " " + registered.value_or("-") + " " + by.value_or("-");
    });
  }

  std::vector<std::string> audits() {
    return *fixture.hub.app->db_task([](Connection& db) -> Result<std::vector<std::string>> {
      std::vector<std::string> rows;
      for (const auto& [id, detail, actor] : db.query<std::string, std::string, std::optional<std::string>>(
               "SELECT entity_id, detail_json, actor FROM audit_event WHERE event_type = 'terminal_confirmed' "
               "AND entity_type = 'Branch Terminal' ORDER BY rowid")) {
        rows.push_back(id + " " + detail + " " + actor.value_or("-"));
      }
      return rows;
    });
  }

  void sign_out() {
    std::dynamic_pointer_cast<testing::ScriptedSession>(fixture.hub.app->config().session)->unlocked =
        std::optional<std::string>{};
  }

  HubServiceFixture fixture;
};

TEST_F(ConfirmTerminalTest, ARegisteredKindNeedsNoBackOfficeAndTheRowShowsConfirmed) {
  fixture.erp->offline = true;
  const auto device = confirm_terminal(*fixture.hub.app, " t-unconf ", " restaurant_pos ");
  ASSERT_TRUE(device) << device.error().message;
  EXPECT_EQ(device->confirmed_type, "restaurant_pos");
  EXPECT_FALSE(device->awaiting_confirmation);
  EXPECT_EQ(device->confirmed_by, "mgr");
  EXPECT_TRUE(erp_methods().empty());
  EXPECT_EQ(row("t-unconf"), "restaurant_pos restaurant_pos mgr");

  // Confirmed again: rewritten, audited with what it was.
  sign_out();
  ASSERT_TRUE(confirm_terminal(*fixture.hub.app, "t-unconf", "restaurant_pos"));
  EXPECT_EQ(row("t-unconf"), "restaurant_pos restaurant_pos hub@example.com");
  EXPECT_EQ(
      audits(),
      (std::vector<std::string>{
          R"(t-unconf {"device_type":"restaurant_pos","claimed_type":"restaurant_pos","previous":null} mgr)",
          R"(t-unconf {"device_type":"restaurant_pos","claimed_type":"restaurant_pos","previous":"restaurant_pos"} hub@example.com)"}));
}

TEST_F(ConfirmTerminalTest, AnotherKindIsRegisteredFirstAndNothingChangesWhileTheBackOfficeIsAway) {
  fixture.erp->offline = true;
  const auto away = confirm_terminal(*fixture.hub.app, "t-unconf", "waiter");
  ASSERT_FALSE(away);
  EXPECT_EQ(away.error(), CoreError::offline("Changing what a device is needs tovira erp; try again when the branch "
                                             "master is online"));
  EXPECT_EQ(row("t-unconf"), "- restaurant_pos -");
  EXPECT_TRUE(audits().empty());

  fixture.erp->offline = false;
  const auto device = confirm_terminal(*fixture.hub.app, "t-unconf", "waiter");
  ASSERT_TRUE(device) << device.error().message;
  EXPECT_EQ(row("t-unconf"), "waiter waiter mgr");
  std::lock_guard lock(fixture.erp->mutex);
  ASSERT_EQ(fixture.erp->calls.size(), 2u);
  EXPECT_EQ(fixture.erp->calls.back().first, "device.register_device");
  EXPECT_EQ(write_json(fixture.erp->calls.back().second),
            R"({"device_id":"dev-unconf","device_name":"Till t-unconf","pos_profile":"Main Street POS",)"
            R"("app_version":"0.11.2","platform":"windows","device_type":"waiter"})");
}

TEST_F(ConfirmTerminalTest, RefusesWhatCannotBeConfirmed) {
  struct Case {
    std::string terminal;
    std::string type;
    CoreError error;
  };
  for (const Case& c : std::vector<Case>{
           {"t-unconf", "Waiter", CoreError::validation("Unknown device type \"Waiter\"")},
           {"t-unconf", "  ", CoreError::validation("Unknown device type \"\"")},
           {"t unconf", "waiter", CoreError::validation("Invalid terminal id")},
           {"t-gone", "kds", CoreError::not_found("Terminal not found or revoked")},
           {"t-nobody", "kds", CoreError::not_found("Terminal not found or revoked")},
       }) {
    const auto refused = confirm_terminal(*fixture.hub.app, c.terminal, c.type);
    ASSERT_FALSE(refused) << c.terminal << " " << c.type;
    EXPECT_EQ(refused.error(), c.error) << c.terminal << " " << c.type;
  }
  EXPECT_TRUE(erp_methods().empty());
  EXPECT_TRUE(audits().empty());

  ASSERT_TRUE(fixture.hub.app->db_task([](Connection& db) { return set_device_role(db, false, Instant{}); }));
  EXPECT_EQ(confirm_terminal(*fixture.hub.app, "t-unconf", "kds").error(),
            CoreError::validation("This till is not the branch master"));
}

}  // namespace
}  // namespace pos
