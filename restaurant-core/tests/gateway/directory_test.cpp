/*
 * Tests how a till fetches its list of servers, using a local HTTPS server and a clock the tests
 * control. A test opens a till, starts the server with its routes and refreshes, then looks at the
 * returned directory, the copy kept in the till's database and the names noted in KnownSites. The
 * failure tests follow the fallback from the online list to the kept copy to the server built into
 * the app. They also check the logged warning, because the refresh itself still succeeds.
 */
#include "restaurant-core/src/gateway/directory.hpp"

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/https_server.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/gateway/kept_directory.hpp"
#include "restaurant-core/tests/support/python_https_server.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using testing::PythonHttpsServer;
using testing::PythonRoute;

// Neither argument is escaped, so both must be free of quotes and backslashes.
std::string entry(std::string_view name, std::string_view url) {
  return fmt::format(R"({{"name":"{}","url":"{}"}})", name, url);
}

// A list of one site padded with blanks to exactly `size` bytes.
std::string padded_list(std::size_t size) {
  // `size` must exceed the length of the head, or the unsigned subtraction below wraps around; the
  // minus one leaves room for the closing bracket. Blanks before the bracket are valid JSON, so
  // the text grows while the list stays the same.
  const std::string head = "[" + entry("Padded", "https://padded.example.com");
  return head + std::string(size - head.size() - 1, ' ') + "]";
}

std::string many_sites(int count) {
  std::string list = "[";
  for (int i = 0; i < count; ++i)
    list += (i ? "," : "") + entry(fmt::format("Site {}", i), fmt::format("https://s{}.example.com", i));
  return list + "]";
}

// open_till and serve have to run before refresh, which dereferences both the app and the server.
// `folder` is declared before `certificate` because the constructor makes the certificate in it,
// and the members that use them are destroyed first.
class DirectoryTest : public ::testing::Test {
 protected:
  DirectoryTest() : certificate(pos::testing::TestCertificate::make(folder.path())) {}

  // The till's core, with or without a default server built in.
  void open_till(std::optional<std::string> default_server = std::nullopt, std::string_view data = "data") {
    AppConfig config;
    config.services.secret_store = std::make_shared<pos::MemorySecretStore>();
    // The till shares the fixture's clock object, so clock->set in a test changes the time an open
    // till sees.
    config.services.clock = clock;
    config.default_server_url = std::move(default_server);
    opened = testing::open_service(std::move(config), folder.path() / data, stand_ins);
  }

  void serve(std::vector<PythonRoute> routes) { server.emplace(folder.path(), certificate, std::move(routes)); }

  DirectorySource source(std::string_view path) const {
    // The test certificate is given as the CA file so that the client accepts the local server.
    return DirectorySource{.url = server->url(path), .tls = pos::TlsConfig{.ca_file = certificate.cert_file}};
  }

  Result<ServerDirectory> refresh(std::string_view path) {
    const DirectorySource from = source(path);
    return refresh_server_directory(*opened.app, sites, &from);
  }

  std::optional<KeptServerDirectory> kept() {
    // value() throws if the database task failed, so an empty optional really means that no copy
    // is kept.
    return job_result(opened.app->db_task([](pos::Connection& db) { return kept_server_directory(db); })).value();
  }

  pos::testing::TempDir folder;
  pos::testing::TestCertificate certificate;
  std::shared_ptr<testing::FixedClock> clock =
      std::make_shared<testing::FixedClock>(*pos::parse_utc_millis("2026-12-29T08:15:42.678Z"));
  testing::ServiceStandIns stand_ins;
  testing::OpenedService opened;
  std::optional<PythonHttpsServer> server;
  KnownSites sites;
};

// 65536 bytes is the largest list accepted; the next test goes one byte over. The clock stands at
// 42.678 seconds and the fetch time reads 42, as the fraction is dropped.
TEST_F(DirectoryTest, ReadsAListOfExactlyTheLimitAndKeepsItInWholeSeconds) {
  open_till();
  serve({{.path = "/servers.json", .body = padded_list(65536), .headers = {{"Content-Type", "application/json"}}}});
  const auto directory = refresh("/servers.json");
  ASSERT_TRUE(directory) << directory.error().message;
  EXPECT_EQ(*directory, (ServerDirectory{.servers = {{"Padded", "https://padded.example.com"}},
                                         .source = DirectoryOrigin::online,
                                         .fetched_at = "2026-12-29T08:15:42Z"}));
  EXPECT_EQ(kept(), (KeptServerDirectory{{{"Padded", "https://padded.example.com"}}, "2026-12-29T08:15:42Z"}));
  // An address with a path below the site still finds the site's name.
  EXPECT_EQ(site_name_for(sites, "https://padded.example.com/app"), "Padded");
  EXPECT_EQ(server->requests(), std::vector<std::string>{"/servers.json\ttovira-restaurant/0.11.2\tapplication/json"});
}

TEST_F(DirectoryTest, RefusesWhatIsTooLargeReadOrDeclaredAndFallsBackToTheBuiltInServer) {
  open_till("https://Erp.Example.COM/");
  // The first body is one byte too long. The second has only two bytes but declares 70000, so the
  // announced length is enough for a refusal.
  serve({{.path = "/long", .body = padded_list(65537)}, {.path = "/declared", .body = "[]", .declared_length = 70000}});
  for (const std::string_view path : {"/long", "/declared"}) {
    const pos::testing::LogCapture logs;
    const auto directory = refresh(path);
    ASSERT_TRUE(directory) << directory.error().message;
    // Nothing was kept before, so the default server is offered, with its lower-case host as the
    // name and no fetch time.
    EXPECT_EQ(*directory, (ServerDirectory{.servers = {{"erp.example.com", "https://erp.example.com"}},
                                           .source = DirectoryOrigin::builtin,
                                           .fetched_at = std::nullopt}))
        << path;
    EXPECT_THAT(logs.lines(), Contains("warning directory larger than 65536 bytes")) << path;
  }
  EXPECT_EQ(kept(), std::nullopt);
}

TEST_F(DirectoryTest, AnErrorStatusGivesTheKeptCopy) {
  open_till();
  serve({{.path = "/servers.json", .body = "[" + entry(" Acme ", "HTTPS://Acme.Example.COM:443/") + "]"}});
  // The clock moves between the two refreshes so that the kept copy's time can be told from that
  // of the failed one. 23:59:59.999 is cut to 23:59:59, not rounded into the next day.
  clock->set(*pos::parse_utc_millis("2026-12-28T23:59:59.999Z"));
  ASSERT_TRUE(refresh("/servers.json"));
  clock->set(*pos::parse_utc_millis("2026-12-29T10:00:00.000Z"));
  // Starting from an empty KnownSites shows that names from the kept copy are noted too, not just
  // those read online.
  KnownSites fresh;
  const pos::testing::LogCapture logs;
  const DirectorySource gone = source("/missing.json");
  const auto directory = refresh_server_directory(*opened.app, fresh, &gone);
  ASSERT_TRUE(directory) << directory.error().message;
  EXPECT_EQ(*directory, (ServerDirectory{.servers = {{"Acme", "https://acme.example.com"}},
                                         .source = DirectoryOrigin::cached,
                                         .fetched_at = "2026-12-28T23:59:59Z"}));
  EXPECT_THAT(logs.lines(), Contains("warning directory answered HTTP 404"));
  EXPECT_EQ(site_name_for(fresh, "https://acme.example.com"), "Acme");
}

TEST_F(DirectoryTest, KeepsTheFirstTwoHundredServers) {
  open_till();
  serve({{.path = "/many", .body = many_sites(250)}});
  const pos::testing::LogCapture logs;
  const auto directory = refresh("/many");
  ASSERT_TRUE(directory) << directory.error().message;
  ASSERT_EQ(directory->servers.size(), 200u);
  // Numbering starts at 0, so the 200th server is Site 199.
  EXPECT_EQ(directory->servers.back(), (ServerEntry{"Site 199", "https://s199.example.com"}));
  int warnings = 0;
  // Adds one for each warning line. The 50 dropped servers share a single warning.
  for (const std::string& line : logs.lines()) warnings += line.starts_with("warning ");
  EXPECT_EQ(warnings, 1);
  EXPECT_THAT(logs.lines(), Contains("warning server directory: servers after the first 200 dropped"));
}

TEST_F(DirectoryTest, FollowsHttpsRedirectsOnly) {
  open_till();
  serve({{.path = "/list", .body = "[" + entry("Acme", "https://acme.example.com") + "]"},
         {.path = "/hop", .status = 302, .headers = {{"Location", "/list"}}},
         {.path = "/plain", .status = 302, .headers = {{"Location", "http://127.0.0.1:9/list"}}}});
  const auto followed = refresh("/hop");
  ASSERT_TRUE(followed) << followed.error().message;
  EXPECT_EQ(followed->source, DirectoryOrigin::online);

  const pos::testing::LogCapture logs;
  const auto refused = refresh("/plain");
  ASSERT_TRUE(refused) << refused.error().message;
  // The list kept by the first refresh takes over.
  EXPECT_EQ(refused->source, DirectoryOrigin::cached);
  EXPECT_THAT(logs.lines(), Contains(HasSubstr("warning directory not reachable: ")));
  // These are /hop, /list and /plain; the refused redirect causes no further request to this
  // server.
  EXPECT_EQ(server->requests().size(), 3u);
}

TEST_F(DirectoryTest, UnreachableWithNothingKeptOffersTheDefaultServerOrNothing) {
  open_till("https://Erp.Example.COM:443/");
  serve({});
  const DirectorySource closed{.url = "https://127.0.0.1:9/servers.json"};
  const auto builtin = refresh_server_directory(*opened.app, sites, &closed);
  ASSERT_TRUE(builtin) << builtin.error().message;
  EXPECT_EQ(*builtin, (ServerDirectory{.servers = {{"erp.example.com", "https://erp.example.com"}},
                                       .source = DirectoryOrigin::builtin,
                                       .fetched_at = std::nullopt}));
  EXPECT_EQ(site_name_for(sites, "https://erp.example.com"), "erp.example.com");

  // A separate data folder gives this till a database of its own. Its default server is plain
  // http, which is not offered.
  open_till("http://plain.example.com", "plain");
  const pos::testing::LogCapture logs;
  // A null source stands for an app with no directory address built in. With no kept copy and no
  // usable default the list is empty, yet the call succeeds and the origin is still builtin.
  const auto refused = refresh_server_directory(*opened.app, sites, nullptr);
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, (ServerDirectory{.servers = {}, .source = DirectoryOrigin::builtin, .fetched_at = std::nullopt}));
  EXPECT_THAT(logs.lines(), Contains("warning directory address refused: none built into the app"));
  EXPECT_THAT(logs.lines(), Contains("warning built-in server address not offered (not https)"));
}

}  // namespace
}  // namespace restaurant
