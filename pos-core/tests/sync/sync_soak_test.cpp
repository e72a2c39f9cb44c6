// The sync soak: a child process opens the till on a database file as the
// application does and runs the sync against the fake back office over
// HTTPS, while this process records sales and chains of dependent order
// events into the same file and drives the site through going offline,
// stalls, double answers, dropped connections and kills of the child in the
// middle of its push. At the end every event is done, the site kept each one
// exactly once with the hash the till has, and each chain in its order.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/app.hpp"
#include "pos-core/src/app/registry.hpp"
#include "pos-core/src/app/seams/expense_host.hpp"
#include "pos-core/src/platform/clock.hpp"
#include "pos-core/src/platform/secret_store.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/sales/sales_invoice.hpp"
#include "pos-core/src/repo/settings.hpp"
#include "pos-core/src/repo/sync/outbox.hpp"
#include "pos-core/src/sync/sync_supervisor.hpp"
#include "pos-core/tests/app/served_till.hpp"
#include "pos-core/tests/support/builders.hpp"
#include "pos-core/tests/support/child_process.hpp"
#include "pos-core/tests/support/fake_back_office.hpp"
#include "pos-core/tests/support/https_server.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos::testing {
namespace {

using namespace std::chrono_literals;

// Set only in the child: "{folder}\n{back office url}\n{clock offset in seconds}".
constexpr const char* kChildVariable = "TOVIRA_SYNC_SOAK_CHILD";
constexpr std::string_view kChildTest = "SyncSoakChild.SyncsUntilKilled";
constexpr std::string_view kCredential = "till-key:till-secret";
// Each start of the child runs its clock this much further ahead, past the
// sync lease and the outbox leases the killed one left.
constexpr std::chrono::seconds kRestartStep{121};
// A wait the child meets each round well within, however loaded the machine.
constexpr std::chrono::seconds kPhaseLimit{30};
// A kind no handler records: an order's events show only in the outbox.
constexpr std::string_view kOrderKind = "Test Document";
constexpr std::string_view kOrderSteps[] = {"open", "add_items", "settle"};

std::filesystem::path secrets_folder(const std::filesystem::path& folder) { return folder / "secrets"; }

// The system clock run ahead by a fixed offset.
class OffsetClock final : public Clock {
 public:
  explicit OffsetClock(std::chrono::seconds offset) : offset_(offset) {}
  Instant now() const override { return system_.now() + offset_; }
  std::optional<BootTime> boot_clock() const override { return system_.boot_clock(); }

 private:
  SystemClock system_;
  std::chrono::seconds offset_;
};

// Every retry due at once.
class NoBackoff final : public BackoffAdjuster {
 public:
  std::chrono::milliseconds adjust(std::chrono::milliseconds) const override { return 0ms; }
};

// The child's side: the till as the application opens it, with its file
// credential store and a link that trusts the fake, syncing every second
// until it is killed.
TEST(SyncSoakChild, SyncsUntilKilled) {
  const char* setting = std::getenv(kChildVariable);
  if (setting == nullptr) GTEST_SKIP() << "runs only as the child of the soak";
  const std::string text(setting);
  const auto first = text.find('\n');
  const auto second = text.find('\n', first + 1);
  const std::filesystem::path folder = text.substr(0, first);
  const std::string url = text.substr(first + 1, second - first - 1);
  const auto clock = std::make_shared<OffsetClock>(std::chrono::seconds(std::stoll(text.substr(second + 1))));

  CoreConfig config = plain_config();
  config.clock = clock;
  config.backoff = std::make_shared<NoBackoff>();
  config.secret_store = std::make_shared<FileSecretStore>(secrets_folder(folder));
  config.connector = std::make_shared<const ErpConnector>(
      MethodPrefixes{.default_prefix = config.profile.primary_method_prefix,
                     .further = config.profile.extra_method_prefixes},
      TlsConfig{.ca_file = folder / "back-office.pem"},
      ErpHttpOptions{.total_timeout = 3s, .connect_timeout = 2s, .push_batch_timeout = 1500ms});
  auto app = PosApp::build(open_core_database(folder / "pos.db", clock->now()),
                           StartupEnv{folder, "0.11.2", "linux", std::nullopt}, std::move(config));
  ASSERT_TRUE(app.has_value()) << app.error().message;
  ASSERT_TRUE((*app)->erp_link().has_value()) << "no link to " << url;
  const std::stop_source never;
  run_sync_supervisor(**app, nullptr, never.get_token());
  ADD_FAILURE() << "the supervisor ended without being asked";
}

// What the site does to the round's first push, or to the child.
enum class Phase {
  online,               // no fault: the round's events all go through
  offline,              // every request hung up on, three times over
  stall,                // the batch kept, the answer never sent
  two_results,          // a second, refusing result for the batch's first event
  hang_up_before,       // the connection closed before the batch is kept
  hang_up_after,        // the batch kept, the connection closed
  kill_after_recorded,  // the batch kept and stalled, the child killed
  kill_mid_push,        // the child killed a moment after a batch came
  kill_any_moment,      // the child killed within a cycle of the round's events being recorded
};

struct Chain {
  std::vector<std::string> ids;  // in the order the events wait for each other
};

// The till's database file, the fake it syncs with and the child syncing.
class SoakTill {
 public:
  SoakTill() {
    const auto device = ensure_device_profile(db_, at(8, 0));
    if (!device) throw std::runtime_error(device.error().message);
    if (!save_server_link(db_, office.base_url(), "till@example", "15.2", false, false, at(8, 30)) ||
        !save_registration(db_, "T1", "Front till", "Main", "T1-", at(8, 31)) ||
        !put_setting(db_, "app_settings",
                     R"({"receiptWidth":80,"receiptLanguage":"en","autoPrint":false,"syncIntervalSeconds":1})",
                     at(8, 0))) {
      throw std::runtime_error("till not registered");
    }
    // Every entity the till pulls is offered, with nothing in it.
    for (const PullEntity& entity : core_sync_registry(std::make_shared<CoreExpenseHost>()).pull_entities) {
      office.add_changes(entity.name, {});
    }
    FileSecretStore store(secrets_folder(dir.path()));
    if (!store.set_secret(office.base_url(), kCredential)) throw std::runtime_error("credential not stored");
  }
  ~SoakTill() {
    if (child_ > 0) kill_test_child(child_);
  }
  SoakTill(const SoakTill&) = delete;
  SoakTill& operator=(const SoakTill&) = delete;

  void start() {
    const auto offset = kRestartStep * starts_;
    const auto log = dir / fmt::format("child-{}.log", ++starts_);
    child_ = spawn_test_child(kChildTest, kChildVariable,
                              fmt::format("{}\n{}\n{}", dir.path().string(), office.base_url(), offset.count()), log);
  }
  void kill_and_restart() {
    if (!kill_test_child(child_)) throw std::runtime_error("the child had ended:\n" + child_log());
    child_ = -1;
    ++kills;
    start();
  }
  void stop() {
    kill_test_child(child_);
    child_ = -1;
  }
  bool running() const { return child_ > 0 && test_child_running(child_); }
  std::string child_log() const { return read_file_bytes(dir / fmt::format("child-{}.log", starts_)); }

  // Sales, each with its event, and an order whose events each wait for the
  // one before, recorded as the till records them.
  void record(int sales, int orders) {
    Transaction transaction(db_, TransactionKind::immediate);
    for (int n = 0; n < sales; ++n) {
      const int number = ++documents_;
      const NewSalesInvoice sale = plain_sale(fmt::format("inv-{}", number), fmt::format("T1-{}", number));
      if (const auto stored = insert_sales_invoice(db_, sale, at(8, 59)); !stored) {
        throw std::runtime_error(stored.error().message);
      }
      queued.push_back(inserted(sale_event(sale)));
    }
    for (int n = 0; n < orders; ++n) {
      const std::string order = fmt::format("order-{}", ++documents_);
      Chain chain;
      for (const std::string_view step : kOrderSteps) {
        JsonValue payload = JsonValue::object();
        payload.set("order", order);
        payload.set("step", step);
        chain.ids.push_back(inserted(NewOutboxEvent{
            .label = "Order " + order,
            .depends_on_event_id = chain.ids.empty() ? std::nullopt : std::optional(chain.ids.back()),
            .aggregate_type = std::string(kOrderKind),
            .operation = std::string(step),
            .aggregate_local_id = order,
            .payload = std::move(payload),
        }));
        queued.push_back(chain.ids.back());
      }
      chains.push_back(std::move(chain));
    }
    transaction.commit();
  }

  // True once every recorded event is done; false when the child ended or
  // the phase limit passed first.
  bool drained() {
    const auto until = std::chrono::steady_clock::now() + kPhaseLimit;
    while (std::chrono::steady_clock::now() < until && running()) {
      if (std::get<0>(*db_.query_row<std::int64_t>("SELECT COUNT(*) FROM sync_outbox WHERE state <> 'done'")) == 0) {
        return true;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // True once a batch after the first `batches` met `fault`; false when none
  // did within the phase limit.
  bool fault_met(std::size_t batches, BackOfficeFault fault) const {
    for (std::size_t seen = batches; office.wait_for_batches(seen + 1, kPhaseLimit); ++seen) {
      if (office.batches().at(seen).fault == fault) return true;
    }
    return false;
  }

  struct Local {
    std::string state;
    std::string payload_hash;
    std::optional<std::string> erp_name;
    std::optional<std::string> sale_state;
  };
  std::map<std::string, Local> local() {
    std::map<std::string, Local> events;
    const auto rows =
        db_.query<std::string, std::string, std::string, std::optional<std::string>, std::optional<std::string>>(
            "SELECT o.event_id, o.state, o.payload_hash, o.aggregate_erp_name, s.sync_state FROM sync_outbox o "
            "LEFT JOIN sales_invoice s ON o.aggregate_type = 'Sales Invoice' AND s.local_id = o.aggregate_local_id");
    for (const auto& [id, state, hash, name, sale_state] : rows) events[id] = {state, hash, name, sale_state};
    return events;
  }

  TempDir dir;
  FakeBackOffice office{dir.path()};
  std::vector<std::string> queued;
  std::vector<Chain> chains;
  int kills = 0;

 private:
  std::string inserted(const NewOutboxEvent& event) {
    const auto id = insert_outbox_event(db_, event, at(8, 59));
    if (!id) throw std::runtime_error(id.error().message);
    return *id;
  }

  Connection db_ = open_core_database(dir);
  pid_t child_ = -1;
  int starts_ = 0;
  int documents_ = 0;
};

TEST(SyncSoak, EveryEventIsKeptOnceThroughFaultsAndKills) {
  constexpr Phase kPhases[] = {
      Phase::offline,        Phase::online, Phase::stall,         Phase::two_results,     Phase::kill_mid_push,
      Phase::hang_up_before, Phase::online, Phase::hang_up_after, Phase::kill_any_moment, Phase::kill_after_recorded};
  constexpr int kRounds = 2 * static_cast<int>(std::size(kPhases));
  const unsigned seed = std::random_device{}();
  RecordProperty("seed", static_cast<int>(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> moment_ms(0, 40);
  std::uniform_int_distribution<int> cycle_ms(0, 1000);

  SoakTill till;
  till.start();
  for (int round = 0; round < kRounds; ++round) {
    const Phase phase = kPhases[round % std::size(kPhases)];
    SCOPED_TRACE(fmt::format("round {}, seed {}", round, seed));
    const std::size_t batches = till.office.batches().size();
    switch (phase) {
      case Phase::online:
        till.record(2, 1);
        ASSERT_TRUE(till.drained()) << till.child_log();
        break;
      case Phase::offline: {
        const std::size_t calls = till.office.calls().size();
        for (int n = 0; n < 3; ++n) till.office.queue_fault(BackOfficeFault::hang_up_before);
        till.record(2, 1);
        ASSERT_TRUE(till.office.wait_for_calls(calls + 3, kPhaseLimit)) << till.child_log();
        break;
      }
      case Phase::stall:
      case Phase::two_results:
      case Phase::hang_up_before:
      case Phase::hang_up_after:
      case Phase::kill_after_recorded: {
        const auto fault = phase == Phase::stall            ? BackOfficeFault::stall
                           : phase == Phase::two_results    ? BackOfficeFault::two_results
                           : phase == Phase::hang_up_before ? BackOfficeFault::hang_up_before
                           : phase == Phase::hang_up_after  ? BackOfficeFault::hang_up_after
                                                            : BackOfficeFault::stall;
        till.office.queue_fault("sync.push_batch", fault);
        till.record(2, 1);
        ASSERT_TRUE(till.fault_met(batches, fault)) << till.child_log();
        if (phase == Phase::kill_after_recorded) till.kill_and_restart();
        break;
      }
      case Phase::kill_mid_push:
        till.record(2, 1);
        ASSERT_TRUE(till.office.wait_for_batches(batches + 1, kPhaseLimit)) << till.child_log();
        // Somewhere between the answer on its way and the order's next event sent.
        std::this_thread::sleep_for(std::chrono::milliseconds(moment_ms(random)));
        till.kill_and_restart();
        break;
      case Phase::kill_any_moment:
        till.record(2, 1);
        // Waiting, leasing, sending or taking in the answer, whichever it is at.
        std::this_thread::sleep_for(std::chrono::milliseconds(cycle_ms(random)));
        till.kill_and_restart();
        break;
    }
  }

  // Online with no faults left: the child drains the outbox.
  ASSERT_TRUE(till.drained()) << till.child_log();
  till.stop();

  const auto local = till.local();
  const auto kept = till.office.kept();
  ASSERT_EQ(local.size(), till.queued.size());
  EXPECT_EQ(kept.size(), till.queued.size());
  std::size_t sent = 0;
  for (const auto& id : till.queued) {
    SCOPED_TRACE(id);
    const SoakTill::Local& event = local.at(id);
    const auto document = kept.find(id);
    sent += till.office.times_sent(id);
    EXPECT_EQ(event.state, "done");
    ASSERT_NE(document, kept.end()) << "never kept by the site";
    EXPECT_EQ(document->second.payload_hash, event.payload_hash);
    EXPECT_EQ(event.erp_name, document->second.name);
    if (event.sale_state) {
      EXPECT_EQ(*event.sale_state, "synced");
    }
  }

  // The site names documents in the order it keeps them: each order's events
  // were kept in their order, and none went in a batch with the one it waits for.
  const auto batches = till.office.batches();
  for (const Chain& chain : till.chains) {
    SCOPED_TRACE(chain.ids.front());
    for (std::size_t step = 1; step < chain.ids.size(); ++step) {
      EXPECT_LT(kept.at(chain.ids[step - 1]).name, kept.at(chain.ids[step]).name);
    }
    const std::set<std::string> links(chain.ids.begin(), chain.ids.end());
    for (const PushBatch& batch : batches) {
      int together = 0;
      for (const PushedEvent& event : batch.events) together += links.contains(event.event_id) ? 1 : 0;
      EXPECT_LE(together, 1);
    }
  }

  std::size_t cycles = 0;
  for (const auto& method : till.office.asked()) cycles += method == "device.get_bootstrap" ? 1 : 0;
  const std::string report =
      fmt::format("sync soak: {} cycles, {} kills, {} events, {} re-sends ({} answered as duplicates), seed {}", cycles,
                  till.kills, till.queued.size(), sent - till.queued.size(), till.office.duplicates(), seed);
  std::printf("%s\n", report.c_str());
  RecordProperty("report", report);
}

}  // namespace
}  // namespace pos::testing
