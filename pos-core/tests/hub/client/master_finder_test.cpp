/*
 * Checks how a till asks an address who answers there, and how a paired terminal follows its
 * master when the master's address changes. A real hub runs on loopback inside the test process,
 * while a scripted browser decides what the network appears to list. The rediscovery fixture
 * stores a stale address and URL for that hub, and each test sets the list, moves the fake clock
 * and calls the finder. Results are read from the places a move touches: the profile row, the
 * secret store, the live link, the audit table and the log.
 */
#include "pos-core/src/hub/client/master_finder.hpp"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/hub/server/tls.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/tests/app/served_till.hpp"
#include "pos-core/tests/hub/hub_service_fixture.hpp"
#include "pos-core/tests/support/fake_clock.hpp"
#include "pos-core/tests/support/https_server.hpp"
#include "pos-core/tests/support/log_capture.hpp"

namespace pos {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using testing::HubServiceFixture;

// The masters a test puts on the network; counts the looks.
class ListedHubs final : public HubBrowsing {
 public:
  Result<std::vector<DiscoveredHubView>> browse_hubs(std::chrono::milliseconds) const override {
    // The count lets a test tell a look that found nothing from no look at all, since both make
    // the finder return false. It is mutable because browsing is a const call.
    ++browses;
    return hubs;
  }
  std::vector<DiscoveredHubView> hubs;
  mutable std::atomic<int> browses = 0;
};

// A branch master on loopback, registered on its back office.
class RegisteredHub {
 public:
  RegisteredHub() {
    const auto done = fixture.hub.app->db_task([](Connection& db) {
      // The device name set here is the one the probe test expects back as the master's name.
      db.execute(
          "UPDATE device_profile SET server_url = 'https://erp.example', erp_user = 'hub@example.com', "
          "device_name = 'Main hub', device_short = 'H1', pos_profile = 'Main Street POS', offline_prefix = 'H1-' "
          "WHERE id = 1");
      return Result<void>{};
    });
    // GoogleTest's fatal assertions cannot be used in a constructor, so a failed setup throws and
    // the test fails there.
    if (!done) throw std::runtime_error(done.error().message);
  }
  std::string address() const { return fmt::format("127.0.0.1:{}", fixture.hub.listener->port()); }
  const std::string& fingerprint() const { return fixture.hub.certificate.fingerprint; }

  HubServiceFixture fixture;
};

TEST(ProbeHub, ShowsTheMastersNameAndTheCertificateItPresented) {
  RegisteredHub hub;
  auto& app = *hub.fixture.hub.app;
  // The spaces around the address stand for careless typing. The expected view holds the bare
  // address, so the probe has to trim before it connects and before it reports.
  const auto probed = probe_hub(app, fmt::format(" {} ", hub.address()));
  ASSERT_TRUE(probed) << probed.error().message;
  EXPECT_EQ(*probed,
            (DiscoveredHubView{
                .name = "Main hub", .address = hub.address(), .fingerprint = fingerprint_display(hub.fingerprint())}));
  // A SHA-256 fingerprint has 64 hex digits, shown as 32 pairs with 31 separators between them: 64
  // + 31 = 95 characters.
  EXPECT_EQ(probed->fingerprint.size(), 95u);

  // A TLS server that is no master: its address as the name, its certificate.
  testing::TempDir folder;
  const auto certificate = testing::TestCertificate::make(folder.path());
  testing::TestHttpsServer other(certificate);
  other.on("/api/method/tovira_pos_api.api.hub.info", testing::ScriptedReply::json(500, "{}"));
  const std::string other_address = fmt::format("127.0.0.1:{}", other.port());
  const auto stranger = probe_hub(app, other_address);
  ASSERT_TRUE(stranger) << stranger.error().message;
  EXPECT_EQ(*stranger, (DiscoveredHubView{.name = other_address,
                                          .address = other_address,
                                          .fingerprint = fingerprint_display(certificate.tool_fingerprint)}));
  // Whoever answers at a typed address is still unknown, so the probe must not carry a credential.
  // Using at(0) also proves that the request did arrive, because it throws on an empty list.
  EXPECT_EQ(other.requests().at(0).header("Authorization"), std::nullopt);

  // Nothing listening.
  std::uint16_t free_port = 0;
  {
    boost::asio::io_context io;
    // Port 0 makes the system pick an unused port. The acceptor closes at the end of this block,
    // so the probe below meets a port where nobody listens.
    boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::address_v4::loopback(), 0});
    free_port = probe.local_endpoint().port();
  }
  EXPECT_EQ(probe_hub(app, fmt::format("127.0.0.1:{}", free_port)).error(),
            CoreError::offline(fmt::format("No Tovira POS branch master answered at 127.0.0.1:{}. Check the address "
                                           "and that both PCs are on the same network.",
                                           free_port)));
  // Text that cannot be an address is an input error, kept apart from the offline error of a
  // well-formed address that nobody answers.
  EXPECT_EQ(probe_hub(app, "not an address at all").error().kind, CoreErrorKind::validation);
}

// A terminal paired with the hub as "t-till", which last knew it at an
// address where it no longer answers.
class RediscoveryTest : public ::testing::Test {
 protected:
  RediscoveryTest() {
    CoreConfig config = testing::plain_config();
    // The fixture keeps its own pointers to the clock, the secret store and the finder, so a test
    // can move time and look at the stored credentials after the configuration has gone into the
    // till.
    config.clock = clock;
    config.secret_store = secrets;
    config.branch_master_finder = finder;
    auto built = PosApp::build(testing::open_core_database(folder.path() / "till.db", testing::at(8, 0)),
                               StartupEnv{folder.path(), "0.11.2", "linux", std::nullopt}, std::move(config));
    if (!built) throw std::runtime_error(built.error().message);
    till = *built;
    const auto paired = till->db_task([&](Connection& db) {
      // Only the address and the URL are stale. The fingerprint is the running hub's own, which is
      // what lets the finder recognise the hub elsewhere.
      db.execute(
          "UPDATE device_profile SET role = 'terminal', server_url = ?1, hub_address = ?2, hub_fingerprint = ?3, "
          "device_short = 'S-t-till', pos_profile = 'Main Street POS', offline_prefix = 'T-' WHERE id = 1",
          kOldUrl, kOldAddress, hub.fingerprint());
      return Result<void>{};
    });
    if (!paired) throw std::runtime_error(paired.error().message);
    // Credentials are filed under the server URL as id and secret joined by a colon. A changed
    // address therefore means a new entry as well as a new profile row.
    if (!secrets->set_secret(kOldUrl, "t-till:secret-t-till")) throw std::runtime_error("secret");
  }

  // The hub listed with its fingerprint as a browser may write it.
  void list_hub_at(const std::string& address) {
    // Display form has separators and the loop then lowers the case, so a match here proves that
    // fingerprints are compared by their digits and not by their spelling.
    std::string lower = fingerprint_display(hub.fingerprint());
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    browser->hubs = {{.name = "Main hub", .address = address, .fingerprint = lower}};
  }

  std::string profile_address() {
    return *till->db_task([](Connection& db) -> Result<std::string> {
      const auto [address, url] =
          *db.query_row<std::string, std::string>("SELECT hub_address, server_url FROM device_profile WHERE id = 1");
      return address + " " + url;
    });
  }

  std::optional<std::string> secret(const std::string& url) { return *secrets->get_secret(url); }

  static constexpr std::string_view kOldAddress = "127.0.0.1:9";
  static constexpr std::string_view kOldUrl = "https://127.0.0.1:9";

  RegisteredHub hub;
  testing::TempDir folder;
  std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>(testing::at(9, 0), std::nullopt);
  std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
  std::shared_ptr<ListedHubs> browser = std::make_shared<ListedHubs>();
  std::shared_ptr<PosApp> till;
  // Built from the browser, so it has to be declared after it: members are initialised in the
  // order of declaration.
  std::shared_ptr<MdnsMasterFinder> finder = std::make_shared<MdnsMasterFinder>(browser);
};

TEST_F(RediscoveryTest, FollowsTheMasterToItsNewAddressWithItsCredential) {
  const std::string address = hub.address();
  const std::string url = "https://" + address;
  list_hub_at(address);
  EXPECT_TRUE(finder->rediscover_branch_master(*till));
  EXPECT_EQ(profile_address(), address + " " + url);
  EXPECT_EQ(secret(url), "t-till:secret-t-till");
  EXPECT_EQ(secret(std::string(kOldUrl)), std::nullopt);
  ASSERT_TRUE(till->erp_link());
  // The profile and the secret could both be right while the till still held its old link. A call
  // that the hub answers shows that the link was replaced too.
  EXPECT_TRUE(till->erp_link()->call("sync.get_sync_capabilities", JsonValue::object()));
  EXPECT_EQ(*till->db_task([](Connection& db) -> Result<std::string> {
    return std::get<0>(*db.query_row<std::string>(
        "SELECT entity_id || ' ' || detail_json FROM audit_event WHERE event_type = 'hub_address_changed' AND "
        "entity_type = 'Device'"));
  }),
            address + R"( {"from":"127.0.0.1:9","to":")" + address + R"("})");
}

TEST_F(RediscoveryTest, LooksAtMostOnceInTwoMinutes) {
  list_hub_at(std::string(kOldAddress));  // found where it was: not moved
  const testing::LogCapture logs;
  // This look finds the master where it already was and returns false, but it still starts the two
  // minutes.
  EXPECT_FALSE(finder->rediscover_branch_master(*till));
  EXPECT_EQ(browser->browses.load(), 1);
  clock->advance(std::chrono::seconds(60));
  list_hub_at(hub.address());
  // The hub is now listed at its real address, yet only 60 seconds have passed. The finder returns
  // without browsing, so the count stays at 1 and the profile is untouched.
  EXPECT_FALSE(finder->rediscover_branch_master(*till));
  EXPECT_EQ(browser->browses.load(), 1);
  EXPECT_EQ(profile_address(), "127.0.0.1:9 https://127.0.0.1:9");
  EXPECT_TRUE(logs.lines().empty());
  // 60 + 60 seconds makes exactly two minutes, and the next look is allowed at that point, not
  // only after it.
  clock->advance(std::chrono::seconds(60));
  EXPECT_TRUE(finder->rediscover_branch_master(*till));
  EXPECT_EQ(browser->browses.load(), 2);
}

TEST_F(RediscoveryTest, AFailedSaveDropsTheNewCredentialAndAWrongSecretMovesNothing) {
  const std::string url = "https://" + hub.address();
  list_hub_at(hub.address());
  ASSERT_TRUE(till->db_task([](Connection& db) {
    // The trigger aborts any update of the hub address, so the move fails at saving the profile,
    // although the hub was found and accepts the credential.
    db.execute(
        "CREATE TRIGGER refuse_move BEFORE UPDATE OF hub_address ON device_profile "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    return Result<void>{};
  }));
  {
    const testing::LogCapture logs;
    EXPECT_FALSE(finder->rediscover_branch_master(*till));
    EXPECT_THAT(logs.lines(), Contains(HasSubstr("info branch master not found at another address: database error")));
  }
  // The entry for the new URL must not outlive the failed save, while the old entry has to stay,
  // because the profile still points at the old URL.
  EXPECT_EQ(secret(url), std::nullopt);
  EXPECT_EQ(secret(std::string(kOldUrl)), "t-till:secret-t-till");
  EXPECT_EQ(profile_address(), "127.0.0.1:9 https://127.0.0.1:9");

  ASSERT_TRUE(till->db_task([](Connection& db) {
    db.execute("DROP TRIGGER refuse_move");
    return Result<void>{};
  }));
  ASSERT_TRUE(secrets->set_secret(kOldUrl, "t-till:wrong"));
  // The failed look used up its two minutes like any other. Without this step the finder would
  // return false before trying the wrong secret, and the expected log line would be absent.
  clock->advance(std::chrono::seconds(120));
  const testing::LogCapture logs;
  EXPECT_FALSE(finder->rediscover_branch_master(*till));
  EXPECT_THAT(logs.lines(), Contains(HasSubstr("info branch master not found at another address: ")));
  EXPECT_EQ(secret(url), std::nullopt);
  EXPECT_EQ(profile_address(), "127.0.0.1:9 https://127.0.0.1:9");
}

TEST_F(RediscoveryTest, DiscoveryListsWhatTheFindersBrowserHears) {
  list_hub_at("192.168.1.30:8456");
  // The same browser object is expected, not an equal one, so listing hubs and rediscovery share
  // one source.
  EXPECT_EQ(hub_browser(*till), browser);
  EXPECT_EQ(discover_hubs(*till), browser->hubs);
  EXPECT_EQ(hub_browser(*hub.fixture.hub.app), nullptr);
  EXPECT_EQ(discover_hubs(*hub.fixture.hub.app).error(),
            CoreError::database("mDNS: this till does not browse for branch masters"));
}

}  // namespace
}  // namespace pos
