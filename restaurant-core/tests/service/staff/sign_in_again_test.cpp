#include <chrono>
#include <cstdint>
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

#include "pos-core/src/platform/secret_store_memory.hpp"
#include "pos-core/tests/support/https_server.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/src/service/start/open.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The fixed clock's time; the audit row's created_at must come out as exactly this moment,
// 2026-12-27T09:30:00.000Z.
const pos::Instant kNow = sys_days{2026y / 12 / 27} + 9h + 30min;
constexpr std::string_view kLoginPath = "/api/method/tovira_pos_api.api.auth.login";

// The core's side of the session: the PIN keys handed to it are kept.
class KeyKeepingSession final : public pos::SessionSeam {
 public:
  void core_opened(pos::PosApp&) override {}
  pos::SessionUser current_session_user() const override { return {}; }
  pos::Result<std::optional<std::string>> require_unlocked(pos::PosApp&) override { return std::nullopt; }
  // Copies the key, since a string_view need not outlive the call, and reports success so that the
  // sign-in can go on.
  pos::Result<void> adopt_server_pin_key(pos::PosApp&, std::string_view key) override {
    adopted.emplace_back(key);
    return {};
  }

  std::vector<std::string> adopted;
};

// Doubled braces are fmt's escape for one literal brace. The arguments go in without JSON
// escaping, so they must hold no quotes or backslashes. The seal key is fixed at 5eal, the value
// the session is later expected to have adopted.
std::string login_answer(std::string_view user, std::string_view key, std::string_view secret) {
  return fmt::format(
      R"({{"message":{{"user":"{}","full_name":"Front Till","api_key":"{}","api_secret":"{}","key_kind":"user",)"
      R"("pin_seal_key":"5eal"}}}})",
      user, key, secret);
}

// A till registered with a site that is a real HTTPS server on loopback.
class SignInAgainTest : public ::testing::Test {
 protected:
  // The services have to be set before open_service, which takes the config by move. Registration
  // comes after it, because the device_profile table is there only once the database has been
  // opened. Failures throw, as GoogleTest's ASSERT macros cannot be used in a constructor.
  SignInAgainTest() {
    AppConfig config;
    config.services.secret_store = store;
    config.services.clock = std::make_shared<testing::FixedClock>(kNow);
    config.services.session = session;
    config.services.connector = testing::test_site_connector(certificate.cert_file);
    auto opened = testing::open_service(std::move(config), dir.path() / "data", stand_ins);
    app = std::move(opened.app);
    service = std::move(opened.service);
    register_as("standalone");
    if (!store->set_secret(server.base_url(), "old-key:old-secret")) throw std::runtime_error("not stored");
  }

  // Updates row 1, which must already exist: an UPDATE that matches no row succeeds silently. It
  // rewrites the same fields on every call, so a test may switch the role between cases.
  void register_as(std::string_view role) {
    run([&](pos::Connection& db) {
      db.execute(
          "UPDATE device_profile SET server_url = ?1, erp_user = 'till@example', device_short = 'T1', "
          "pos_profile = 'Main', offline_prefix = 'T1-', role = ?2 WHERE id = 1",
          server.base_url(), role);
    });
  }

  // Wraps work that returns nothing into the Result that db_task expects and turns a failed task
  // into an exception. Callers get data out through captured references, as audit_rows does, and
  // read it once run has returned.
  template <class Work>
  void run(Work&& work) {
    auto done = app->db_task([&](pos::Connection& db) -> pos::Result<void> {
      work(db);
      return {};
    });
    if (!done) throw std::runtime_error(done.error().message);
  }

  std::optional<std::string> stored() const { return store->get_secret(server.base_url()).value(); }

  using AuditRow = std::tuple<std::string, std::string, std::string, std::string, std::string, std::string>;
  // Filters on the one event type, so other audit events do not disturb the comparison, and sorts
  // by id to give the rows in the order they were written.
  std::vector<AuditRow> audit_rows() {
    std::vector<AuditRow> rows;
    run([&](pos::Connection& db) {
      rows = db.query<std::string, std::string, std::string, std::string, std::string, std::string>(
          "SELECT event_type, entity_type, entity_id, detail_json, actor, created_at FROM audit_event "
          "WHERE event_type = 'signed_in_again' ORDER BY id");
    });
    return rows;
  }

  // Declaration order matters: the certificate is written into dir and the server is built from
  // the certificate. Destruction runs backwards, so the service and app go before the server, and
  // the folder goes last.
  pos::testing::TempDir dir;
  pos::testing::TestCertificate certificate = pos::testing::TestCertificate::make(dir.path());
  pos::testing::TestHttpsServer server{certificate};
  std::shared_ptr<pos::MemorySecretStore> store = std::make_shared<pos::MemorySecretStore>();
  std::shared_ptr<KeyKeepingSession> session = std::make_shared<KeyKeepingSession>();
  testing::ServiceStandIns stand_ins;
  std::shared_ptr<pos::PosApp> app;
  std::unique_ptr<RestaurantService> service;
};

TEST_F(SignInAgainTest, TheNewKeyIsStoredLinkedAuditedAndTheSyncWaitsNoLonger) {
  // The key arrives padded with blanks and must be stored trimmed: " k3y " and "s3cret" become
  // "k3y:s3cret".
  server.on(std::string(kLoginPath),
            pos::testing::ScriptedReply::json(200, login_answer("till@example", " k3y ", "s3cret")));
  // Starts from a refused sync, so the cleared flag and error in the returned view can be put down
  // to the sign-in.
  app->sync_status().update([](pos::SyncStatus& status) {
    status.auth_refused = true;
    status.last_error = "Sign in again";
  });

  const std::string password(512, 'p');  // the longest accepted, sent as typed
  const auto view = service->sign_in_again(password);
  ASSERT_TRUE(view) << view.error().message;
  EXPECT_FALSE(view->auth_required);
  EXPECT_EQ(view->sync_error, std::nullopt);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, kLoginPath);
  // An old key is in the store at this point, yet the login request must not carry it.
  EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
  const auto body = *pos::parse_json(requests[0].body);
  EXPECT_EQ(body.find("usr")->as_string(), "till@example");
  EXPECT_EQ(body.find("pwd")->as_string(), password);
  EXPECT_EQ(body.find("device_type")->as_string(), "restaurant_pos");
  EXPECT_NE(body.find("device_id"), nullptr);

  EXPECT_EQ(stored(), "k3y:s3cret");
  EXPECT_TRUE(app->erp_link().has_value());
  EXPECT_THAT(session->adopted, ElementsAre("5eal"));
  EXPECT_EQ(stand_ins.events->sync_wakeups, 1);
  EXPECT_THAT(audit_rows(),
              ElementsAre(AuditRow{"signed_in_again", "Device", server.base_url(), R"({"user":"till@example"})",
                                   "till@example", "2026-12-27T09:30:00.000Z"}));

  // Again: a second row, and the second answer's key is the one kept.
  server.on(std::string(kLoginPath), pos::testing::ScriptedReply::json(200, login_answer("till@example", "k2", "s2")));
  ASSERT_TRUE(service->sign_in_again("pw"));
  EXPECT_EQ(stored(), "k2:s2");
  EXPECT_EQ(audit_rows().size(), 2u);
}

TEST_F(SignInAgainTest, RefusalsChangeNothing) {
  struct Case {
    const char* name;
    const char* role;
    std::string password;
    std::optional<pos::testing::ScriptedReply> reply;  // none: the site is not asked
    RestaurantError expected;
  };
  // The first three cases fail before the network is used; 513 bytes is one past the accepted 512.
  // A colon is refused in the key because the stored form joins key and secret with one:
  // "k3y:x:s3cret" could not be split reliably.
  const Case cases[] = {
      {"empty password", "standalone", "", std::nullopt, {ErrorCode::validation, "Password is required"}},
      {"password of 513 bytes",
       "standalone",
       std::string(513, 'p'),
       std::nullopt,
       {ErrorCode::validation, "Password is too long"}},
      {"terminal",
       "terminal",
       "pw",
       std::nullopt,
       {ErrorCode::validation, "This till signs in through its branch master; unpair it and pair it again"}},
      {"wrong password",
       "standalone",
       "pw",
       pos::testing::ScriptedReply::json(401, R"({"exc_type":"AuthenticationError","message":"no"})"),
       {ErrorCode::auth, "Invalid username or password"}},
      {"another user",
       "standalone",
       "pw",
       pos::testing::ScriptedReply::json(200, login_answer("boss@example", "k3y", "s3cret")),
       {ErrorCode::validation, "This till belongs to till@example; sign in as that user or reset the device"}},
      {"key with a colon",
       "standalone",
       "pw",
       pos::testing::ScriptedReply::json(200, login_answer("till@example", "k3y:x", "s3cret")),
       {ErrorCode::validation, "API key contains invalid characters"}},
      {"blank secret",
       "standalone",
       "pw",
       pos::testing::ScriptedReply::json(200, login_answer("till@example", "k3y", "  ")),
       {ErrorCode::validation, "API secret is required"}},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    register_as(each.role);
    server.on(std::string(kLoginPath), each.reply.value_or(pos::testing::ScriptedReply::json(500, "{}")));
    // The server keeps its requests across cases, so the difference is checked and not the total.
    const std::size_t asked_before = server.requests().size();
    EXPECT_EQ(service->sign_in_again(each.password), std::unexpected(each.expected));
    EXPECT_EQ(server.requests().size() - asked_before, each.reply ? 1u : 0u);
    EXPECT_EQ(stored(), "old-key:old-secret");
    EXPECT_THAT(audit_rows(), IsEmpty());
    // The answers with status 200 do carry a seal key, so this also shows that it is not adopted
    // ahead of the other checks.
    EXPECT_THAT(session->adopted, IsEmpty());
    EXPECT_EQ(stand_ins.events->sync_wakeups, 0);
  }
}

TEST_F(SignInAgainTest, ATillNotSetUpIsToldSo) {
  // Clearing the offline prefix alone is enough to count as not set up; the server address, user
  // and role stay filled in.
  run([](pos::Connection& db) { db.execute("UPDATE device_profile SET offline_prefix = NULL WHERE id = 1"); });
  EXPECT_EQ(service->sign_in_again("pw"),
            std::unexpected(RestaurantError(ErrorCode::not_configured, "This till is not set up yet")));
  EXPECT_THAT(server.requests(), IsEmpty());
}

}  // namespace
}  // namespace restaurant
