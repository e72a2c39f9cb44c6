// A kitchen screen in headless Chromium: it pairs with the hub over HTTPS
// (the test certificate trusted by its key's hash), follows the events route
// with EventSource, and a published event reaches its page. Skipped when
// Chromium is not installed.

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <test_paths.hpp>

#include "pos-core/src/hub/push/push_stream.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/hub/hub_fixture.hpp"
#include "pos-core/tests/support/folder_bytes.hpp"

namespace pos::testing {
namespace {

using namespace std::chrono_literals;

// The channel for screens only, noting each subscription and every report
// the page sends as a command.
class ScreenServices final : public HubChannelServices {
 public:
  explicit ScreenServices(const std::shared_ptr<PosApp>& app) : HubChannelServices(app, nullptr) {}
  const HubTerminalRegistry* terminals() const override { return nullptr; }
  HubMethodOutcome dispatch_hub_method(HubMethodCall) override { return JsonValue("ok"); }
  // Keeps the body of each "report" as JSON text in order of arrival, and answers other commands
  // with a not-found error.
  HubResult<JsonValue> dispatch_hub_command(std::string_view, std::string_view command, const JsonValue& body,
                                            const HubCaller&, PosApp&) override {
    if (command != "report") return std::unexpected(hub_not_found_error("Unknown command"));
    {
      // The inner scope releases the lock before the notification, so a woken waiter can take it
      // at once.
      const std::lock_guard lock(mutex);
      reports.push_back(write_json(body));
    }
    changed.notify_all();
    return JsonValue::object();
  }
  // Waits until `count` reports came; all of them.
  std::vector<std::string> reports_once(std::size_t count) {
    std::unique_lock lock(mutex);
    // The predicate is checked before sleeping, so a report that came earlier is not missed. After
    // 60 seconds the wait ends anyway and fewer than `count` may be returned, so callers check the
    // size.
    changed.wait_for(lock, 60s, [&] { return reports.size() >= count; });
    return reports;
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> reports;
};

// The base64 SHA-256 of the certificate's public key, as Chromium pins it.
std::string spki_hash(const std::filesystem::path& cert) {
  // The key is taken from the certificate, turned into DER, hashed and encoded on one line. A
  // digest of 32 bytes gives 44 base64 characters.
  std::string hash = run_output(fmt::format(
      "openssl x509 -in '{}' -pubkey -noout | openssl pkey -pubin -outform der | openssl dgst -sha256 -binary | "
      "openssl base64 -A",
      cert.string()));
  while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
  return hash;
}

TEST(KitchenScreenInChromium, PairsFollowsTheEventsAndSeesAPublishedEventWithNoCookieInReach) {
  if (std::system("command -v chromium >/dev/null 2>&1") != 0) GTEST_SKIP() << "Chromium is not installed";
  std::shared_ptr<ScreenServices> services;
  // The callback also stores the services in the test's own pointer, which is how the test reads
  // the reports later.
  HubServerFixture hub(true, {}, {}, [&](const std::shared_ptr<PosApp>& app) {
    services = std::make_shared<ScreenServices>(app);
    return services;
  });
  // The page is opened below as /kds/probe.html, so it comes from the hub's own origin.
  std::filesystem::copy_file(std::string(TOVIRA_TESTS_DIR) + "/hub/fixtures/kds_probe.html", hub.kds / "probe.html");
  const auto cert = hub.dir / "hub.pem";
  // The stream closes with this statement, so openssl finds the full certificate when the command
  // is built.
  std::ofstream(cert) << hub.certificate.cert_pem;
  hub.app->set_hub_lan_addresses(std::vector<std::string>{"192.168.1.20"});
  JsonValue scope = JsonValue::object();
  scope.set("station", JsonValue("Grill"));
  const auto code = create_screen_pairing_code(*hub.app, "tovira_restaurant", "kds", scope, std::nullopt, "manager");
  ASSERT_TRUE(code) << code.error().message;

  // `exec` lets Chromium take over the shell's process id. The profile lies in the hub's folder,
  // apart from any user's profile, and Chromium will not start as root without `--no-sandbox`.
  const std::string command = fmt::format(
      "exec chromium --headless=new --no-sandbox --disable-gpu --no-first-run --user-data-dir='{}' "
      "--ignore-certificate-errors-spki-list='{}' '{}/kds/probe.html?code={}' > '{}' 2>&1",
      (hub.dir / "profile").string(), spki_hash(cert), hub.base_url(), code->code, (hub.dir / "chromium.out").string());
  const pid_t browser = ::fork();
  ASSERT_GE(browser, 0);
  // The child leads a process group of its own, numbered like its process id.
  if (browser == 0) {
    ::setpgid(0, 0);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  // The negative id kills the whole group, including Chromium's helper processes. The second kill
  // covers a child that has not set up its group yet, and the wait reaps it.
  const auto stop_browser = [&] {
    ::kill(-browser, SIGKILL);
    ::kill(browser, SIGKILL);
    ::waitpid(browser, nullptr, 0);
  };

  // Nothing is published until the page has said hello, since an event sent before it listens
  // could be missed.
  const auto hello = services->reports_once(1);
  if (hello.empty()) {
    stop_browser();
    FAIL() << "the screen never followed the events: " << file_bytes(hub.dir / "chromium.out");
  }
  const std::vector<std::string> grill = {"station:Grill"};
  const std::vector<std::string> bar = {"station:Bar"};
  // The bar event goes first on purpose of order: if it got past the Grill scope, the second
  // report would carry its empty object instead of O7.
  ASSERT_TRUE(publish_hub_event(
      *hub.app,
      {.extension = "tovira_restaurant", .kind = "orders://changed", .topics = bar, .data = JsonValue::object()}));
  ASSERT_TRUE(publish_hub_event(*hub.app, {.extension = "tovira_restaurant",
                                           .kind = "orders://changed",
                                           .topics = grill,
                                           .data = *parse_json(R"({"localIds":["O7"]})")}));
  // The count includes the hello, so this waits for one more report.
  const auto reports = services->reports_once(2);
  stop_browser();
  ASSERT_EQ(reports.size(), 2u) << file_bytes(hub.dir / "chromium.out");
  EXPECT_EQ(reports[0], R"({"hello":true})");
  // The page passes on the event data as text, so it appears as a JSON string with escaped quotes
  // inside the report.
  EXPECT_EQ(reports[1], R"({"heard":"{\"localIds\":[\"O7\"]}","cookie":""})");
}

}  // namespace
}  // namespace pos::testing
