/*
 * Runs single sync passes and checks which requests they make, in what order and with which key,
 * and the status they leave. PassTill joins a registered till to an HTTPS server whose replies
 * come from a queue per method, or from a default when that queue is empty. A test queues replies
 * with then(), calls pass() and reads asked(), status() and the database. Tests of an unreachable
 * server give pass() a client over a ScriptedErp instead, whose requests asked() does not list.
 * The profile download test also wraps the credential store to see when it is called.
 */
#include "pos-core/src/sync/sync_pass.hpp"

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/app.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/platform/secret_store.hpp"
#include "pos-core/src/session/session.hpp"
#include "pos-core/tests/support/cashier_fixture.hpp"
#include "pos-core/tests/support/private_secret_service.hpp"
#include "pos-core/tests/support/profile_text.hpp"
#include "pos-core/tests/support/table_dump.hpp"
#include "pos-core/tests/support/terminal_profiles.hpp"
#include "pos-core/tests/sync/push_till.hpp"

namespace pos::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::Not;

// Held as key and secret joined by a colon, the form in which it is stored and also sent after
// "token" in the Authorization header. asked() relies on that to recognise it.
constexpr std::string_view kUserKey = "us3r-key:us3r-secret";
constexpr std::string_view kMethodPrefix = "/api/method/tovira_pos_api.api.";

constexpr std::string_view kBootstrap = "device.get_bootstrap";
constexpr std::string_view kRekey = "device.rekey_device";
constexpr std::string_view kCapabilities = "sync.get_sync_capabilities";
constexpr std::string_view kPush = "sync.push_batch";
constexpr std::string_view kPull = "sync.pull_changes";
constexpr std::string_view kFawtara = "fawtara.get_status";

// The default answer to a trade. The key_kind has to be "device": an answer with "user" is
// refused, as the "trade refused" case shows.
const std::string kDeviceKeyAnswer =
    R"({"message":{"user":"till@example","api_key":"dev1ce-key","api_secret":"dev1ce-secret","key_kind":"device"}})";
// Sent with status 403, this demands a trade before the pass may go on. A profile with key_kind
// "user" merely offers one.
const std::string kRekeyRequired =
    R"({"exc_type":"RekeyRequiredError","error":{"code":"rekey_required","message":"Exchange this device's key"}})";
// Start of the status message when a demanded trade fails; the cases append the reason after a
// colon.
const std::string kRekeyText = "this device must exchange its key for a device key";

// The argument is inserted as it stands, so it must already be JSON text: "[]" becomes
// {"message":[]}. The doubled braces are format's way to write single ones.
ScriptedReply message(std::string_view json) {
  return ScriptedReply::json(200, fmt::format(R"({{"message":{}}})", json));
}

// A registered till signed in with a user's key, with its cashier session, on
// a fake clock, and a back office over HTTPS that answers every method of a
// pass: by default the profile, a device key for the trade, capabilities with
// e-invoicing on, every pushed event accepted, empty pages and no statuses.
// A test queues other answers per method.
class PassTill : public ServedTill {
 public:
  PassTill() {
    register_with_server();
    store_credential(kUserKey);
    for (const std::string_view method : {kBootstrap, kRekey, kCapabilities, kPush, kPull, kFawtara}) {
      // The handler keeps its own copy of the method name, as it outlives the loop variable.
      server.on(method_path(method), [this, method = std::string(method)](const RecordedRequest& request) {
        return reply(method, request);
      });
    }
  }

  // Built on first use, so a test can set `secrets` beforehand; a store set after the first call
  // has no effect. The device id is known from then on.
  PosApp& app() {
    if (!app_) {
      const LogCapture quiet;
      CoreConfig core = config();
      core.session = cashiers;
      core.clock = clock;
      if (secrets) core.secret_store = secrets;
      app_ = built(std::move(core));
      device_id = app_->load_context().value().device->device_id;
    }
    return *app_;
  }

  void then(std::string_view method, ScriptedReply reply) {
    // The queue is shared with reply(), which the server calls while a pass is running.
    const std::lock_guard lock(mutex_);
    // Replies are used up in the order queued, one per request; after the last one the method's
    // default answers again.
    script_[std::string(method)].push_back(std::move(reply));
  }

  // Runs one pass over `client` (the till's own link when none); its log.
  std::vector<std::string> pass(std::optional<ErpClient> client = std::nullopt, std::stop_token stop = {}) {
    // Has to come first: app() fills device_id, which the pass is given below.
    PosApp& till = app();
    // Starts after the app is built, so the lines returned belong to the pass alone.
    const LogCapture log;
    stopped = run_sync_pass(till, client ? *client : *till.erp_link(), device_id, cashiers.get(), stop);
    return log.lines();
  }

  // Each request as "{method} {key}", the key "user" or "device"; a pull
  // request with its entity.
  std::vector<std::string> asked() const {
    std::vector<std::string> asked;
    for (const RecordedRequest& request : server.requests()) {
      // A path ending in "sync.pull_changes" with the entity "item" and the user's key becomes
      // "sync.pull_changes:item user".
      std::string line = request.path.substr(kMethodPrefix.size());
      if (line == kPull) line += ":" + parse_json(request.body)->find("entity")->as_string();
      const auto token = request.header("Authorization");
      // Any token other than the user's key is written as "device"; the device key itself is not
      // compared.
      line += token == fmt::format("token {}", kUserKey) ? " user" : " device";
      asked.push_back(std::move(line));
    }
    return asked;
  }

  SyncStatus status() { return app().current_sync_status(); }
  Connection& db() { return db_; }

  Connection db_ = open_core_database(dir);
  std::shared_ptr<Session> cashiers = std::make_shared<Session>();
  std::shared_ptr<SecretStore> secrets;  // none: the served till's store in memory
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(at(9, 0), std::chrono::milliseconds(5000));
  std::string device_id;
  bool stopped = false;

 private:
  ScriptedReply reply(const std::string& method, const RecordedRequest& request) {
    {
      // The lock covers just the queue; default answers are built after it is released.
      const std::lock_guard lock(mutex_);
      auto& queued = script_[method];
      if (!queued.empty()) {
        ScriptedReply next = std::move(queued.front());
        queued.pop_front();
        return next;
      }
    }
    if (method == kBootstrap) return message(profile_text());
    if (method == kRekey) return ScriptedReply::json(200, kDeviceKeyAnswer);
    if (method == kCapabilities) {
      // E-invoicing is on here, so a default pass with a synced invoice ends by asking for its
      // status.
      return message(R"({"protocol_version":3,"user":"till@example","features":{"fawtara":true,"verify_page":true},)"
                     R"("site_timezone":"Asia/Amman"})");
    }
    // Built from the request, so the results match the events that were really sent.
    if (method == kPush) return message(write_json(accept_all(*parse_json(request.body)).value()));
    if (method == kPull) return message(R"({"records":[],"has_more":false})");
    return message("[]");
  }

  std::mutex mutex_;
  std::map<std::string, std::deque<ScriptedReply>> script_;
  std::shared_ptr<PosApp> app_;
};

// The pull requests expected of a full pass, in registry order. Reading the registry keeps the
// tests right when an entity is added.
std::vector<std::string> pulls(const PosApp& app, std::string_view key) {
  std::vector<std::string> asked;
  for (const PullEntity& entity : app.registry().pull_entities) {
    asked.push_back(fmt::format("{}:{} {}", kPull, entity.name, key));
  }
  return asked;
}

std::string line(std::string_view method, std::string_view key) { return fmt::format("{} {}", method, key); }

TEST(SyncPass, AFullPassAsksInOrderAndEndsIdleWithTheLastSyncTime) {
  PassTill till;
  till.app();
  // Gives the pass something to push; with an empty outbox no push request is made.
  seed_event(till.db(), {.event_id = "ev-1", .aggregate_type = std::string(PushTill::kKind), .local_id = "doc-1"});
  // The invoice is already synced, so it is not what gets pushed. It is there for the e-invoice
  // status request at the end.
  till.db().execute(
      "INSERT INTO sales_invoice (local_id, offline_number, pos_profile, company, customer_name, posting_date, "
      "posting_time, currency, currency_precision, total_qty, total_minor, net_total_minor, total_taxes_minor, "
      "grand_total_minor, rounding_adjustment_minor, rounded_total_minor, paid_amount_minor, change_amount_minor, "
      "tax_breakdown_json, cashier, sync_state, created_at, updated_at) "
      "VALUES ('inv-1', 'N1', 'P', 'C', 'Walk-in', '2026-03-07', '10:00:00', 'JOD', 3, '1', 0, 0, 0, 0, 0, 0, 0, 0, "
      "'[]', 'u', 'synced', '2026-03-07T08:00:00.000Z', '2026-03-07T08:00:00.000Z')");

  till.then(kBootstrap,
            message(profile_text(R"("payment_terminals":[{"name":"Card 1","config":{"security_token":"t0ken"}}])")));
  till.pass();
  EXPECT_FALSE(till.stopped);
  // Whatever the credential store kept, the cached profile holds no token.
  const auto cached = till.db().query_row<std::string>("SELECT bootstrap_json FROM profile_cache WHERE id = 1");
  ASSERT_TRUE(cached);
  EXPECT_FALSE(std::get<0>(*cached).contains("t0ken"));
  std::vector<std::string> expected{line(kBootstrap, "user"), line(kCapabilities, "user"), line(kPush, "user")};
  for (const std::string& pull : pulls(till.app(), "user")) expected.push_back(pull);
  expected.push_back(line(kFawtara, "user"));
  EXPECT_EQ(till.asked(), expected);

  const SyncStatus status = till.status();
  EXPECT_EQ(status.phase, SyncPhase::Idle);
  // The fake clock is not moved during the pass, so the time can be compared exactly.
  EXPECT_EQ(status.last_sync, format_utc_millis(till.clock->now()));
  EXPECT_EQ(status.last_error, std::nullopt);
  EXPECT_TRUE(status.online);
  EXPECT_EQ(till.app().sync_status().sync_clock().last_completed_pass, till.clock->now());
  // The capabilities are kept with the device: e-invoicing is what made the
  // last request.
  using Flags = std::tuple<bool, bool, std::string>;
  const auto flags = till.db().query_row<bool, bool, std::string>(
      "SELECT fawtara, verify_page, site_timezone FROM device_profile WHERE id = 1");
  EXPECT_EQ(flags, Flags(true, true, "Asia/Amman"));

  // A later pass of the same process does not ask for the capabilities.
  const std::size_t first = till.asked().size();
  till.pass();
  EXPECT_FALSE(till.stopped);
  // The index `first` is the second pass's profile request. A pull right after it shows that
  // neither capabilities nor a push came between, the event having been accepted before.
  EXPECT_EQ(till.asked().at(first + 1), pulls(till.app(), "user").front());
}

// A credential store that notes every call made from inside a database job:
// such a call would hold the connection while the store blocks.
class OutsideJobsStore final : public SecretStore {
 public:
  explicit OutsideJobsStore(std::unique_ptr<SecretStore> backend) : backend_(std::move(backend)) {}

  Result<std::optional<std::string>> get_secret(std::string_view user) override {
    // The check comes before the call is passed on, so a misplaced call is noted even if the
    // backend then fails.
    check(user);
    return backend_->get_secret(user);
  }
  Result<void> set_secret(std::string_view user, std::string_view value) override {
    check(user);
    return backend_->set_secret(user, value);
  }
  Result<void> delete_secret(std::string_view user) override {
    check(user);
    return backend_->delete_secret(user);
  }

  // Null until the app is built and again at the end of the test; while it is null, calls are
  // passed on unchecked. Atomic because the store may be called from another thread than the one
  // that sets it.
  std::atomic<PosApp*> app = nullptr;
  std::mutex mutex;
  // The user argument of each call made inside a job; the test expects none.
  std::vector<std::string> inside_jobs;

 private:
  // A job refuses to run a job, so this one runs only outside of one.
  void check(std::string_view user) {
    PosApp* till = app.load();
    // The empty job is a probe: it succeeds outside a job and is refused inside one, and the
    // refusal is what gets noted.
    if (till == nullptr || till->database().run([](Connection&) {})) return;
    const std::lock_guard lock(mutex);
    inside_jobs.emplace_back(user);
  }

  std::unique_ptr<SecretStore> backend_;
};

enum class StoreBackend { file, secret_service };

class ProfileDownload : public ::testing::TestWithParam<StoreBackend> {};

// Sends a profile with a terminal token through a whole pass, then looks for the token in the
// database file and in the store. Both backends must give the same result, and neither may be
// called from inside a database job.
TEST_P(ProfileDownload, KeepsTheTerminalTokenInTheCredentialStoreAndOutOfTheCache) {
  std::unique_ptr<SecretStore> backend;
  std::jthread watchdog;
  PassTill till;
  if (GetParam() == StoreBackend::file) {
    backend = std::make_unique<FileSecretStore>(till.dir / "secrets");
  } else {
    std::string why;
    auto* service = PrivateSecretService::shared(why);
    // A machine without such a service skips this variant; the file variant still runs.
    if (service == nullptr) GTEST_SKIP() << "no private Secret Service to test against: " << why;
    // Kept in a variable outside this block, so it lasts until the test returns.
    watchdog = service->watchdog(std::chrono::seconds(60));
    backend = std::make_unique<OsSecretStore>("com.tovira.restaurant.test.ProfileDownload");
  }
  // PassTill put the user's key in its default store, which this one replaces, so the key has to
  // be stored again under the server's address.
  ASSERT_TRUE(backend->set_secret(till.server.base_url(), kUserKey));
  auto store = std::make_shared<OutsideJobsStore>(std::move(backend));
  // Must be set before the first till.app(), which is on the next line.
  till.secrets = store;
  // Set once the app exists, so calls made while it was being built are not checked.
  store->app = &till.app();

  const std::string token = "tok-7f3a-T1";
  till.then(
      kBootstrap,
      message(with_terminals({terminal("T1", "Pine Labs Cloud", fmt::format(R"("security_token":"{}")", token))})));
  till.pass();
  EXPECT_FALSE(till.stopped);

  // Read from the file by a separate query, so the checks see what was written and not what the
  // app holds in memory.
  const auto file = till.dir / "pos.db";
  // The closing quote in the pattern matters: without it, the "security_token_stored" flag
  // expected below would match too.
  EXPECT_EQ(
      sqlite3_query(file, R"(SELECT count(*) FROM profile_cache WHERE bootstrap_json LIKE '%"security_token":%')"),
      "0\n");
  // Looks for the value itself, in case it was kept under another name.
  EXPECT_EQ(
      sqlite3_query(file, fmt::format("SELECT count(*) FROM profile_cache WHERE bootstrap_json LIKE '%{}%'", token)),
      "0\n");
  // JSON true is extracted as 1: the cache tells that a token exists without holding it.
  EXPECT_EQ(sqlite3_query(file,
                          "SELECT json_extract(bootstrap_json, '$.payment_terminals[0].config.security_token_stored') "
                          "FROM profile_cache"),
            "1\n");
  EXPECT_EQ(store->get_secret("payment-terminal:T1").value(), token);
  const std::lock_guard lock(store->mutex);
  EXPECT_EQ(store->inside_jobs, std::vector<std::string>{});
  // The app still shares the store, so the pointer is cleared before the till is destroyed and
  // check() cannot reach an app that is going away.
  store->app = nullptr;
}

// Names the two variants in the test output, where gtest would show an index.
INSTANTIATE_TEST_SUITE_P(Stores, ProfileDownload, ::testing::Values(StoreBackend::file, StoreBackend::secret_service),
                         [](const auto& info) { return info.param == StoreBackend::file ? "File" : "SecretService"; });

TEST(SyncPass, AFailedBootstrapOrKeyTradeStopsThePassWithItsPhaseAndMessage) {
  struct Case {
    std::string name;
    // Queued in this order; methods not named keep their default answers.
    std::vector<std::pair<std::string_view, ScriptedReply>> replies;
    SyncPhase phase;
    // Empty when the exact text is not checked; the status must still hold some error.
    std::string message;
    bool online;
    std::vector<std::string> asked;
  };
  // In "trade refused" the server answers the trade with 200, yet the key it gives is still a
  // user's, so the pass must not take it. In the last case the trade succeeds and the second
  // profile request, now with the device key, meets the same demand.
  const Case cases[] = {
      {"rate limited",
       {{kBootstrap, ScriptedReply{429, {{"Retry-After", "30"}}, R"({"message":"Too many requests"})"}}},
       SyncPhase::Backoff,
       "",
       true,
       {line(kBootstrap, "user")}},
      {"profile refused",
       {{kBootstrap, message(R"({"device":{"device_id":"DEV-0007"},"profile":{"name":"Main","company":"Tovira Foods",)"
                             R"("warehouse":"Stores - TF","selling_price_list":"Standard Selling","currency":"JOD",)"
                             R"("currency_precision":3},"company":{"name":"Tovira Foods"},"payment_methods":[]})")}},
       SyncPhase::NeedsAttention,
       "POS Profile has no payment methods",
       true,
       {line(kBootstrap, "user")}},
      {"trade refused",
       {{kBootstrap, ScriptedReply::json(403, kRekeyRequired)},
        {kRekey, message(R"({"user":"till@example","api_key":"k","api_secret":"s","key_kind":"user"})")}},
       SyncPhase::NeedsAttention,
       kRekeyText + ": The server did not give this till a device key; update this till or sign in again",
       true,
       {line(kBootstrap, "user"), line(kRekey, "user")}},
      // One trade per pass: a server that still asks is not asked again.
      {"asked again after a trade",
       {{kBootstrap, ScriptedReply::json(403, kRekeyRequired)}, {kBootstrap, ScriptedReply::json(403, kRekeyRequired)}},
       SyncPhase::NeedsAttention,
       kRekeyText + ": the server still asks for a key exchange; update this till or sign in again",
       true,
       {line(kBootstrap, "user"), line(kRekey, "user"), line(kCapabilities, "device"), line(kBootstrap, "device")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PassTill till;
    for (const auto& [method, reply] : c.replies) till.then(method, reply);
    const auto log = till.pass();
    EXPECT_TRUE(till.stopped);
    EXPECT_EQ(till.asked(), c.asked);
    const SyncStatus status = till.status();
    EXPECT_EQ(status.phase, c.phase);
    // The rate-limited row leaves the text open and is held to the phase and to having an error.
    if (!c.message.empty()) {
      EXPECT_EQ(status.last_error, c.message);
    }
    EXPECT_TRUE(status.last_error.has_value());
    EXPECT_EQ(status.online, c.online);
    EXPECT_EQ(status.last_sync, std::nullopt);
    // Matches "trade refused" alone; "asked again after a trade" does not begin with the word,
    // since its trade succeeded.
    if (c.name.starts_with("trade")) {
      EXPECT_THAT(log, Contains(::testing::StartsWith("warning re-key failed: ")));
    }
  }
}

TEST(SyncPass, AnUnreachableServerStopsThePassOffline) {
  struct Case {
    std::string name;
    // Met in order, one per request. In the second row the demand for a trade uses up the first,
    // so the lost connection hits the trade itself.
    std::vector<ErpError> failures;
    std::vector<std::string> asked;
  };
  const Case cases[] = {
      {"profile not fetched", {ErpError::offline("connection refused")}, {std::string(kBootstrap)}},
      {"key not traded",
       {ErpError::rekey_required(), ErpError::offline("connection refused")},
       {std::string(kBootstrap), std::string(kRekey)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PassTill till;
    // Stands in for the connection, which lets a test give an offline error directly. Its own
    // request list has to be read, as nothing reaches the till's server.
    auto office = std::make_shared<ScriptedErp>();
    for (const ErpError& failure : c.failures) office->then_fail(failure);
    const auto log = till.pass(ErpClient(office));
    EXPECT_TRUE(till.stopped);
    std::vector<std::string> asked;
    for (const auto& request : office->requests()) asked.push_back(request.method);
    EXPECT_EQ(asked, c.asked);
    const SyncStatus status = till.status();
    EXPECT_EQ(status.phase, SyncPhase::Offline);
    EXPECT_EQ(status.last_error, "server unreachable: connection refused");
    EXPECT_FALSE(status.online);
    EXPECT_EQ(status.last_sync, std::nullopt);
  }
}

TEST(SyncPass, AKeyTradeOnDemandFetchesTheProfileAgainWithTheNewKey) {
  PassTill till;
  // Refuses the first profile request; the next one takes the reply queued below.
  till.then(kBootstrap, ScriptedReply::json(403, kRekeyRequired));
  // Still called a user's key afterwards: one trade a pass is enough.
  till.then(kBootstrap, message(profile_text(R"("key_kind":"user")")));
  till.pass();
  const auto asked = till.asked();
  ASSERT_GE(asked.size(), 6u);
  // The capabilities are asked for twice, both times with the device key: once as part of the
  // trade, before the new key is used for the profile, and once as the pass's own step.
  EXPECT_EQ(std::vector<std::string>(asked.begin(), asked.begin() + 6),
            (std::vector<std::string>{line(kBootstrap, "user"), line(kRekey, "user"), line(kCapabilities, "device"),
                                      line(kBootstrap, "device"), line(kCapabilities, "device"),
                                      pulls(till.app(), "device").front()}));
  // The new key has replaced the user's key in the store, so the next start signs in with it.
  EXPECT_EQ(till.stored_credential(), "dev1ce-key:dev1ce-secret");
  EXPECT_NE(till.status().phase, SyncPhase::NeedsAttention);
  EXPECT_EQ(std::ranges::count_if(asked, [](const std::string& request) { return request.starts_with(kRekey); }), 1);
}

// Looks for a trade among the requests from index `before` on, so earlier passes do not count. A
// trade is made with the key being given up, hence "user".
bool traded_since(const PassTill& till, std::size_t before) {
  const auto asked = till.asked();
  return std::find(asked.begin() + static_cast<std::ptrdiff_t>(before), asked.end(), line(kRekey, "user")) !=
         asked.end();
}

// An offered trade that fails is not tried again for an hour. The steps fall at 0, 59, 60 and 90
// minutes: the first fails, 59 is too early, 60 is exactly an hour and fails again, and 90 is just
// 30 minutes after that second failure.
TEST(SyncPass, AUserKeyIsTradedAtMostOnceAnHourAfterAFailure) {
  const std::string user_key_profile = profile_text(R"("key_kind":"user")");
  const ScriptedReply refused = ScriptedReply::json(
      417, R"({"exc_type":"ValidationError","_server_messages":"[\"{\\\"message\\\":\\\"Not now\\\"}\"]"})");
  struct Step {
    std::chrono::minutes later;
    bool traded;
  };
  PassTill till;
  for (const Step& step : {Step{0min, true}, Step{59min, false}, Step{1min, true}, Step{30min, false}}) {
    SCOPED_TRACE(step.later.count());
    till.clock->advance(step.later);
    till.then(kBootstrap, message(user_key_profile));
    // Queued only when a trade is expected, since an unused reply would stay in the queue for a
    // later step.
    if (step.traded) till.then(kRekey, refused);
    const std::size_t before = till.asked().size();
    const auto log = till.pass();
    EXPECT_EQ(traded_since(till, before), step.traded);
    if (step.traded) {
      EXPECT_THAT(log, Contains(::testing::StartsWith("info this till keeps the key it has: ")));
    }
    // A failed or skipped trade neither stops the pass nor shows in its status.
    EXPECT_FALSE(till.stopped);
    EXPECT_EQ(till.status().phase, SyncPhase::Idle);
    EXPECT_EQ(till.status().last_error, std::nullopt);
  }
  // Answers with a device key, or none, never start a trade.
  for (const std::string_view members : {R"("key_kind":"device")", ""}) {
    till.then(kBootstrap, message(profile_text(members)));
    // Two hours is past the hold-back, so a missing trade must be due to the profile's answer.
    till.clock->advance(2h);
    const std::size_t before = till.asked().size();
    till.pass();
    EXPECT_FALSE(traded_since(till, before));
  }
}

// A trade that failed because the server was out of reach is not noted as a failed one, so the
// hour's wait does not apply.
TEST(SyncPass, AnUnreachableServerDoesNotHoldTheNextTradeBack) {
  PassTill till;
  auto office = std::make_shared<ScriptedErp>();
  office->then_answer(profile_text(R"("key_kind":"user")"));
  office->then_fail(ErpError::offline("connection refused"));  // the trade
  office->then_fail(ErpError::server(500, "busy"));            // the capabilities
  office->then_fail(ErpError::server(500, "busy"));            // the first pull, which ends the pass
  till.pass(ErpClient(office));
  // Makes sure that the offline failure was met by the trade and not by another request.
  ASSERT_EQ(office->requests().at(1).method, kRekey);
  EXPECT_EQ(till.app().sync_status().last_failed_rekey(), std::nullopt);

  till.then(kBootstrap, message(profile_text(R"("key_kind":"user")")));
  // The clock has not moved since the lost trade, so a noted failure would have blocked this one.
  till.pass();
  // Searching from 0 is enough, as the first pass went to the scripted office and left nothing in
  // this list.
  EXPECT_TRUE(traded_since(till, 0));
}

TEST(SyncPass, ATerminalNeverTradesAUserKey) {
  PassTill till;
  till.app();
  till.db().execute("UPDATE device_profile SET role = 'terminal'");
  till.then(kBootstrap, message(profile_text(R"("key_kind":"user")")));
  till.pass();
  // The user's key goes on being used although the profile offers a trade. The next check shows
  // that this is not noted as a failure either.
  EXPECT_THAT(till.asked(), Not(Contains(line(kRekey, "user"))));
  EXPECT_EQ(till.app().sync_status().last_failed_rekey(), std::nullopt);
}

TEST(SyncPass, UnreadCapabilitiesAreLoggedAndAskedForAgainNextPass) {
  PassTill till;
  // A failure here does not end the pass: the pull follows as the third request.
  till.then(kCapabilities, ScriptedReply::json(500, R"({"exc_type":"QueryDeadlockError"})"));
  const auto log = till.pass();
  EXPECT_THAT(log, Contains(::testing::StartsWith("info capabilities not refreshed: ")));
  EXPECT_EQ(till.asked().at(2), pulls(till.app(), "user").front());  // the empty outbox sends nothing
  EXPECT_FALSE(till.app().sync_status().capabilities_fetched());

  // Without a zone, the flags are still kept and the profile's zone is the site's.
  till.then(kBootstrap, message(profile_text(R"("site_timezone":"Asia/Dubai")")));
  // The answer leaves out both the zone and "fawtara". A missing feature is stored as off, while a
  // missing zone falls back to the profile's.
  till.then(kCapabilities, message(R"({"protocol_version":3,"user":"u","features":{"verify_page":true}})"));
  const std::size_t before = till.asked().size();
  till.pass();
  // Index `before` is the profile request, so the capabilities come straight after it.
  EXPECT_EQ(till.asked().at(before + 1), line(kCapabilities, "user"));
  EXPECT_TRUE(till.app().sync_status().capabilities_fetched());
  using Flags = std::tuple<bool, bool, std::string>;
  const auto flags = till.db().query_row<bool, bool, std::string>(
      "SELECT fawtara, verify_page, site_timezone FROM device_profile WHERE id = 1");
  EXPECT_EQ(flags, Flags(false, true, "Asia/Dubai"));
}

// The cashier check runs even when the pull fails, because records may have been stored before the
// failure; the status request is left out.
TEST(SyncPass, AStoppedPullStillRechecksTheCashierAndAsksNoStatuses) {
  PassTill till;
  till.app();
  // A PIN the pull may have brought: the re-check locks the till.
  till.db().execute(
      "INSERT INTO cashier (user, full_name, enabled, pin_hash, roles_json, updated_at) "
      "VALUES ('ana', 'Ana Lima', 1, ?1, '[]', 'now')",
      kPin);
  till.db().execute("UPDATE device_profile SET fawtara = 1");
  till.then(kPull, ScriptedReply::json(500, R"({"exc_type":"QueryDeadlockError"})"));
  till.pass();
  EXPECT_TRUE(till.stopped);
  // The session is locked by now, which shows that the check ran after the failed pull.
  EXPECT_FALSE(till.cashiers->require_unlocked(till.app()));
  EXPECT_THAT(till.asked(), Not(Contains(line(kFawtara, "user"))));
  EXPECT_EQ(till.status().phase, SyncPhase::Backoff);
  EXPECT_EQ(till.status().last_sync, std::nullopt);
}

// The second pass runs without moving the clock: run_sync_pass does not wait for a back-off
// itself, that is left to run_sync_cycle. Its failed capabilities request must not keep the old
// error alive either.
TEST(SyncPass, ACompletedPassClearsTheErrorOfAStoppedOne) {
  PassTill till;
  till.then(kBootstrap, ScriptedReply::json(500, R"({"exc_type":"QueryDeadlockError"})"));
  till.pass();
  ASSERT_EQ(till.status().phase, SyncPhase::Backoff);
  till.then(kCapabilities, ScriptedReply::json(500, R"({"exc_type":"QueryDeadlockError"})"));
  till.pass();
  EXPECT_FALSE(till.stopped);
  EXPECT_EQ(till.status().phase, SyncPhase::Idle);
  EXPECT_EQ(till.status().last_error, std::nullopt);
}

TEST(SyncPass, ARequestedStopEndsThePassBeforeItsFirstStep) {
  PassTill till;
  std::stop_source source;
  source.request_stop();
  // Taken before the pass, so the comparison below shows that a stopped pass leaves even the phase
  // and the error as they were.
  const SyncStatus before = till.status();
  till.pass(std::nullopt, source.get_token());
  EXPECT_TRUE(till.stopped);
  EXPECT_TRUE(till.asked().empty());
  EXPECT_EQ(till.status(), before);
}

}  // namespace
}  // namespace pos::testing
