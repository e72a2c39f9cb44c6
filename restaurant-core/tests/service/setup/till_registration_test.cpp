#include "restaurant-core/src/service/setup/till_registration.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/platform/secret_store_memory.hpp"
#include "pos-core/tests/support/https_server.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"
#include "pos-core/tests/support/profile_text.hpp"
#include "pos-core/tests/support/shift_fixture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "pos-core/tests/support/terminal_profiles.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/src/service/start/open.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The service's clock stands still at this instant, so stored times can be compared as exact text.
const pos::Instant kNow = sys_days{2026y / 12 / 27} + 9h + 30min;
constexpr std::string_view kRegisterPath = "/api/method/tovira_pos_api.api.device.register_device";
constexpr std::string_view kBootstrapPath = "/api/method/tovira_pos_api.api.device.get_bootstrap";

// Item rows, item groups, cashiers and sync cursors: what a switch deletes.
using PulledCounts = std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>;
// device_short, device_name, pos_profile, offline_prefix, registered_at.
using DeviceRow = std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<std::string>,
                             std::optional<std::string>, std::optional<std::string>>;

// A till signed in to a site that is a real HTTPS server on loopback.
class TillRegistrationTest : public ::testing::Test {
 protected:
  // Leaves a till that is linked but not yet registered on a profile. The link and the server_url
  // are set directly, without a sign-in, and registration wants both: with either missing it
  // answers not_configured.
  TillRegistrationTest() {
    AppConfig config;
    config.services.secret_store = secrets;
    config.services.clock = std::make_shared<testing::FixedClock>(kNow);
    config.services.connector = connector;
    auto opened = testing::open_service(std::move(config), dir.path() / "data", stand_ins);
    app = std::move(opened.app);
    service = std::move(opened.service);
    app->set_erp_link(connector->connect(server.base_url(), "k3y", "s3cret").value());
    run([&](pos::Connection& db) {
      db.execute("UPDATE device_profile SET server_url = ?1, erp_user = 'till@example' WHERE id = 1",
                 server.base_url());
      // Opening the service has already given the row its device id. It must be read before
      // answer_with runs, because the scripted reply repeats it and a registration that names
      // another id is refused.
      device_id = std::get<0>(*db.query_row<std::string>("SELECT device_id FROM device_profile WHERE id = 1"));
    });
    answer_with(R"("T2")", R"("T2-")", "Main");
  }

  // Runs `work` as a database task and turns a failed task into an exception, so a broken
  // arrangement ends the test instead of passing for a result. Callers capture locals by reference
  // and read them straight afterwards, which works because the task's result is in hand when this
  // returns.
  template <class Work>
  void run(Work&& work) {
    auto done = app->db_task([&](pos::Connection& db) -> pos::Result<void> {
      work(db);
      return {};
    });
    if (!done) throw std::runtime_error(done.error().message);
  }

  // The site's answers: the registration, and an outlet profile whose
  // restaurant section is `restaurant`.
  void answer_with(std::string_view device_short, std::string_view offline_prefix, std::string_view profile,
                   std::string_view restaurant = R"({"enabled":true})", std::string_view id = "") {
    // The short name and the prefix go in as raw JSON, so callers bring their own quotes, while
    // the profile and the id are quoted here. R"("T2")" becomes "device_short":"T2", and an empty
    // `id` stands for the till's own. Scripting a path again replaces its earlier reply, which the
    // tests use to override the constructor's answers.
    server.on(std::string(kRegisterPath),
              pos::testing::ScriptedReply::json(
                  200, fmt::format(R"({{"message":{{"device_id":"{}","device_short":{},"pos_profile":"{}",)"
                                   R"("offline_prefix":{}}}}})",
                                   id.empty() ? device_id : id, device_short, profile, offline_prefix)));
    // The outlet's name comes from profile_text, not from `profile`. That is why a test finds
    // "Main" in the device row but "Main Street POS" in the cached profile.
    server.on(std::string(kBootstrapPath),
              pos::testing::ScriptedReply::json(
                  200, fmt::format(R"({{"message":{}}})",
                                   pos::testing::profile_text(fmt::format(R"("restaurant":{})", restaurant)))));
  }

  // Writes the row as an earlier registration would have left it. Its values differ from the
  // scripted T2 answers, so a change that slips through a refusal shows. The role is written each
  // time, which also undoes the role of a previous case.
  void register_on(std::string_view profile, std::string_view role = "standalone") {
    run([&](pos::Connection& db) {
      db.execute(
          "UPDATE device_profile SET device_short = 'T1', device_name = 'Old Till', pos_profile = ?1, "
          "offline_prefix = 'T1-', registered_at = '2026-01-01T00:00:00.000Z', role = ?2 WHERE id = 1",
          profile, role);
    });
  }

  // Puts one row in each table that a switch empties, so untouched data counts as (1, 1, 1, 1) and
  // a completed switch as (0, 0, 0, 0). Calling it again without clearing the tables would spoil
  // those counts.
  void seed_pulled_data() {
    run([](pos::Connection& db) {
      db.execute_batch(
          "INSERT INTO item (item_code, item_name, stock_uom, updated_at) VALUES ('TEA', 'Tea', 'Nos', 'x');"
          "INSERT INTO item_group (name, updated_at) VALUES ('Drinks', 'x');"
          "INSERT INTO cashier (user, full_name, updated_at) VALUES ('amal', 'Amal', 'x');"
          "INSERT INTO sync_cursor (doctype, cursor) VALUES ('Item', 'c-1');");
    });
  }

  PulledCounts pulled_counts() {
    PulledCounts counts;
    run([&](pos::Connection& db) {
      counts = *db.query_row<std::int64_t, std::int64_t, std::int64_t, std::int64_t>(
          "SELECT (SELECT COUNT(*) FROM item), (SELECT COUNT(*) FROM item_group), (SELECT COUNT(*) FROM cashier), "
          "(SELECT COUNT(*) FROM sync_cursor)");
    });
    return counts;
  }

  // The columns are read as optionals because a till that has not registered may hold NULL in
  // them.
  DeviceRow device_row() {
    DeviceRow row;
    run([&](pos::Connection& db) {
      row = *db.query_row<std::optional<std::string>, std::optional<std::string>, std::optional<std::string>,
                          std::optional<std::string>, std::optional<std::string>>(
          "SELECT device_short, device_name, pos_profile, offline_prefix, registered_at FROM device_profile "
          "WHERE id = 1");
    });
    return row;
  }

  // The cached profile's name and the registration audit rows.
  std::tuple<std::optional<std::string>, std::vector<std::string>> stored_outlet() {
    std::tuple<std::optional<std::string>, std::vector<std::string>> stored;
    run([&](pos::Connection& db) {
      // Without a cached profile there is no row, and the first element stays nullopt. The refusal
      // tests compare against exactly that.
      const auto cached = db.query_row<std::string>("SELECT pos_profile FROM profile_cache WHERE id = 1");
      if (cached) std::get<0>(stored) = std::get<0>(*cached);
      // Each audit row is flattened to one line of text: type, id, detail, actor and time, parted
      // by spaces. In SQL, joining a NULL with || makes the whole text NULL, so a missing actor is
      // replaced by "-" first.
      for (const auto& [row] : db.query<std::string>(
               "SELECT entity_type || ' ' || entity_id || ' ' || detail_json || ' ' || COALESCE(actor, '-') || ' ' "
               "|| created_at FROM audit_event WHERE event_type = 'device_registered' ORDER BY id")) {
        std::get<1>(stored).push_back(row);
      }
    });
    return stored;
  }

  // Counts registration requests and leaves out the profile fetch. The server's log runs over the
  // whole test, so a loop has to compare the count before and after a call.
  std::size_t register_calls() const {
    std::size_t calls = 0;
    for (const auto& request : server.requests()) calls += request.path == kRegisterPath ? 1 : 0;
    return calls;
  }

  // Members are built in this order and destroyed in reverse. The certificate is written into
  // `dir`, the server and the connector need the certificate, and the service and app go away
  // before the server and the folder they use.
  pos::testing::TempDir dir;
  pos::testing::TestCertificate certificate = pos::testing::TestCertificate::make(dir.path());
  pos::testing::TestHttpsServer server{certificate};
  std::shared_ptr<const pos::ErpConnector> connector = testing::test_site_connector(certificate.cert_file);
  std::shared_ptr<pos::MemorySecretStore> secrets = std::make_shared<pos::MemorySecretStore>();
  testing::ServiceStandIns stand_ins;
  std::shared_ptr<pos::PosApp> app;
  std::unique_ptr<RestaurantService> service;
  std::string device_id;
};

// The whole path of a successful first registration: the two requests, the stored rows, the
// terminal's token, the sync wake-up and the calls on the staff session.
TEST_F(TillRegistrationTest, AFirstRegistrationStoresDeviceProfileCacheAndAuditTogether) {
  seed_pulled_data();
  // Replaces the profile reply alone; the registration reply from the constructor still stands.
  // The added payment terminal carries a token, so the test can follow where it ends up.
  server.on(
      std::string(kBootstrapPath),
      pos::testing::ScriptedReply::json(
          200, fmt::format(R"({{"message":{}}})",
                           pos::testing::profile_text(fmt::format(
                               R"("restaurant":{{"enabled":true}},"payment_terminals":[{}])",
                               pos::testing::terminal("Counter", "Pine Labs Cloud", R"("security_token":"tok")"))))));
  // The spaces around the device name are deliberate: both the request and the stored row are
  // expected to hold the trimmed "Front Till".
  const auto status = service->register_till("Main", "  Front Till  ");
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_TRUE(status->configured);
  ASSERT_TRUE(status->device);

  const auto requests = server.requests();
  // The count is asserted before indexing. The order matters too: the till registers first and
  // fetches the profile second, giving the same device id in both requests.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, kRegisterPath);
  const auto sent = *pos::parse_json(requests[0].body);
  EXPECT_EQ(sent.find("device_id")->as_string(), device_id);
  EXPECT_EQ(sent.find("device_name")->as_string(), "Front Till");
  EXPECT_EQ(sent.find("pos_profile")->as_string(), "Main");
  EXPECT_EQ(sent.find("app_version")->as_string(), "0.11.2");
  EXPECT_EQ(sent.find("platform")->as_string(), "linux");
  EXPECT_EQ(sent.find("device_type")->as_string(), "restaurant_pos");
  EXPECT_EQ(requests[1].path, kBootstrapPath);
  EXPECT_EQ(pos::parse_json(requests[1].body)->find("device_id")->as_string(), device_id);

  // kNow as UTC text with milliseconds. The device row and the audit row must both carry it.
  const std::string at = "2026-12-27T09:30:00.000Z";
  EXPECT_EQ(device_row(), DeviceRow("T2", "Front Till", "Main", "T2-", at));
  EXPECT_EQ(
      stored_outlet(),
      std::tuple(std::optional<std::string>("Main Street POS"),
                 std::vector<std::string>{fmt::format(
                     R"(Device {} {{"device_short":"T2","pos_profile":"Main"}} till@example {})", device_id, at)}));
  // The terminal's token went to the credential store, never into the cache.
  EXPECT_EQ(secrets->get_secret("payment-terminal:Counter").value(), "tok");
  run([](pos::Connection& db) {
    // The cache keeps a flag saying that a token is stored. Searching for tok with its quotes
    // finds the bare value without matching key names such as security_token.
    const auto [cached] = *db.query_row<std::string>("SELECT bootstrap_json FROM profile_cache WHERE id = 1");
    EXPECT_EQ(cached.find("\"tok\""), std::string::npos);
    EXPECT_NE(cached.find("\"security_token_stored\":true"), std::string::npos);
  });
  EXPECT_EQ(pulled_counts(), PulledCounts(1, 1, 1, 1));  // nothing to switch away from
  EXPECT_TRUE(app->current_sync_status().online);
  EXPECT_EQ(stand_ins.events->sync_wakeups, 1);
  // The outlet's cashiers now decide whether PINs lock the till.
  EXPECT_THAT(stand_ins.acting_user->steps, ::testing::ElementsAre("unlock, activity recorded", "recheck cashier"));
}

// Each case starts from a till registered on "Old" with pulled data, asks for "Main" and must be
// refused with the exact code and message, leaving rows, cache, audit and sync alone.
TEST_F(TillRegistrationTest, RefusalsChangeNothing) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* device_name;
    // True when the refusal rests on the site's answer, so one registration request has gone out.
    // False when the till refuses by itself before sending it.
    bool site_asked;
    RestaurantError expected;
  };
  // The first six cases are refused on the till and the last four on the reply. The terminal case
  // is already on "Main", the profile it asks for, so its refusal does not depend on a switch. The
  // 65-character name is one over the limit of 64 given in its message.
  const Case cases[] = {
      {"one pending event",
       [&] { run([](pos::Connection& db) { pos::testing::seed_event(db, {.event_id = "e-1"}); }); },
       "Front Till",
       false,
       {ErrorCode::validation, "1 documents have not synced yet; sync before switching POS Profile"}},
      {"open shift",
       [&] { run([](pos::Connection& db) { pos::testing::seed_shift(db, {}); }); },
       "Front Till",
       false,
       {ErrorCode::validation, "Close shift SH-shift-1 before switching POS Profile"}},
      {"branch master",
       [&] { register_on("Old", "hub"); },
       "Front Till",
       false,
       {ErrorCode::validation, "Turn off the branch master before switching POS Profile"}},
      {"terminal",
       [&] { register_on("Main", "terminal"); },
       "Front Till",
       false,
       {ErrorCode::validation, "This till gets its POS Profile from the branch master"}},
      {"device name of 65 characters",
       [] {},
       "ttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttt",
       false,
       {ErrorCode::validation, "Device name is limited to 64 characters"}},
      {"no server URL",
       [&] { run([](pos::Connection& db) { db.execute("UPDATE device_profile SET server_url = NULL"); }); },
       "Front Till",
       false,
       {ErrorCode::not_configured, "Connect this till to the tovira erp server first"}},
      {"offline prefix with a space",
       [&] { answer_with(R"("T2")", R"("A 1")", "Main"); },
       "Front Till",
       true,
       {ErrorCode::server, "Server returned an invalid device registration"}},
      {"offline prefix of 25 characters",
       [&] { answer_with(R"("T2")", fmt::format(R"("{}")", std::string(25, 'P')), "Main"); },
       "Front Till",
       true,
       {ErrorCode::server, "Server returned an invalid device registration"}},
      {"blank device short",
       [&] { answer_with(R"("  ")", R"("T2-")", "Main"); },
       "Front Till",
       true,
       {ErrorCode::server, "Server returned an invalid device registration"}},
      {"another device id",
       [&] { answer_with(R"("T2")", R"("T2-")", "Main", R"({"enabled":true})", "DEV-X"); },
       "Front Till",
       true,
       {ErrorCode::server, "Server registered a different device id"}},
  };
  // One fixture serves all the cases, so each round sets up the device row, the pulled data and
  // the replies again. The case's own `arrange` runs last because it may override any of them.
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    register_on("Old");
    seed_pulled_data();
    answer_with(R"("T2")", R"("T2-")", "Main");
    each.arrange();
    const std::size_t asked_before = register_calls();
    // Taken after `arrange`, since a case may itself change the device row, as the hub and
    // terminal ones do.
    const DeviceRow before = device_row();

    EXPECT_EQ(service->register_till("Main", each.device_name), std::unexpected(each.expected));
    EXPECT_EQ(register_calls() - asked_before, each.site_asked ? 1u : 0u);
    EXPECT_EQ(device_row(), before);
    EXPECT_EQ(pulled_counts(), PulledCounts(1, 1, 1, 1));
    EXPECT_EQ(stored_outlet(), std::tuple(std::optional<std::string>(), std::vector<std::string>{}));
    // The counter is not reset between rounds, so zero here also covers the cases before.
    EXPECT_EQ(stand_ins.events->sync_wakeups, 0);

    // Clears the seeded rows, so the next round counts one of each again and an event or shift
    // left over cannot cause its refusal. The server URL is restored because register_on does not
    // touch it; left NULL, it would make the cases after "no server URL" fail with not_configured.
    run([&](pos::Connection& db) {
      db.execute_batch(
          "DELETE FROM sync_outbox; DELETE FROM shift; DELETE FROM item; DELETE FROM item_group; "
          "DELETE FROM cashier; DELETE FROM sync_cursor;");
      db.execute("UPDATE device_profile SET server_url = ?1", server.base_url());
    });
  }
}

// Moving from "Old" to "Main" empties the four pulled tables, while registering on "Main" a second
// time leaves them filled.
TEST_F(TillRegistrationTest, ASwitchStartsThePulledDataAfreshWhileTheSameProfileKeepsIt) {
  register_on("Old");
  seed_pulled_data();
  run([](pos::Connection& db) { pos::testing::seed_event(db, {.event_id = "e-1", .state = "blocked"}); });

  ASSERT_TRUE(service->register_till("Main", "Front Till"));  // blocked events do not hold a switch
  EXPECT_EQ(pulled_counts(), PulledCounts(0, 0, 0, 0));
  EXPECT_EQ(std::get<2>(device_row()), "Main");

  // Again on its own profile: no guard applies and nothing is deleted.
  seed_pulled_data();
  // Either of these would refuse a switch, as the refusal cases show. With the profile unchanged,
  // the call must succeed in spite of both.
  run([](pos::Connection& db) {
    pos::testing::seed_event(db, {.event_id = "e-2"});
    pos::testing::seed_shift(db, {});
  });
  ASSERT_TRUE(service->register_till("Main", "Front Till"));
  EXPECT_EQ(pulled_counts(), PulledCounts(1, 1, 1, 1));
  // One audit row for the switch and one for the repeat: registering again on the same profile is
  // recorded too.
  EXPECT_EQ(std::get<1>(stored_outlet()).size(), 2u);
}

// Makes the audit insert fail and expects the device row, the pulled data and the profile cache to
// be as before, which holds only if they are written together with the audit row.
TEST_F(TillRegistrationTest, AFailureInsideTheRegistrationWriteLeavesEverythingAsItWas) {
  register_on("Old");
  seed_pulled_data();
  run([](pos::Connection& db) {
    // In SQLite, RAISE(ABORT) undoes just the failing statement and leaves the transaction open.
    // Changes made earlier in the same write therefore vanish only if the registration rolls the
    // transaction back.
    db.execute("CREATE TRIGGER refuse_audit BEFORE INSERT ON audit_event BEGIN SELECT RAISE(ABORT, 'no audit'); END");
  });
  const DeviceRow before = device_row();

  const auto refused = service->register_till("Main", "Front Till");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, ErrorCode::internal);
  EXPECT_EQ(pulled_counts(), PulledCounts(1, 1, 1, 1));
  EXPECT_EQ(device_row(), before);
  EXPECT_EQ(std::get<0>(stored_outlet()), std::nullopt);
  EXPECT_EQ(stand_ins.events->sync_wakeups, 0);
}

// The site has accepted the till by the time its profile shows restaurant mode off. The call
// returns a refusal, yet the device row and the cached profile stay stored.
TEST_F(TillRegistrationTest, AnOutletWithoutRestaurantModeStaysRegisteredButIsRefused) {
  // Three ways of being off: no `enabled` at all, false, and the text "true", which does not count
  // as the boolean.
  for (const std::string_view restaurant : {R"({})", R"({"enabled":false})", R"({"enabled":"true"})"}) {
    SCOPED_TRACE(restaurant);
    answer_with(R"("T2")", R"("T2-")", "Main", restaurant);
    EXPECT_EQ(service->register_till("Main", "Front Till"),
              std::unexpected(RestaurantError(
                  ErrorCode::validation,
                  "Restaurant Mode is off for POS Profile Main; tick it in ERPNext or choose another outlet")));
    EXPECT_EQ(std::get<2>(device_row()), "Main");
    EXPECT_EQ(std::get<0>(stored_outlet()), "Main Street POS");
  }
  // Each kept registration still has the sync pull its outlet's data.
  EXPECT_EQ(stand_ins.events->sync_wakeups, 3);
}

// Both refusals come before any network traffic: first a locked till, then an unlocked one whose
// link is gone.
TEST_F(TillRegistrationTest, ALockedTillOrOneWithoutALinkIsNotRegistered) {
  stand_ins.acting_user->answer =
      std::unexpected(RestaurantError(ErrorCode::locked, "The till is locked. Enter your PIN to continue."));
  EXPECT_EQ(service->register_till("Main", "Front Till").error().code, ErrorCode::locked);
  // A value holding an empty optional means unlocked with nobody signed in, unlike the error set
  // above. The next refusal is then due to the missing link and not to the lock.
  stand_ins.acting_user->answer = std::optional<std::string>();
  app->set_erp_link(std::nullopt);
  EXPECT_EQ(
      service->register_till("Main", "Front Till"),
      std::unexpected(RestaurantError(ErrorCode::not_configured, "Connect this till to the tovira erp server first")));
  EXPECT_THAT(server.requests(), IsEmpty());
}

// The sign-in brings a list of profiles with their restaurant mode, and register_till consults it
// before the lock, the arguments and the site.
TEST_F(TillRegistrationTest, AProfileTheSignInListedOffIsRefusedBeforeAnythingElse) {
  server.on("/api/method/tovira_pos_api.api.auth.login",
            pos::testing::ScriptedReply::json(
                200, R"({"message":{"user":"till@example","api_key":"k3y","api_secret":"s3cret","key_kind":"user"}})"));
  server.on("/api/method/tovira_pos_api.api.sync.get_sync_capabilities",
            pos::testing::ScriptedReply::json(200, R"({"message":{"protocol_version":1,"user":"till@example"}})"));
  // "Bar" is listed with restaurant_mode 0, while "Main" has no such field. The refusal below
  // depends on that zero.
  server.on("/api/method/tovira_pos_api.api.device.list_pos_profiles",
            pos::testing::ScriptedReply::json(
                200, R"({"message":[{"name":"Main","company":"Co","warehouse":"W","currency":"JOD"},)"
                     R"({"name":"Bar","company":"Co","warehouse":"W","currency":"JOD","restaurant_mode":0}]})"));
  stand_ins.acting_user->answer = std::nullopt;
  const auto signed_in =
      service->sign_in_to_site({.url = server.base_url(), .name = "Main Site"}, "till@example", "pw");
  ASSERT_TRUE(signed_in) << signed_in.error().message;

  // Locked, and with an argument that fails its check: the mode is looked at first.
  stand_ins.acting_user->answer =
      std::unexpected(RestaurantError(ErrorCode::locked, "The till is locked. Enter your PIN to continue."));
  // Remembered so that an unchanged count after the "Bar" call proves the lock was not consulted.
  const int lock_checks = stand_ins.acting_user->calls;
  EXPECT_EQ(service->register_till("Bar", ""),
            std::unexpected(RestaurantError(
                ErrorCode::validation,
                "Restaurant Mode is off for POS Profile Bar; tick it in ERPNext or choose another outlet")));
  EXPECT_EQ(stand_ins.acting_user->calls, lock_checks);
  // One the sign-in did not list goes on to the lock.
  EXPECT_EQ(service->register_till("Elsewhere", "").error().code, ErrorCode::locked);
  // The sign-in has left requests of its own in the log, so the check counts registrations instead
  // of expecting an empty log.
  EXPECT_EQ(register_calls(), 0u);
}

}  // namespace
}  // namespace restaurant
