/*
 * Signs a till in to its site against a scripted HTTPS server on loopback and checks what is left
 * behind in the database, the credential store, the log and the running service. A sign-in may
 * start at the gateway, which names the site, or directly with a known site; from there it logs
 * in, asks for the capabilities and lists the profiles. Then the credential is stored, the device
 * row and its audit row are written, and the link comes up. The tests stop this chain at different
 * points and check that the later effects are absent. The fixture starts each test with the till
 * pointing at an old server whose credential is stored, so both a change and a refusal can be
 * seen.
 */
#include "restaurant-core/src/service/setup/site_sign_in.hpp"

#include <chrono>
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
using pos::testing::ScriptedReply;
using ::testing::AnyOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

const pos::Instant kNow = sys_days{2026y / 12 / 27} + 9h + 30min;
constexpr std::string_view kGatewayPath = "/api/device/find-site";
constexpr std::string_view kLoginPath = "/api/method/tovira_pos_api.api.auth.login";
constexpr std::string_view kCapabilitiesPath = "/api/method/tovira_pos_api.api.sync.get_sync_capabilities";
constexpr std::string_view kProfilesPath = "/api/method/tovira_pos_api.api.device.list_pos_profiles";
constexpr std::string_view kOldServer = "https://old.tovira.example";

// Key and secret go into the JSON unescaped, so they must not hold quotes or backslashes.
std::string login_answer(std::string_view key, std::string_view secret) {
  return fmt::format(
      R"({{"message":{{"user":"cook@outlet.example","full_name":"Cook","api_key":"{}","api_secret":"{}",)"
      R"("key_kind":"user"}}}})",
      key, secret);
}

// Names a frappe version but none for erpnext, which is why the expected server version reads
// "frappe 15.2 / erpnext ?".
std::string capabilities_answer(int protocol) {
  return fmt::format(R"({{"message":{{"protocol_version":{},"frappe_version":"15.2","user":"cook@outlet.example",)"
                     R"("site_timezone":"Asia/Amman","features":{{"fawtara":true,"verify_page":true}}}}}})",
                     protocol);
}

// "Main" says nothing about the restaurant mode and "Bar" switches it off with 0, so the two tell
// an undecided profile from a refused one.
constexpr std::string_view kTwoProfiles =
    R"({"message":[{"name":"Main","company":"Co","warehouse":"W","currency":"JOD"},)"
    R"({"name":"Bar","company":"Co","warehouse":"W","currency":"USD","restaurant_mode":0}]})";

// The credential store of the till, whose writes can be refused.
class RefusingStore final : public pos::SecretStore {
 public:
  pos::Result<std::optional<std::string>> get_secret(std::string_view user) override { return kept.get_secret(user); }
  pos::Result<void> set_secret(std::string_view user, std::string_view value) override {
    // Refuses before the inner store is touched, so the old value stays. Reads and deletions still
    // work while writes are refused, which lets a test look at what is kept.
    if (refuse_writes) return std::unexpected(pos::CoreError::database("credential store: locked"));
    return kept.set_secret(user, value);
  }
  pos::Result<void> delete_secret(std::string_view user) override { return kept.delete_secret(user); }

  pos::MemorySecretStore kept;
  bool refuse_writes = false;
};

// Vouches for a fixed list of addresses, so a test can decide which sites the till accepts without
// storing a directory in the database.
class KeptCopy final : public KeptSiteDirectory {
 public:
  explicit KeptCopy(std::vector<std::string> addresses) : addresses_(std::move(addresses)) {}
  Result<std::vector<std::string>> site_addresses() const override { return addresses_; }

 private:
  std::vector<std::string> addresses_;
};

// A till once connected to another site (not registered there), about to
// sign in to a site that is a real HTTPS server on loopback, which also
// stands in for the sign-in gateway.
class SiteSignInTest : public ::testing::Test {
 protected:
  SiteSignInTest() {
    AppConfig config;
    config.services.secret_store = store;
    config.services.clock = std::make_shared<testing::FixedClock>(kNow);
    config.services.connector = testing::test_site_connector(certificate.cert_file);
    // Taken before `config` is moved away below. The test that builds a second service needs the
    // same shared state.
    shared = config.shared;
    auto opened = testing::open_service(std::move(config), dir.path() / "data", stand_ins);
    app = std::move(opened.app);
    service = std::move(opened.service);
    // Starts with nobody acting on the till. The test of a locked till puts an error here instead.
    stand_ins.acting_user->answer = std::nullopt;
    run([](pos::Connection& db) {
      // Sets the address and the user but no short name, profile or prefix, so the till counts as
      // connected before but not registered, and may change its server.
      db.execute("UPDATE device_profile SET server_url = ?1, erp_user = 'old@outlet.example' WHERE id = 1", kOldServer);
    });
    // Fatal test assertions cannot be used in a constructor, so a failed preparation throws.
    if (!store->set_secret(kOldServer, "old-key:old-secret")) throw std::runtime_error("not stored");
    // The key is sent with spaces around it on purpose: the stored credential is expected as
    // "k3y:s3cret", so the sign-in has to trim it. These replies stay in force until a test
    // scripts the same path again.
    server.on(std::string(kLoginPath), ScriptedReply::json(200, login_answer(" k3y ", "s3cret")));
    server.on(std::string(kCapabilitiesPath), ScriptedReply::json(200, capabilities_answer(1)));
    server.on(std::string(kProfilesPath), ScriptedReply::json(200, std::string(kTwoProfiles)));
  }

  // Throws when the task fails, so the readers below never go on to return a value that was not
  // filled. It also works in the constructor, where an assertion would not.
  template <class Work>
  void run(Work&& work) {
    auto done = app->db_task([&](pos::Connection& db) -> pos::Result<void> {
      work(db);
      return {};
    });
    if (!done) throw std::runtime_error(done.error().message);
  }

  // An empty result means that no credential is stored for the address; a store that cannot be
  // read throws.
  std::optional<std::string> secret_at(std::string_view url) const { return store->get_secret(url).value(); }
  KnownSite site() const { return {.url = server.base_url(), .name = "Main Site"}; }

  // Lists the requests since the fixture was built, in order of arrival. A test with several
  // sign-ins has to cut off the earlier ones itself.
  std::vector<std::string> paths_asked() const {
    std::vector<std::string> paths;
    for (const auto& request : server.requests()) paths.push_back(request.path);
    return paths;
  }

  using DeviceRow = std::tuple<std::string, std::string, std::string, bool, bool, std::optional<std::string>>;
  // Row 1 must exist, since the result is dereferenced unchecked. A server version that is NULL is
  // read as an empty text, while a missing time zone stays empty as an optional.
  DeviceRow device_row() {
    DeviceRow row;
    run([&](pos::Connection& db) {
      row = *db.query_row<std::string, std::string, std::string, bool, bool, std::optional<std::string>>(
          "SELECT server_url, erp_user, coalesce(server_version, ''), fawtara, verify_page, site_timezone "
          "FROM device_profile WHERE id = 1");
    });
    return row;
  }

  using AuditRow = std::tuple<std::string, std::string, std::string, std::string, std::string>;
  // Sorted by id, so the rows come in the order in which the sign-ins were recorded.
  std::vector<AuditRow> connected_rows() {
    std::vector<AuditRow> rows;
    run([&](pos::Connection& db) {
      rows = db.query<std::string, std::string, std::string, std::string, std::string>(
          "SELECT entity_type, entity_id, detail_json, actor, created_at FROM audit_event "
          "WHERE event_type = 'device_connected' ORDER BY id");
    });
    return rows;
  }

  // Gives nothing when the key has no row, which is how the tests see that a failed sign-in
  // recorded no site.
  std::optional<std::string> setup_site() {
    std::optional<std::string> value;
    run([&](pos::Connection& db) {
      const auto row = db.query_row<std::string>("SELECT value FROM rest_meta WHERE key = 'setup_site'");
      if (row) value = std::get<0>(*row);
    });
    return value;
  }

  // The order of the members matters: the certificate is written into `dir` and the server is
  // built from the certificate. They are destroyed in reverse, so the service and the app go
  // before the server and the folder.
  pos::testing::LogCapture log;
  pos::testing::TempDir dir;
  pos::testing::TestCertificate certificate = pos::testing::TestCertificate::make(dir.path());
  pos::testing::TestHttpsServer server{certificate};
  std::shared_ptr<RefusingStore> store = std::make_shared<RefusingStore>();
  testing::ServiceStandIns stand_ins;
  std::shared_ptr<RestaurantSharedState> shared;
  std::shared_ptr<pos::PosApp> app;
  std::unique_ptr<RestaurantService> service;
};

TEST_F(SiteSignInTest, TheGatewaysTrustedSiteBecomesTheTillsServer) {
  server.on(std::string(kGatewayPath),
            ScriptedReply::json(
                200, fmt::format(R"({{"ok":true,"site_url":"{}","site_name":"Main Site"}})", server.base_url())));
  // The gateway client gets the certificate itself, since it is opened apart from the service and
  // its connector.
  const auto gateway = SignInGatewayClient::open(SignInGateway{.url = server.base_url() + std::string(kGatewayPath),
                                                               .domain = "tovira.example"},
                                                 pos::TlsConfig{.ca_file = certificate.cert_file})
                           .value();
  const KeptCopy kept({server.base_url()});
  const std::string user = std::string(128, 'c') + "@outlet.site";  // 140 characters, the longest accepted

  // The spaces around the user are not counted: 142 characters are passed, 140 remain after
  // trimming and are accepted. The password is sent exactly as typed, with its inner space.
  const auto signed_in = service->find_site(&gateway, kept, " " + user + " ", "pass word");
  ASSERT_TRUE(signed_in) << signed_in.error().message;
  // The last two members of a profile tell whether it may be used for a restaurant and whether the
  // server has decided that. "Main" left it open and gets true, false; "Bar" said 0 and gets
  // false, true.
  EXPECT_EQ(*signed_in, (SiteSignIn{.user = "cook@outlet.example",
                                    .server_version = "frappe 15.2 / erpnext ?",
                                    .site_name = "Main Site",
                                    .profiles = {{"Main", "Co", "JOD", true, false}, {"Bar", "Co", "USD", false, true}},
                                    .fawtara = true}));

  // The order is fixed, and the checks below pick requests by position: 1 is the login and 3 the
  // list of profiles, which must already carry the new token.
  EXPECT_THAT(paths_asked(), ElementsAre(kGatewayPath, kLoginPath, kCapabilitiesPath, kProfilesPath));
  const auto login = *pos::parse_json(server.requests()[1].body);
  EXPECT_EQ(login.find("usr")->as_string(), user);
  EXPECT_EQ(login.find("pwd")->as_string(), "pass word");
  EXPECT_EQ(server.requests()[3].header("Authorization"), "token k3y:s3cret");

  // The credential is filed under the new address and the old server's is removed, so the till
  // does not keep a key to a site it has left.
  EXPECT_EQ(secret_at(server.base_url()), "k3y:s3cret");
  EXPECT_EQ(secret_at(kOldServer), std::nullopt);
  EXPECT_EQ(device_row(),
            (DeviceRow{server.base_url(), "cook@outlet.example", "frappe 15.2 / erpnext ?", true, true, "Asia/Amman"}));
  // The actor is the user named in the server's answer, not the text typed at the till, and the
  // time comes from the fixed clock.
  EXPECT_THAT(connected_rows(), ElementsAre(AuditRow{"Device", server.base_url(), R"({"user":"cook@outlet.example"})",
                                                     "cook@outlet.example", "2026-12-27T09:30:00.000Z"}));
  EXPECT_EQ(setup_site(), fmt::format(R"({{"url":"{}","name":"Main Site"}})", server.base_url()));
  // The link works at once, without reopening the service.
  EXPECT_TRUE(app->erp_link().has_value());
  EXPECT_TRUE(app->current_sync_status().online);
  EXPECT_EQ(site_name_for(service->known_sites(), server.base_url()), "Main Site");
  // Both profiles are kept for later lookups; "undecided" is an entry of its own and differs from
  // a name that was not listed.
  EXPECT_EQ(service->profile_modes().find("Bar"), pos::RestaurantMode::off);
  EXPECT_EQ(service->profile_modes().find("Main"), pos::RestaurantMode::undecided);

  // Signing in again lists only the new answer's profiles.
  server.on(std::string(kProfilesPath),
            ScriptedReply::json(200, R"({"message":[{"name":"Patio","restaurant_mode":"1"}]})"));
  // Takes the site as given and so skips the gateway. The till may sign in again because it is
  // still not registered.
  const auto again = service->sign_in_to_site(site(), user, "pass word");
  ASSERT_TRUE(again) << again.error().message;
  // A missing company or currency becomes an empty text, and the mode "1" sent as text counts as
  // on.
  EXPECT_THAT(again->profiles, ElementsAre(PosProfileChoice{"Patio", "", "", true, true}));
  EXPECT_EQ(service->profile_modes().find("Patio"), pos::RestaurantMode::on);
  // The modes of the earlier answer are replaced, not merged: "Bar" is now unknown instead of off.
  EXPECT_EQ(service->profile_modes().find("Bar"), std::nullopt);
  EXPECT_EQ(connected_rows().size(), 2u);
  // Covers both sign-ins, and looks for the bare key and secret as well as the typed password.
  for (const std::string& line : log.lines()) {
    EXPECT_THAT(line, Not(AnyOf(HasSubstr("pass word"), HasSubstr("s3cret"), HasSubstr("k3y"))));
  }
}

TEST_F(SiteSignInTest, RefusalsKeepTheTillAsItWas) {
  struct Case {
    const char* name;
    std::string user;
    std::string password;
    const char* role;
    bool registered;
    int protocol;
    std::optional<ScriptedReply> login;  // none: the usual answer
    RestaurantError expected;
    // The paths this attempt may ask for. An empty list means that the refusal has to come before
    // anything is sent to the site.
    std::vector<std::string_view> asked;
  };
  const RestaurantError bad_user(ErrorCode::validation, "Username contains invalid characters");
  // The first seven cases are refused on the till itself; 141 characters is one more than the
  // limit. The last two need the server: a wrong password ends after the login, and an unsupported
  // protocol after the capabilities, before the profiles are asked for.
  const Case cases[] = {
      {"user of 141 characters", std::string(141, 'c'), "pw", "standalone", false, 1, {}, bad_user, {}},
      {"user with a tab", "cook\t@outlet.example", "pw", "standalone", false, 1, {}, bad_user, {}},
      {"user with a C1 control", "cook\u0085@outlet.example", "pw", "standalone", false, 1, {}, bad_user, {}},
      {"blank user", " \t ", "pw", "standalone", false, 1, {}, {ErrorCode::validation, "Username is required"}, {}},
      {"empty password", "cook", "", "standalone", false, 1, {}, {ErrorCode::validation, "Password is required"}, {}},
      {"paired terminal",
       "cook",
       "pw",
       "terminal",
       false,
       1,
       {},
       {ErrorCode::validation, "This till is paired with a branch master; unpair it before connecting to tovira erp"},
       {}},
      {"registered to another server",
       "cook",
       "pw",
       "standalone",
       true,
       1,
       {},
       {ErrorCode::validation, fmt::format("This till is registered to {}. Reset the device before connecting to "
                                           "another server.",
                                           kOldServer)},
       {}},
      {"wrong password",
       "cook",
       "pw",
       "standalone",
       false,
       1,
       ScriptedReply::json(401, R"({"exc_type":"AuthenticationError","message":"no"})"),
       {ErrorCode::auth, "Invalid username or password"},
       {kLoginPath}},
      {"sync protocol 0",
       "cook",
       "pw",
       "standalone",
       false,
       0,
       {},
       {ErrorCode::server, "Server speaks sync protocol 0, this till needs 1"},
       {kLoginPath, kCapabilitiesPath}},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    // The cases share one till, so role and registration are written anew each time. Those that
    // are not registered put NULL into all three columns, which undoes what the registered case
    // left.
    run([&](pos::Connection& db) {
      db.execute("UPDATE device_profile SET role = ?1, device_short = ?2, pos_profile = ?2, offline_prefix = ?2",
                 each.role, each.registered ? std::optional<std::string>("T1") : std::nullopt);
    });
    // Both replies are scripted again because they outlast a case: the 401 of the wrong password
    // would otherwise also stop the protocol case at its login.
    server.on(std::string(kLoginPath), each.login.value_or(ScriptedReply::json(200, login_answer("k3y", "s3cret"))));
    server.on(std::string(kCapabilitiesPath), ScriptedReply::json(200, capabilities_answer(each.protocol)));
    const std::size_t asked_before = server.requests().size();

    EXPECT_EQ(service->sign_in_to_site(site(), each.user, each.password), std::unexpected(each.expected));
    std::vector<std::string> asked = paths_asked();
    // Requests pile up across the cases, so those counted before this attempt are cut off. In the
    // protocol case one login came before, three requests are listed in all, and two remain to
    // compare.
    asked.erase(asked.begin(), asked.begin() + static_cast<std::ptrdiff_t>(asked_before));
    EXPECT_EQ(asked, std::vector<std::string>(each.asked.begin(), each.asked.end()));
    // Holds for the protocol case too, where the login had already handed out a key: nothing is
    // stored until the server's capabilities are accepted.
    EXPECT_EQ(secret_at(server.base_url()), std::nullopt);
    EXPECT_EQ(secret_at(kOldServer), "old-key:old-secret");
    EXPECT_EQ(std::get<0>(device_row()), kOldServer);
    EXPECT_THAT(connected_rows(), IsEmpty());
    EXPECT_EQ(setup_site(), std::nullopt);
    EXPECT_FALSE(app->erp_link().has_value());
  }
}

// The lock is checked before the first request, but the site's name is remembered even earlier, so
// messages can already name the site.
TEST_F(SiteSignInTest, ALockedTillAsksNobodyButNamesTheSite) {
  stand_ins.acting_user->answer =
      std::unexpected(RestaurantError(ErrorCode::locked, "The till is locked. Enter your PIN to continue."));
  EXPECT_EQ(service->sign_in_to_site(site(), "cook", "pw"),
            std::unexpected(RestaurantError(ErrorCode::locked, "The till is locked. Enter your PIN to continue.")));
  EXPECT_THAT(server.requests(), IsEmpty());
  // The whole log is compared, so a further line or one with the address in place of the name
  // would fail here.
  EXPECT_THAT(log.lines(), ElementsAre("info setup: signing in at Main Site"));
  EXPECT_EQ(site_name_for(service->known_sites(), server.base_url()), "Main Site");
}

// The credential is written before the device row changes. When the store refuses, the till keeps
// its old server together with the key that belongs to it.
TEST_F(SiteSignInTest, ACredentialThatCannotBeStoredLeavesTheOldOne) {
  store->refuse_writes = true;
  EXPECT_EQ(service->sign_in_to_site(site(), "cook", "pw"),
            std::unexpected(RestaurantError(ErrorCode::internal, "credential store: locked")));
  EXPECT_EQ(secret_at(kOldServer), "old-key:old-secret");
  EXPECT_EQ(std::get<0>(device_row()), kOldServer);
  EXPECT_THAT(connected_rows(), IsEmpty());
  EXPECT_EQ(setup_site(), std::nullopt);
  EXPECT_FALSE(app->erp_link().has_value());
}

TEST_F(SiteSignInTest, AServerLinkWhoseAuditRowFailsIsNotKept) {
  run([](pos::Connection& db) {
    // Makes the audit insert fail after the login and the credential have succeeded, which reaches
    // the last step of the sign-in.
    db.execute("CREATE TRIGGER refuse_audit BEFORE INSERT ON audit_event BEGIN SELECT RAISE(ABORT, 'refused'); END");
  });
  const auto signed_in = service->sign_in_to_site(site(), "cook", "pw");
  ASSERT_FALSE(signed_in);
  EXPECT_EQ(signed_in.error().code, ErrorCode::internal);
  // The device row and the audit row stand or fall together: the failed insert also takes back the
  // new address, user, version and time zone.
  EXPECT_EQ(device_row(), (DeviceRow{std::string(kOldServer), "old@outlet.example", "", false, false, std::nullopt}));
  EXPECT_EQ(secret_at(server.base_url()), "k3y:s3cret");  // the credential was stored before
  EXPECT_EQ(setup_site(), std::nullopt);
  EXPECT_FALSE(app->erp_link().has_value());
}

TEST_F(SiteSignInTest, TheServicesOwnGatewayAndTheDirectoryKeptOnTheTillFindTheSite) {
  server.on(std::string(kGatewayPath),
            ScriptedReply::json(
                200, fmt::format(R"({{"ok":true,"site_url":"{}","site_name":"Main Site"}})", server.base_url())));
  // The loopback site is outside the gateway's domain: only the kept directory vouches for it.
  SetupLinks links{
      .gateway = SignInGatewayClient::open(
                     SignInGateway{.url = server.base_url() + std::string(kGatewayPath), .domain = "tovira.example"},
                     pos::TlsConfig{.ca_file = certificate.cert_file})
                     .value(),
      .server_directory_url = std::nullopt,
      .server_tls = std::nullopt};
  // A second service over the same app and shared state, this one with its own gateway. The
  // fixture's service has none and is used for the contrast at the end.
  const RestaurantService linked(app, shared, stand_ins.seams(), std::move(links));
  const std::unexpected<RestaurantError> unreachable(RestaurantError(ErrorCode::offline, kSitesUnreachable));
  // The gateway does answer with a site here, but no directory is stored yet to confirm it, so the
  // till reports the sites as unreachable.
  EXPECT_EQ(linked.find_site("cook", "pw"), unreachable);

  run([&](pos::Connection& db) {
    // The address is stored with a trailing slash and the gateway names it without one; the two
    // still have to match.
    db.execute("INSERT INTO rest_meta (key, value) VALUES ('server_directory', ?1)",
               fmt::format(R"({{"servers":[{{"name":"Main","url":"{}/"}}],"fetchedAt":"2026-12-27T09:00:00Z"}})",
                           server.base_url()));
  });
  const auto signed_in = linked.find_site("cook", "pw");
  ASSERT_TRUE(signed_in) << signed_in.error().message;
  // The directory merely confirms the address. The name shown is the gateway's "Main Site", not
  // the directory's "Main".
  EXPECT_EQ(signed_in->site_name, "Main Site");
  EXPECT_EQ(std::get<0>(device_row()), server.base_url());

  // A service built without a gateway asks nobody.
  const std::size_t asked = server.requests().size();
  EXPECT_EQ(service->find_site("cook", "pw"), unreachable);
  EXPECT_EQ(server.requests().size(), asked);
}

}  // namespace
}  // namespace restaurant
