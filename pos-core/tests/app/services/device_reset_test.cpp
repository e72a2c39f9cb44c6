/*
 * Runs PosApp::reset_device and, on their own, check_setup_clearable and clear_setup_job against a
 * scripted till, then compares the database, the credential store, the server link, the sync
 * status and the backup folder with what was there before. ScriptedReset and the session's lock
 * check write into one list of calls, so the order of a reset can be compared as a whole.
 * RecordingStore sits in front of the till's credential store to note deletions and refuse chosen
 * ones. ResetTill joins these: a test arranges rows and failures first, builds the app with app(),
 * resets, and reads the database back through fresh connections.
 */
#include "pos-core/src/app/services/device_reset.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/app.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/repo/profile.hpp"
#include "pos-core/src/repo/settings.hpp"
#include "pos-core/tests/app/served_till.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/profile_text.hpp"
#include "pos-core/tests/support/shift_fixture.hpp"

namespace pos::testing {
namespace {

namespace fs = std::filesystem;

// The session's approvals and the layers above the facade, as far as a reset
// reaches them: each call written down, each guard refusing when told to.
class ScriptedReset final : public ResetSeam {
 public:
  // Keeps a plain reference to the ScriptedReset that made it, so the seam has to outlive the
  // grant.
  class ScriptedGrant final : public Grant {
   public:
    explicit ScriptedGrant(ScriptedReset& owner) : owner_(owner) {}
    Result<void> authorize_action(PosApp&) override {
      // Written down before the failure is decided, so a refused bookkeeping call still shows up
      // in the list.
      owner_.calls.push_back("authorize");
      if (owner_.bookkeeping_fails) return std::unexpected(CoreError::database("database error: disk I/O error"));
      return {};
    }

   private:
    ScriptedReset& owner_;
  };

  Result<std::unique_ptr<Grant>> require_approval(PosApp&, std::string_view action) override {
    calls.push_back(fmt::format("approval {}", action));
    // Runs on the thread that is resetting, after the call is noted and before the answer, so a
    // test can learn that a reset has got this far.
    if (on_approval) on_approval();
    if (refused) return std::unexpected(CoreError::permission("Manager approval is required"));
    return std::make_unique<ScriptedGrant>(*this);
  }
  Result<void> clear_product_setup(Connection&) override {
    calls.push_back("clear product");
    if (product_clearing_fails) return std::unexpected(CoreError::database("database error: product refused"));
    return {};
  }
  void recheck_cashier(PosApp&) override { calls.push_back("recheck"); }
  void forget_server_state(PosApp& app) override {
    calls.push_back("forget");
    // Samples the link at the moment of the call, which lets a test tell whether the link was
    // dropped before or after this step.
    link_when_forgetting = app.erp_link().has_value();
  }
  void refresh_hub_status(PosApp&) override { calls.push_back("hub"); }

  bool refused = false;
  bool bookkeeping_fails = false;
  bool product_clearing_fails = false;
  std::function<void()> on_approval;
  std::vector<std::string> calls;
  // Starts as true so that false can only mean forget_server_state ran and found no link; a call
  // left out would leave it true.
  bool link_when_forgetting = true;
};

// The till's store with its deletions written down; those named in
// `failing` are refused.
class RecordingStore final : public SecretStore {
 public:
  explicit RecordingStore(std::shared_ptr<SecretStore> inner) : inner_(std::move(inner)) {}
  Result<std::optional<std::string>> get_secret(std::string_view user) override { return inner_->get_secret(user); }
  Result<void> set_secret(std::string_view user, std::string_view value) override {
    return inner_->set_secret(user, value);
  }
  Result<void> delete_secret(std::string_view user) override {
    // Guards the list against deletions from several threads. The tests read `deleted` without the
    // lock, after reset_device has returned.
    const std::lock_guard lock(mutex_);
    // Noted before the refusal below, so `deleted` lists attempts, including the ones that fail.
    deleted.emplace_back(user);
    if (failing.contains(std::string(user))) return std::unexpected(credential_store_error("the keyring is locked"));
    return inner_->delete_secret(user);
  }

  std::set<std::string> failing;
  std::vector<std::string> deleted;

 private:
  std::mutex mutex_;
  std::shared_ptr<SecretStore> inner_;
};

// What the sqlite3 tool prints for `sql` on the file.
std::string sqlite3_cli(const fs::path& file, std::string_view sql) {
  // The shell sees the path in single quotes and the SQL in double quotes, so the path must hold
  // no single quote and the SQL no double quote, dollar sign or backtick. SQL string literals in
  // single quotes pass through unchanged.
  const std::string command = fmt::format("sqlite3 -readonly '{}' \"{}\"", file.string(), sql);
  // A separate process opens the file, so the answer depends on what is on disk and not on any
  // connection held by the test.
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "(sqlite3 not run)";
  std::string out;
  char buffer[256];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// A bare JSON member for profile_text to place in the profile. The first name has spaces around it
// and the second is blank: a reset is expected to delete "payment-terminal:T1" for the first and
// nothing for the second.
constexpr std::string_view kTerminals =
    R"("payment_terminals":[{"name":" T1 ","provider":"Acme"},{"name":"  ","provider":"Acme"}])";

// A registered till whose store holds its server credential, a payment
// terminal's token and the PIN seal key.
struct ResetTill : ServedTill {
  ResetTill() {
    register_with_server();
    store_credential("key123:secret456");
    // Written to the inner store, not through `recording`. A failure throws because GoogleTest's
    // ASSERT macros return from the function and cannot be used in a constructor.
    if (!store->set_secret("payment-terminal:T1", "terminal-token") || !store->set_secret(kPinSealKeyEntry, "seal")) {
      throw std::runtime_error("secrets not stored");
    }
    // The session's lock checks are written down with the reset's calls.
    session->on_unlock_check = [this] { seam->calls.push_back("unlocked"); };
  }

  std::shared_ptr<PosApp> app() {
    // `this->` is needed because the new local `config` already hides the member function inside
    // its own initialiser; the tests write `this->app()` for the same reason.
    CoreConfig config = this->config();
    config.secret_store = recording;
    config.status_listener = listener;
    config.extensions.device_reset = seam;
    return built(std::move(config));
  }

  // A registered till with hub columns, its outlet profile, master data and
  // settings, as setup and pulls leave it.
  void set_up_till() {
    Connection db = open_core_database(dir);
    // The two flags are set to 1 and the hub columns filled so that a reset has something visible
    // to undo; a column left at its default could not show whether it was cleared.
    db.execute_batch(
        "UPDATE device_profile SET fawtara = 1, verify_page = 1, hub_address = 'https://192.0.2.4:8456', "
        "hub_fingerprint = 'ab12', hub_name = 'Counter', erp_url = 'https://erp.example', "
        "site_timezone = 'Asia/Amman';"
        "INSERT INTO uom (name, updated_at) VALUES ('Cup', 'x');"
        "INSERT INTO item (item_code, item_name, stock_uom, updated_at) VALUES ('A', 'Americano', 'Cup', 'x');"
        "INSERT INTO item_group (name, updated_at) VALUES ('Drinks', 'x');"
        "INSERT INTO pricing_rule (name, apply_on, price_or_product_discount, updated_at) "
        "VALUES ('R', 'Item Code', 'Price', 'x');"
        "INSERT INTO cashier (user, full_name, updated_at) VALUES ('amal', 'Amal', 'x');"
        "INSERT INTO sync_cursor (doctype, cursor) VALUES ('Item', 'c1');");
    const std::string profile = profile_text(kTerminals);
    // A failed ASSERT in this helper marks the test as failed but returns only from the helper, so
    // the calling test carries on.
    ASSERT_TRUE(save_profile_cache(db, read_bootstrap_text(profile).value(), parse_json(profile).value(), at(8, 40)));
    // Of the two settings stored here, a reset is expected to remove setup_workspace and keep
    // app_settings.
    ASSERT_TRUE(put_setting(db, "setup_workspace", R"({"url":"x","name":"w"})", at(8, 41)));
    ASSERT_TRUE(put_setting(db, "app_settings", "{}", at(8, 41)));
  }

  // Numbers the events ev-1, ev-2 and so on in the order given, starting again at ev-1 on each
  // call, so ordering by event_id gives back the order of the list.
  void seed_states(std::initializer_list<std::string_view> states) {
    Connection db = open_core_database(dir);
    int n = 0;
    for (const auto state : states) {
      seed_event(db, {.event_id = fmt::format("ev-{}", ++n), .state = std::string(state)});
    }
  }

  // Opens a connection for each read, so it sees committed rows only. A query without a row makes
  // value() throw, which fails the test.
  template <class T = std::string>
  T scalar(std::string_view sql) {
    Connection db = open_core_database(dir);
    return std::get<0>(db.query_row<T>(sql).value());
  }

  std::vector<fs::path> backups() const {
    std::vector<fs::path> files;
    // directory_iterator throws on a folder that does not exist, and a refused reset leaves none
    // behind, so a missing folder counts as no backups.
    if (fs::exists(dir / "backups")) {
      for (const auto& entry : fs::directory_iterator(dir / "backups")) files.push_back(entry.path());
    }
    return files;
  }

  std::shared_ptr<ScriptedReset> seam = std::make_shared<ScriptedReset>();
  // Takes `store` from the ServedTill base, which is complete before this member is initialised.
  std::shared_ptr<RecordingStore> recording = std::make_shared<RecordingStore>(store);
  std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
};

// ResetTill is kept apart from the GoogleTest fixture so that the table test below can build a new
// till for each of its cases.
class DeviceReset : public ::testing::Test, public ResetTill {};

// A refusal has to come before the first side effect, so each case checks the profile row, master
// data, backups, credential deletions and the link.
TEST(DeviceResetRefusal, ChangesNothing) {
  struct Case {
    std::string name;
    std::function<void(ResetTill&)> arrange;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"locked",
       [](ResetTill& t) {
         t.session->unlocked = std::unexpected(CoreError::locked("The till is locked. Enter your PIN to continue."));
       },
       "The till is locked. Enter your PIN to continue."},
      {"no approval", [](ResetTill& t) { t.seam->refused = true; }, "Manager approval is required"},
      {"hub", [](ResetTill& t) { open_core_database(t.dir).execute("UPDATE device_profile SET role = 'hub'"); },
       "This till is the branch master; turn the branch master off before resetting it"},
      {"terminal",
       [](ResetTill& t) { open_core_database(t.dir).execute("UPDATE device_profile SET role = 'terminal'"); },
       "This till is paired with a branch master; unpair it instead of resetting it"},
      {"open shift",
       [](ResetTill& t) {
         Connection db = open_core_database(t.dir);
         seed_shift(db, {});
       },
       "Close shift SH-shift-1 before resetting this till"},
      {"unsent documents",
       [](ResetTill& t) {
         // Pending, retry and leased count as unsent and blocked does not, so these five rows give
         // the 3 in the message.
         t.seed_states({"pending", "retry", "leased", "blocked", "blocked"});
       },
       "3 documents have not synced yet; sync before resetting this till"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetTill t;
    t.set_up_till();
    // Arranged after set_up_till and before the app is built, so the app starts on a till that is
    // already in the refusing state.
    c.arrange(t);
    // Including updated_at catches a write that leaves the address and role as they were. In SQL a
    // NULL operand makes the whole `||` result NULL, so all three columns must be filled here.
    const std::string before = t.scalar("SELECT server_url || role || updated_at FROM device_profile");
    const auto app = t.app();

    const auto reset = app->reset_device();
    ASSERT_FALSE(reset);
    EXPECT_EQ(reset.error().message, c.message);
    EXPECT_EQ(t.scalar("SELECT server_url || role || updated_at FROM device_profile"), before);
    EXPECT_EQ(t.scalar<std::int64_t>("SELECT count(*) FROM cashier"), 1);
    EXPECT_EQ(t.backups(), std::vector<fs::path>{});
    EXPECT_EQ(t.recording->deleted, std::vector<std::string>{});
    EXPECT_TRUE(app->erp_link());
  }
}

TEST_F(DeviceReset, AStandaloneTillForgetsItsSetupAndKeepsItsDocuments) {
  set_up_till();
  // Blocked documents do not hold up a reset of a standalone till; the two rows must survive it
  // and come back as the blocked count of the status.
  seed_states({"blocked", "blocked", "done"});
  const std::string kept = scalar("SELECT device_id || '|' || created_at FROM device_profile");
  const auto app = this->app();
  // Fills the status with values that differ from those expected afterwards, except last_sync and
  // auth_refused, which the reset is expected to carry over.
  app->sync_status().update([](SyncStatus& s) {
    s.phase = SyncPhase::NeedsAttention;
    s.last_error = "Server credentials are missing; reconnect this till";
    s.online = true;
    s.overdue = true;
    s.auth_refused = true;
    s.last_sync = "2026-03-07T08:50:00.000Z";
  });
  ASSERT_TRUE(app->erp_link());
  server.on(method_path("returns.get_invoice_for_return"),
            ScriptedReply::json(200, R"({"message":{"name":"SINV-1","items":[]}})"));
  // Puts the invoice among the app's return invoices; without this the check that it is gone
  // afterwards would pass on an empty cache.
  ASSERT_TRUE(app->invoice_for_return("SINV-1"));
  // Records a known answer about the server, so that Reachability::not_known after the reset shows
  // that the answer was forgotten.
  app->set_server_online(false);

  const auto reset = app->reset_device();
  ASSERT_TRUE(reset) << reset.error().message;

  // coalesce returns its first argument that is not NULL, so the single NULL at the end proves all
  // twelve columns empty. quote() turns it into the text NULL, because a real NULL would blank out
  // the whole concatenated string. The "00" is fawtara and verify_page, both 1 before.
  EXPECT_EQ(scalar("SELECT device_id || '|' || created_at || '|' || site_timezone || '|' || role || '|' || fawtara "
                   "|| verify_page || '|' || updated_at || '|' || quote(coalesce(server_url, erp_user, "
                   "server_version, device_short, device_name, pos_profile, offline_prefix, registered_at, "
                   "hub_address, hub_fingerprint, hub_name, erp_url)) FROM device_profile"),
            kept + "|Asia/Amman|standalone|00|2026-03-07T09:00:00.000Z|NULL");
  for (const auto* table : {"profile_cache", "item", "uom", "item_group", "pricing_rule", "cashier", "sync_cursor"}) {
    EXPECT_EQ(scalar<std::int64_t>(fmt::format("SELECT count(*) FROM {}", table)), 0) << table;
  }
  EXPECT_EQ(scalar("SELECT group_concat(key) FROM settings WHERE key IN ('setup_workspace', 'app_settings')"),
            "app_settings");
  EXPECT_EQ(scalar("SELECT group_concat(state) FROM sync_outbox ORDER BY event_id"), "blocked,blocked,done");
  // The audit row carries no actor and an empty detail object, and takes its time from the same
  // 09:00 clock as the profile's updated_at.
  EXPECT_EQ(scalar("SELECT entity_type || '|' || entity_id || '|' || detail_json || '|' || quote(actor) || '|' || "
                   "created_at FROM audit_event WHERE event_type = 'device_reset'"),
            "Device|1|{}|NULL|2026-03-07T09:00:00.000Z");

  // One whole copy, taken before anything changed.
  const auto files = backups();
  ASSERT_EQ(files.size(), 1u);
  // The tool prints one value per line: "ok" from the integrity check, then the old server address
  // and the one cashier. Both are gone from the live database, so the copy must date from before
  // the clearing.
  EXPECT_EQ(sqlite3_cli(files[0],
                        "PRAGMA integrity_check; SELECT server_url FROM device_profile; "
                        "SELECT count(*) FROM cashier;"),
            "ok\n" + server.base_url() + "\n1\n");

  // The terminal's token goes first and the server credential, filed under the server's address,
  // last. The PIN seal key is not in the list and must still be readable below.
  EXPECT_EQ(recording->deleted, (std::vector<std::string>{"payment-terminal:T1", server.base_url()}));
  EXPECT_EQ(stored_credential(), std::nullopt);
  EXPECT_EQ(store->get_secret("payment-terminal:T1").value(), std::nullopt);
  EXPECT_EQ(store->get_secret(kPinSealKeyEntry).value(), "seal");

  EXPECT_FALSE(app->erp_link());
  EXPECT_FALSE(app->return_invoices().find("SINV-1"));
  EXPECT_EQ(app->sync_status().reachability(), Reachability::not_known);
  EXPECT_FALSE(seam->link_when_forgetting);
  // The lock is checked on both sides of the approval, since the till may lock while a manager is
  // being asked. The server state is forgotten only after the product's clearing, and the approval
  // is spent last.
  EXPECT_EQ(seam->calls, (std::vector<std::string>{"unlocked", "approval settings", "unlocked", "clear product",
                                                   "forget", "recheck", "hub", "authorize"}));
  // blocked is 2 because it is counted from the outbox rows that stay; the error, phase, online
  // and overdue values set above are back at rest.
  const SyncStatus expected{.last_sync = "2026-03-07T08:50:00.000Z",
                            .last_error = std::nullopt,
                            .pending = 0,
                            .blocked = 2,
                            .online = false,
                            .auth_refused = true,
                            .overdue = false,
                            .phase = SyncPhase::Idle};
  EXPECT_EQ(app->current_sync_status(), expected);
  ASSERT_FALSE(listener->told().empty());
  // The last status told to the listener must equal the one the app now holds, otherwise a screen
  // fed by the listener would keep showing the old link's state.
  EXPECT_EQ(listener->told().back(), expected);
}

TEST_F(DeviceReset, AFailedServerCredentialDeleteIsReportedAfterTheOldLinkIsGone) {
  set_up_till();
  // Credentials are deleted after the database has been cleared, so this failure cannot bring the
  // setup back: the caller gets the error while the till is already reset.
  recording->failing = {server.base_url()};
  const auto app = this->app();
  // Without this the later check that the status is offline could pass on a till that had never
  // been online.
  app->set_server_online(true);

  const auto reset = app->reset_device();
  ASSERT_FALSE(reset);
  EXPECT_EQ(reset.error(), CoreError::database("credential store: the keyring is locked"));
  // role and the quoted NULL address run together, hence "standaloneNULL".
  EXPECT_EQ(scalar("SELECT role || quote(server_url) FROM device_profile"), "standaloneNULL");
  EXPECT_FALSE(app->erp_link());
  EXPECT_FALSE(app->current_sync_status().online);
  // The approval was not spent: the reset answered with the error before it.
  EXPECT_EQ(seam->calls, (std::vector<std::string>{"unlocked", "approval settings", "unlocked", "clear product",
                                                   "forget", "recheck", "hub"}));
}

TEST_F(DeviceReset, AFailedApprovalBookkeepingOnlyWarns) {
  seam->bookkeeping_fails = true;
  const auto app = this->app();
  // Must exist before the reset, as the warning is logged during the call.
  const LogCapture log;

  const auto reset = app->reset_device();
  ASSERT_TRUE(reset) << reset.error().message;
  EXPECT_EQ(scalar("SELECT quote(server_url) FROM device_profile"), "NULL");
  const auto lines = log.lines();
  // Looks for the whole line, so the action name and the quoted error text are part of what is
  // kept stable. The captured lines are printed if it is not found.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "warning approval use not recorded action=settings error=\"database error: disk I/O error\""),
            lines.end())
      << ::testing::PrintToString(lines);
}

TEST_F(DeviceReset, ATillWithoutASessionCannotBeReset) {
  set_up_till();
  // Dropped before app() builds the configuration, so the app never receives a session.
  session = nullptr;
  const auto app = this->app();
  EXPECT_EQ(app->reset_device().error(), CoreError::not_configured("This till cannot be reset yet"));
  // An empty list shows that the refusal comes before the lock check and before the approval is
  // asked for.
  EXPECT_EQ(seam->calls, std::vector<std::string>{});
  EXPECT_EQ(scalar<std::int64_t>("SELECT count(*) FROM cashier"), 1);
  EXPECT_TRUE(app->erp_link());
}

// set_up_till is not called, so there is no cached profile to name payment terminals, and the
// address that names the server credential is NULL. With no entry names to go by, the reset
// succeeds and leaves the store alone.
TEST_F(DeviceReset, ATillWithoutServerOrProfileDeletesNoCredentials) {
  open_core_database(dir).execute("UPDATE device_profile SET server_url = NULL");
  const auto app = this->app();
  ASSERT_TRUE(app->reset_device());
  EXPECT_EQ(recording->deleted, std::vector<std::string>{});
}

// Forces one interleaving: the reset is under way while a sync pass holds the lock, and the pass
// queues a document before letting go. A count taken before waiting for the lock could miss that
// document and clear the till under it.
TEST_F(DeviceReset, UnsentDocumentsAreCountedOnlyOnceARunningSyncPassLetsGo) {
  const auto app = this->app();
  std::promise<void> asked;
  // A promise can be set only once, so this relies on the reset asking for approval a single time.
  seam->on_approval = [&] { asked.set_value(); };
  // Taken before the thread starts, so the reset cannot get the lock first.
  std::unique_lock pass(app->sync_lock());

  // Starts out as a success, so the refusal checked below must have been written by the thread.
  // join() comes before that read and makes it free of a data race.
  Result<void> reset;
  std::thread resetting([&] { reset = app->reset_device(); });
  asked.get_future().wait();
  seed_states({"pending"});  // the running pass queued a document
  pass.unlock();
  resetting.join();

  ASSERT_FALSE(reset);
  EXPECT_EQ(reset.error().message, "1 documents have not synced yet; sync before resetting this till");
}

TEST(SetupClearable, ShiftsAndOutboxStates) {
  struct Case {
    std::vector<std::string> states;
    bool open_shift;
    bool unpairing;
    // Empty when the setup may be cleared.
    std::optional<std::string> refusal;
  };
  // A reset lets blocked documents stay, so the second case counts 3 of its 6 rows; unpairing
  // counts blocked ones too, which gives 2 in the third. Done documents hold up neither, and an
  // open shift refuses both with the same words.
  const std::vector<Case> cases = {
      {{"done", "blocked"}, false, false, std::nullopt},
      {{"pending", "retry", "leased", "blocked", "blocked", "done"},
       false,
       false,
       "3 documents have not synced yet; sync before resetting this till"},
      {{"blocked", "blocked"},
       false,
       true,
       "2 documents have not reached the branch master yet; sync before unpairing this till"},
      {{"done"}, false, true, std::nullopt},
      {{}, true, false, "Close shift SH-shift-1 before resetting this till"},
      {{}, true, true, "Close shift SH-shift-1 before resetting this till"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.states) + (c.unpairing ? " unpairing" : ""));
    TempDir dir;
    Connection db = open_core_database(dir);
    int n = 0;
    for (const auto& state : c.states) seed_event(db, {.event_id = fmt::format("ev-{}", ++n), .state = state});
    if (c.open_shift) seed_shift(db, {});

    const auto checked = check_setup_clearable(db, c.unpairing);
    if (c.refusal) {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), CoreError::validation(*c.refusal));
    } else {
      EXPECT_TRUE(checked) << checked.error().message;
    }
  }
}

// Both failures come from inside the clearing, one from the database and one from the seam, and
// must leave the rows as they were while the copy taken beforehand stays on disk.
TEST(ClearSetupJob, AFailedStepRollsEverythingBackAndKeepsTheBackup) {
  struct Case {
    const char* name;
    bool product_fails;
    const char* error;
  };
  for (const Case& c : {Case{"the audit", false, "database error: audit refused"},
                        Case{"the product's clearing", true, "database error: product refused"}}) {
    TempDir dir;
    Connection db = open_core_database(dir);
    ASSERT_TRUE(save_server_link(db, "https://erp.example", "till@example", "15.2", true, false, at(8, 30)));
    db.execute_batch("INSERT INTO cashier (user, full_name, updated_at) VALUES ('amal', 'Amal', 'x');");
    if (!c.product_fails) {
      // RAISE(ABORT) undoes only the failing statement and leaves the transaction open, so the
      // rollback checked below has to come from the job itself.
      db.execute_batch(
          "CREATE TRIGGER no_audit BEFORE INSERT ON audit_event BEGIN SELECT RAISE(ABORT, 'audit refused'); END;");
    }
    const FixedClock clock(at(9, 0), std::nullopt);
    ScriptedReset seam;
    seam.product_clearing_fails = c.product_fails;

    const auto cleared = clear_setup_job(db, dir / "backups", clock, false, seam);
    ASSERT_FALSE(cleared) << c.name;
    EXPECT_EQ(cleared.error(), CoreError::database(c.error)) << c.name;
    // An open transaction would still show the old rows as missing here and would hold its lock on
    // the database.
    EXPECT_FALSE(db.in_transaction());
    EXPECT_EQ(db.query_row<std::string>("SELECT server_url FROM device_profile"),
              std::make_tuple(std::string("https://erp.example")))
        << c.name;
    EXPECT_EQ(db.query_row<std::int64_t>("SELECT count(*) FROM cashier"), std::make_tuple(std::int64_t{1})) << c.name;
    // Counts all entries in the folder, so a leftover side file next to the copy would fail this
    // as well.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "backups"), fs::directory_iterator{}), 1) << c.name;
  }
}

}  // namespace
}  // namespace pos::testing
