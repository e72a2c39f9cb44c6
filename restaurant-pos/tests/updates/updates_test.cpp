/*
 * Runs the update commands through the shell's dispatcher against a local HTTPS server, from the
 * check through download and signature verification to replacing the executable. The fixture
 * scripts the server's answers, signs packages with real minisign keys, and records events and
 * restarts. Its background tasks run at once and its monotonic clock moves only when a test moves
 * it, so nothing has to sleep. A till must be registered before a check, and a check must have
 * found an offer before a download. The last two tests drive the periodic task instead of the
 * commands.
 */
#include "restaurant-pos/src/updates/updates.hpp"

#include <future>
#include <mutex>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/https_server.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-pos/tests/support/shell_on_disk.hpp"
#include "restaurant-pos/tests/updates/signed_packages.hpp"

namespace tovira {
namespace {

using pos::testing::RecordedRequest;
using pos::testing::ScriptedReply;
using testing::Outcome;

const std::string kCheckPath = "/api/method/tovira_restaurant.api.update.check";
const std::string kPackagePath = "/packages/tovira-restaurant";

// Keeps the update status events in the order they were emitted; other events are accepted and
// dropped. The mutex is there because a check may run on another thread than the one reading the
// list.
class RecordingEmitter final : public EventEmitter {
 public:
  std::expected<void, std::string> emit(std::string_view event, std::string_view payload) override {
    const std::lock_guard lock(mutex_);
    if (event == kUpdateStatusEvent) statuses_.push_back(pos::parse_json(payload).value());
    return {};
  }
  std::vector<pos::JsonValue> statuses() const {
    const std::lock_guard lock(mutex_);
    return statuses_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<pos::JsonValue> statuses_;
};

// A string member comes back without quotes and any other value as its JSON text, so an absent
// version reads as "null" and a progress of zero as "0".
std::string text_of(const pos::JsonValue& status, std::string_view key) {
  const pos::JsonValue* member = status.find(key);
  return member != nullptr && member->is_string() ? member->as_string() : pos::write_json(*member);
}

class UpdatesTest : public ::testing::Test {
 protected:
  UpdatesTest() {
    testing::write_file(executable, "old build");
    make_updates(executable, certificate.cert_file);
  }

  // Builds a fresh Updates and hands it to the shell in place of the earlier one, so a test that
  // wants another target or other trusted roots calls this before it checks or downloads.
  void make_updates(const std::filesystem::path& target, std::optional<std::filesystem::path> ca_file) {
    UpdaterConfig updater{.public_key = keys.public_key(),
                          .current_version = "0.11.2",
                          .executable = target,
                          .restart = [this]() -> std::expected<void, std::string> {
                            ++restarts;
                            // Probes the settlement lock from inside the restart. The acquired
                            // lock is a temporary and is released at the end of this statement, so
                            // the probe itself does not block settling.
                            settle_free_at_restart = service().settle_lock().try_acquire().has_value();
                            return {};
                          },
                          .ca_file = std::move(ca_file)};
    // The service pointer has an empty owner and deletes nothing: the service lives in shell.disk,
    // which has to outlive its use here.
    updates = std::make_shared<Updates>(UpdatesParts{
        .service = std::shared_ptr<const restaurant::RestaurantService>(std::shared_ptr<void>(), &service()),
        .events = events,
        .tasks = tasks,
        .updater = std::move(updater),
        .monotonic_now = [this] { return monotonic; }});
    shell.states().manage_updates(updates);
  }

  restaurant::RestaurantService& service() { return shell.disk.service(); }

  // Points the device profile at the test server and stores the credential under that same URL,
  // which is where the check's Authorization header comes from. Calling it again changes role and
  // fingerprint, as the terminal test does.
  void register_till(std::string_view role = "standalone", std::optional<std::string> fingerprint = std::nullopt) {
    shell.disk.set_up_outlet("Front Till", role);
    shell.disk.on_database([&](pos::Connection& db) {
      db.execute(
          "UPDATE device_profile SET server_url = ?1, hub_fingerprint = ?2, pos_profile = 'Main', "
          "offline_prefix = 'T1-' WHERE id = 1",
          server.base_url(), fingerprint);
    });
    ASSERT_TRUE(shell.disk.app().config().secret_store->set_secret(server.base_url(), "key:secret"));
  }

  // The check offers `version`, its package at `url` (this server's by default).
  void publish(std::string_view version, std::string_view signature, std::string url = {}) {
    // By default the package shares the check's origin, so its download carries the credential
    // too.
    if (url.empty()) url = server.base_url() + kPackagePath;
    server.on(kCheckPath, ScriptedReply::json(
                              200, fmt::format(R"({{"version":"{}","notes":"Faster bills","pub_date":"2026-03-01",)"
                                               R"("platforms":{{"linux-x86_64":{{"url":"{}","signature":"{}"}}}}}})",
                                               version, url, signature)));
  }
  void serve_package(std::string bytes) {
    server.on(kPackagePath, ScriptedReply{200, {{"Content-Type", "application/octet-stream"}}, std::move(bytes)});
  }
  // Brings the till to a verified package waiting for install. The final state is asked for
  // separately, because the answer to download_update is taken before the download runs.
  void make_ready() {
    register_till();
    publish("0.12.0", keys.sign(package));
    serve_package(package);
    ASSERT_EQ(state_of(call("check_for_update")), "available");
    call("download_update");
    ASSERT_EQ(state_of(call("update_status")), "ready");
  }

  Outcome call(std::string name) { return shell.call(std::move(name), CallBody(pos::JsonValue::object())); }
  static std::string state_of(const Outcome& outcome) {
    return text_of(pos::parse_json(outcome.json).value(), "state");
  }
  std::vector<RecordedRequest> requests_to(std::string_view path) const {
    std::vector<RecordedRequest> found;
    for (RecordedRequest& request : server.requests()) {
      if (request.path == path) found.push_back(std::move(request));
    }
    return found;
  }

  // The order of these members matters: the certificate and the keys are written into dir, and the
  // server starts with the certificate.
  testing::ShellOnDisk shell;
  pos::testing::TempDir dir;
  pos::testing::TestCertificate certificate = pos::testing::TestCertificate::make(dir.path());
  pos::testing::TestHttpsServer server{certificate};
  testing::MinisignKeys keys{dir.path(), "release"};
  std::shared_ptr<RecordingEmitter> events = std::make_shared<RecordingEmitter>();
  std::shared_ptr<testing::InlineTasks> tasks = std::make_shared<testing::InlineTasks>();
  std::filesystem::path executable = dir.path() / "tovira-restaurant";
  // The time that the intervals between checks are measured by. It is separate from the shell's
  // fixed wall clock, which supplies lastCheckedAt.
  std::chrono::steady_clock::time_point monotonic{};
  int restarts = 0;
  bool settle_free_at_restart = false;
  std::shared_ptr<Updates> updates;
  const std::string package = testing::package_bytes(300'000);
};

TEST_F(UpdatesTest, StartsIdleAndAnUnregisteredTillReportsItOnceWithoutARequest) {
  EXPECT_EQ(call("update_status"),
            (Outcome{false, R"({"currentVersion":"0.11.2","state":"idle","version":null,"notes":null,"pubDate":null,)"
                            R"("progress":null,"lastCheckedAt":null,"error":null})"}));
  EXPECT_EQ(call("download_update"),
            (Outcome{true, R"({"code":"validation","message":"No update is available; check for updates first"})"}));
  EXPECT_EQ(call("install_update"),
            (Outcome{true, R"({"code":"validation","message":"No downloaded update is ready to install"})"}));

  // Both checks answer with the error, but the second changes nothing in the status, so one event
  // is expected in all. There is no "checking" event either, since the till is turned away before
  // a check starts.
  for (int i = 0; i < 2; ++i) {
    const auto status = pos::parse_json(call("check_for_update").json).value();
    EXPECT_EQ(text_of(status, "state"), "error");
    EXPECT_EQ(text_of(status, "error"), "Connect and register this device first");
  }
  EXPECT_EQ(events->statuses().size(), 1u);
  EXPECT_TRUE(server.requests().empty());
}

// The parameter is the legacy flag passed to keys.sign, so the whole flow runs once for each
// signature form.
class UpdateFlow : public UpdatesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(UpdateFlow, ChecksDownloadsAndVerifiesWithOneEventPerChange) {
  register_till();
  publish("0.12.0", keys.sign(package, GetParam()));
  serve_package(package);

  EXPECT_EQ(call("check_for_update").json,
            R"({"currentVersion":"0.11.2","state":"available","version":"0.12.0","notes":"Faster bills",)"
            R"("pubDate":"2026-03-01","progress":null,"lastCheckedAt":"2026-03-14T12:00:00.000Z","error":null})");
  const auto checks = requests_to(kCheckPath);
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].query, "target=linux-x86_64&current_version=0.11.2&device_id=" + shell.disk.device_id());
  EXPECT_EQ(checks[0].header("Authorization"), "token key:secret");

  // The answer is the status at the start of the download, although the task has already finished
  // when the call returns; the later steps are seen in the events.
  const auto started = pos::parse_json(call("download_update").json).value();
  EXPECT_EQ(text_of(started, "state"), "downloading");
  EXPECT_EQ(text_of(started, "progress"), "0");
  EXPECT_EQ(requests_to(kPackagePath).at(0).header("Authorization"), "token key:secret");

  const auto statuses = events->statuses();
  // Six is checking, available, at least three downloading steps and ready.
  ASSERT_GE(statuses.size(), 6u);
  EXPECT_EQ(text_of(statuses[0], "state"), "checking");
  EXPECT_EQ(text_of(statuses[1], "state"), "available");
  // Starts below zero so that the first progress, 0, also counts as a rise.
  std::int64_t last_progress = -1;
  // Runs from the third event up to, but not including, the last one, which is ready.
  for (std::size_t i = 2; i + 1 < statuses.size(); ++i) {
    EXPECT_EQ(text_of(statuses[i], "state"), "downloading");
    const std::int64_t progress = statuses[i].find("progress")->as_int64().value();
    EXPECT_GT(progress, last_progress);  // each event a change
    last_progress = progress;
  }
  EXPECT_EQ(text_of(statuses[2], "progress"), "0");
  // Progress stops at 99 while downloading; 100 comes only together with ready, once the signature
  // has been verified.
  EXPECT_EQ(last_progress, 99);
  EXPECT_EQ(text_of(statuses.back(), "state"), "ready");
  EXPECT_EQ(text_of(statuses.back(), "progress"), "100");
  EXPECT_EQ(events->statuses().size(), statuses.size());
  EXPECT_EQ(state_of(call("update_status")), "ready");
}

INSTANTIATE_TEST_SUITE_P(PrehashedAndLegacy, UpdateFlow, ::testing::Bool());

TEST_F(UpdatesTest, ATamperedPackageIsRejectedAndTheOfferStaysForAnotherTry) {
  register_till();
  publish("0.12.0", keys.sign(package));
  std::string tampered = package;
  // One flipped bit keeps the length the same, so only the signature can tell the packages apart.
  tampered[1000] ^= 0x20;
  serve_package(tampered);
  call("check_for_update");

  call("download_update");
  const auto status = pos::parse_json(call("update_status").json).value();
  EXPECT_EQ(text_of(status, "state"), "error");
  EXPECT_EQ(text_of(status, "error"), "The update's signature is not valid, so it was rejected");
  EXPECT_EQ(text_of(status, "progress"), "null");
  EXPECT_EQ(call("install_update").json,
            R"({"code":"validation","message":"No downloaded update is ready to install"})");

  // No second check is made: the failed download leaves the offer in place, and a good package
  // then reaches ready.
  serve_package(package);
  call("download_update");
  EXPECT_EQ(state_of(call("update_status")), "ready");
}

TEST_F(UpdatesTest, TheCredentialGoesOnlyToTheCheckOriginAndOnlyOverHttps) {
  register_till();
  serve_package(package);
  // This reaches the same server under another host name. That alone makes it a different origin,
  // so the download must go out without the credential, yet its signature still verifies.
  const std::string other_host = fmt::format("https://localhost:{}{}", server.port(), kPackagePath);
  const std::string plain = fmt::format("http://127.0.0.1:{}{}", server.port(), kPackagePath);

  publish("0.12.0", keys.sign(package), other_host);
  call("check_for_update");
  call("download_update");
  EXPECT_EQ(state_of(call("update_status")), "ready");
  const auto downloads = requests_to(kPackagePath);
  ASSERT_EQ(downloads.size(), 1u);
  EXPECT_EQ(downloads[0].header("Authorization"), std::nullopt);
  EXPECT_EQ(requests_to(kCheckPath).at(0).header("Authorization"), "token key:secret");

  // The higher version replaces the package that is ready, so a new download is attempted. It is
  // refused before any request leaves, which is why the count of package requests stays at one.
  publish("0.13.0", keys.sign(package), plain);
  call("check_for_update");
  call("download_update");
  const auto status = pos::parse_json(call("update_status").json).value();
  EXPECT_EQ(text_of(status, "error"), "Updates need an https:// server");
  EXPECT_EQ(requests_to(kPackagePath).size(), 1u);
}

TEST_F(UpdatesTest, LaterChecksKeepAVerifiedPackageOnlyForItsVersion) {
  make_ready();
  // A failed check must not cost the till its verified package: the state stays ready and no error
  // is shown.
  server.on(kCheckPath, ScriptedReply::json(500, R"({"exception":"down"})"));
  auto status = pos::parse_json(call("check_for_update").json).value();
  EXPECT_EQ(text_of(status, "state"), "ready");
  EXPECT_EQ(text_of(status, "error"), "null");
  EXPECT_EQ(text_of(status, "progress"), "100");

  publish("0.12.0", keys.sign(package));
  status = pos::parse_json(call("check_for_update").json).value();
  EXPECT_EQ(text_of(status, "state"), "ready");
  EXPECT_EQ(text_of(status, "progress"), "100");

  // A newer offer drops the verified 0.12.0 package, so install is refused until 0.12.1 has been
  // downloaded.
  publish("0.12.1", keys.sign(package));
  EXPECT_EQ(state_of(call("check_for_update")), "available");
  EXPECT_EQ(call("install_update").json,
            R"({"code":"validation","message":"No downloaded update is ready to install"})");

  // Status 204 means there is no update, and it withdraws the offer as well.
  server.on(kCheckPath, ScriptedReply{204, {}, ""});
  status = pos::parse_json(call("check_for_update").json).value();
  EXPECT_EQ(text_of(status, "state"), "up_to_date");
  EXPECT_EQ(text_of(status, "version"), "null");
  EXPECT_EQ(call("download_update").json,
            R"({"code":"validation","message":"No update is available; check for updates first"})");
}

TEST_F(UpdatesTest, BlankNotesAndANumericPublicationDateReadAsNull) {
  register_till();
  // Unusable optional members do not spoil the offer. The package is never fetched here, so its
  // URL and signature only have to be readable.
  server.on(kCheckPath, ScriptedReply::json(200, R"({"version":"0.12.0","notes":" \n\t ","pub_date":20260301,)"
                                                 R"("url":"https://127.0.0.1/p","signature":"c2ln"})"));
  const auto status = pos::parse_json(call("check_for_update").json).value();
  EXPECT_EQ(text_of(status, "state"), "available");
  EXPECT_EQ(text_of(status, "notes"), "null");
  EXPECT_EQ(text_of(status, "pubDate"), "null");
}

TEST_F(UpdatesTest, ACheckDuringACheckAnswersCheckingAndSendsNothing) {
  register_till();
  std::promise<void> arrived;
  std::promise<void> release;
  // Shared and copied into the handler, so that each request can wait on it, even an unexpected
  // second one.
  std::shared_future<void> released = release.get_future().share();
  std::once_flag once;
  // Called by the server's handler and again when the first check ends; a promise throws if it is
  // set twice, hence the once_flag.
  const auto signal_arrival = [&] { std::call_once(once, [&] { arrived.set_value(); }); };
  server.on(kCheckPath, [&, released](const RecordedRequest&) {
    signal_arrival();
    released.wait();
    return ScriptedReply{204, {}, ""};
  });
  // A first check that never reaches the server must not leave the test waiting.
  std::thread first([&] {
    updates->check_for_update();
    signal_arrival();
  });
  arrived.get_future().wait();
  // The first check is still held inside the server's handler, so this answer cannot have waited
  // for it.
  EXPECT_EQ(state_of(call("check_for_update")), "checking");
  release.set_value();
  first.join();
  EXPECT_EQ(requests_to(kCheckPath).size(), 1u);
  EXPECT_EQ(state_of(call("update_status")), "up_to_date");
}

TEST_F(UpdatesTest, InstallWaitsForNoSettlementAndLeavesSettlingFreeWhileItRuns) {
  make_ready();
  {
    // Stands in for a bill being settled, and holds the lock until the end of this block.
    const auto settling = service().settle_lock().try_acquire();
    ASSERT_TRUE(settling);
    EXPECT_EQ(call("install_update").json,
              R"({"code":"validation","message":"A bill is being settled: install the update when it is done"})");
  }
  // The refusal keeps the package, so the install below needs no new check or download.
  EXPECT_EQ(state_of(call("update_status")), "ready");
  EXPECT_EQ(restarts, 0);

  EXPECT_EQ(call("install_update"), (Outcome{false, "null"}));
  EXPECT_EQ(restarts, 1);
  EXPECT_TRUE(settle_free_at_restart);
  EXPECT_EQ(pos::testing::read_file_bytes(executable), package);
  // The new file must be executable, or the restart could not run it.
  EXPECT_EQ(std::filesystem::status(executable).permissions() & std::filesystem::perms::all,
            static_cast<std::filesystem::perms>(0755));
  EXPECT_FALSE(std::filesystem::exists(executable.string() + ".new"));
}

TEST_F(UpdatesTest, AFailedInstallReleasesTheSettlementLockAndKeepsThePackage) {
  // The parent folder does not exist, so writing the new executable fails. This has to come before
  // make_ready, because a new Updates holds no package.
  make_updates(dir.path() / "missing" / "tovira-restaurant", certificate.cert_file);
  make_ready();
  EXPECT_EQ(call("install_update").json,
            R"({"code":"internal","message":"Could not install the update: could not write the new executable: )"
            R"(No such file or directory"})");
  EXPECT_EQ(restarts, 0);
  EXPECT_TRUE(service().settle_lock().try_acquire());
  // The package is still ready, so another install can be tried without downloading again.
  EXPECT_EQ(state_of(call("update_status")), "ready");
}

TEST_F(UpdatesTest, OnATerminalOnlyThePinnedHubCertificateIsTrusted) {
  make_updates(executable, std::nullopt);  // no roots vouch for the test server
  // This is not a hexadecimal fingerprint, so the check fails on the pin itself and reports that.
  register_till("terminal", "zz:12");
  auto status = pos::parse_json(call("check_for_update").json).value();
  EXPECT_EQ(text_of(status, "state"), "error");
  EXPECT_TRUE(text_of(status, "error").starts_with("The branch master's certificate is not usable: "))
      << text_of(status, "error");

  // A well-formed fingerprint of another certificate is refused too.
  register_till("terminal", std::string(64, 'a'));
  EXPECT_EQ(state_of(call("check_for_update")), "error");
  // Neither refused check got as far as sending a request, so the credential was not sent either.
  EXPECT_TRUE(requests_to(kCheckPath).empty());

  // With the server's own fingerprint pinned, the check succeeds although no root vouches for the
  // certificate. The new pin takes effect without rebuilding Updates.
  register_till("terminal", certificate.tool_fingerprint);
  publish("0.12.0", keys.sign(package));
  EXPECT_EQ(state_of(call("check_for_update")), "available");
}

TEST_F(UpdatesTest, TheTaskChecksWhenDueOnlineAndRegisteredAndDownloadsWhatItFinds) {
  using std::chrono::minutes;
  server.on(kCheckPath, ScriptedReply::json(500, "{}"));
  serve_package(package);
  struct Wake {
    std::function<void()> before;
    std::size_t requests_after;  // check and package requests so far
  };
  // Each count is the total after that wake. The failed check makes the first request; 59 minutes
  // later nothing is due, and at 60 the check and the download bring the total to 3. The attempt
  // before registration starts no waiting time, since the third wake checks with the clock
  // unmoved.
  const std::vector<Wake> wakes = {
      {[&] { shell.disk.app().set_server_online(true); }, 0},  // not registered: silent, tries again
      {[&] {
         register_till();
         shell.disk.app().set_server_online(false);
       },
       0},
      {[&] { shell.disk.app().set_server_online(true); }, 1},  // the failed check
      {[&] { monotonic += minutes(59); }, 1},
      {[&] {
         monotonic += minutes(1);
         publish("0.12.0", keys.sign(package));
       },
       3},                                         // the check after an error, then the download
      {[&] { monotonic += minutes(7 * 60); }, 3},  // ready: no more checks
  };
  std::size_t next = 0;
  // The task calls this before each round, so it first verifies what the previous wake led to and
  // then sets up the next one. Returning false ends the task after the last wake has been
  // verified.
  run_update_checks(updates, [&] {
    if (next > 0) {
      EXPECT_EQ(server.requests().size(), wakes[next - 1].requests_after) << "wake " << next;
    }
    if (next == wakes.size()) return false;
    wakes[next++].before();
    return true;
  });
  EXPECT_EQ(state_of(call("update_status")), "ready");
}

TEST_F(UpdatesTest, TheTaskWaitsSixHoursAfterACheckThatFoundNothing) {
  register_till();
  shell.disk.app().set_server_online(true);
  server.on(kCheckPath, ScriptedReply{204, {}, ""});
  // Each pair is the minutes added and the total of checks expected: one at the start, still one
  // after 359 minutes, and a second at 360.
  const std::vector<std::pair<std::chrono::minutes, std::size_t>> wakes = {
      {std::chrono::minutes(0), 1}, {std::chrono::minutes(359), 1}, {std::chrono::minutes(1), 2}};
  std::size_t next = 0;
  run_update_checks(updates, [&] {
    if (next > 0) {
      EXPECT_EQ(requests_to(kCheckPath).size(), wakes[next - 1].second) << "wake " << next;
    }
    if (next == wakes.size()) return false;
    monotonic += wakes[next++].first;
    return true;
  });
}

}  // namespace
}  // namespace tovira
