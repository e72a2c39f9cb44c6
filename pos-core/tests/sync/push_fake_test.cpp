// The push end to end against a fake back office over loopback HTTPS: each
// fault of the site or the link, and a till killed while its batch was at
// the site, ends with every event delivered and each kept by the site once.

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <signal.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/app.hpp"
#include "pos-core/src/repo/sales/sales_invoice.hpp"
#include "pos-core/src/repo/sync/outbox.hpp"
#include "pos-core/src/repo/sync/outbox_delivery.hpp"
#include "pos-core/src/repo/sync/outbox_lease.hpp"
#include "pos-core/src/sync/outbox_push.hpp"
#include "pos-core/tests/app/served_till.hpp"
#include "pos-core/tests/support/builders.hpp"
#include "pos-core/tests/support/child_process.hpp"
#include "pos-core/tests/support/fake_back_office.hpp"
#include "pos-core/tests/support/fake_clock.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kDeviceId = "till-7f3a";
constexpr int kEvents = 25;  // a full cycle of 20 and one of 5
// Set only in the child of the kill test: "{folder}\n{back office url}".
constexpr const char* kChildVariable = "TOVIRA_PUSH_FAKE_CHILD";

// Every retry due at once, so the next push takes the events again.
class NoBackoff final : public BackoffAdjuster {
 public:
  std::chrono::milliseconds adjust(std::chrono::milliseconds) const override { return 0ms; }
};

CoreConfig till_config(std::shared_ptr<const Clock> clock) {
  CoreConfig config = plain_config();
  config.clock = std::move(clock);
  config.backoff = std::make_shared<NoBackoff>();
  return config;
}

std::shared_ptr<PosApp> open_till(const std::filesystem::path& folder, CoreConfig config) {
  const LogCapture quiet;  // the migrations' and the sync's log lines
  auto app = PosApp::build(open_core_database(folder / "pos.db", at(8, 0)),
                           StartupEnv{folder, "0.11.2", "linux", std::nullopt}, std::move(config));
  if (!app) throw std::runtime_error(app.error().message);
  return *app;
}

// A client of the fake whose push gives up after one second without an answer.
ErpClient client_of(const FakeBackOffice& office) {
  const ErpConnector connector(MethodPrefixes{}, TlsConfig{.ca_file = office.ca_file()},
                               ErpHttpOptions{.total_timeout = 5s, .connect_timeout = 5s, .push_batch_timeout = 1s});
  auto client = connector.connect(office.base_url(), "till-key", "till-secret");
  if (!client) throw std::runtime_error(client.error().message);
  return *client;
}

// Sales recorded before the push, each with its event as the till records
// it; returns the event ids in outbox order.
std::vector<std::string> queue_sales(Connection& db, int count) {
  std::vector<std::string> ids;
  Transaction transaction(db, TransactionKind::immediate);
  for (int n = 1; n <= count; ++n) {
    const NewSalesInvoice sale = plain_sale(fmt::format("inv-{}", n), fmt::format("T1-{}", n));
    if (const auto stored = insert_sales_invoice(db, sale, at(8, 59)); !stored) {
      throw std::runtime_error(stored.error().message);
    }
    const auto id = insert_outbox_event(db, sale_event(sale), at(8, 59));
    if (!id) throw std::runtime_error(id.error().message);
    ids.push_back(*id);
  }
  transaction.commit();
  return ids;
}

using Text = std::optional<std::string>;

// An event and the sale behind it.
std::vector<std::string> queue_sales(PosApp& app, int count) {
  auto ids = app.db_task([&](Connection& db) { return queue_sales(db, count); });
  if (!ids) throw std::runtime_error(ids.error().message);
  return *ids;
}

struct Outcome {
  std::string state;
  Text erp_name;
  Text error_code;
  std::string sale_state;
  Text sale_erp_name;
};

std::map<std::string, Outcome> outcomes(PosApp& app) {
  const auto rows = app.db_task([](Connection& db) {
    return db.query<std::string, std::string, Text, Text, std::string, Text>(
        "SELECT o.event_id, o.state, o.aggregate_erp_name, o.last_error_code, s.sync_state, s.erp_name "
        "FROM sync_outbox o JOIN sales_invoice s ON s.local_id = o.aggregate_local_id");
  });
  if (!rows) throw std::runtime_error(rows.error().message);
  std::map<std::string, Outcome> by_id;
  for (const auto& [id, state, name, code, sale_state, sale_name] : *rows) {
    by_id[id] = {state, name, code, sale_state, sale_name};
  }
  return by_id;
}

// Every event done under the name the site gave it, and the site kept
// exactly these events.
void expect_each_delivered_once(PosApp& app, const FakeBackOffice& office, const std::vector<std::string>& ids) {
  const auto local = outcomes(app);
  const auto kept = office.kept();
  EXPECT_EQ(kept.size(), ids.size());
  for (const auto& id : ids) {
    SCOPED_TRACE(id);
    const auto event = local.find(id);
    const auto document = kept.find(id);
    ASSERT_NE(event, local.end());
    ASSERT_NE(document, kept.end()) << "never kept by the site";
    EXPECT_EQ(event->second.state, "done");
    EXPECT_EQ(event->second.erp_name, document->second.name);
    EXPECT_EQ(event->second.sale_state, "synced");
    EXPECT_EQ(event->second.sale_erp_name, document->second.name);
  }
}

struct FaultCase {
  BackOfficeFault fault;
  bool stops;                      // the first push ends on a failure
  std::optional<SyncPhase> phase;  // where that leaves the sync
  std::size_t duplicates;          // events the site had kept from the failed request
};

TEST(PushToFakeBackOffice, EachFaultEndsWithEveryEventDeliveredOnce) {
  const FaultCase cases[] = {
      {BackOfficeFault::validation_error, true, SyncPhase::Backoff, 0},
      {BackOfficeFault::server_error, true, SyncPhase::Backoff, 0},
      {BackOfficeFault::stall, true, SyncPhase::Offline, 20},
      {BackOfficeFault::two_results, false, std::nullopt, 0},
      {BackOfficeFault::hang_up_before, true, SyncPhase::Offline, 0},
      {BackOfficeFault::hang_up_after, true, SyncPhase::Offline, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(back_office_fault_name(c.fault));
    const TempDir dir;
    FakeBackOffice office(dir.path());
    const auto clock = std::make_shared<FakeClock>(at(9, 0), 120'000ms);
    const auto app = open_till(dir.path(), till_config(clock));
    const auto ids = queue_sales(*app, kEvents);
    const ErpClient client = client_of(office);
    office.queue_fault(c.fault);

    const LogCapture quiet;
    EXPECT_EQ(push_outbox(*app, client, kDeviceId), c.stops);
    if (c.phase) {
      EXPECT_EQ(app->current_sync_status().phase, *c.phase);
    }
    // The next push, with every retry due at once, finishes the job.
    clock->advance(1s);
    EXPECT_FALSE(push_outbox(*app, client, kDeviceId));

    expect_each_delivered_once(*app, office, ids);
    EXPECT_EQ(office.duplicates(), c.duplicates);
    const auto batches = office.batches();
    ASSERT_FALSE(batches.empty());
    EXPECT_EQ(batches.front().fault, c.fault);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const bool in_failed_request = c.stops && i < kOutboxBatchSize;
      EXPECT_EQ(office.times_sent(ids[i]), in_failed_request ? 2U : 1U) << ids[i];
    }
    EXPECT_EQ(app->current_sync_status().pending, 0U);
  }
}

// The site already holds one of the events under another payload: that one
// is blocked with the site's refusal, and the rest go through.
TEST(PushToFakeBackOffice, AnotherPayloadUnderAKeptIdIsBlockedAlone) {
  const TempDir dir;
  FakeBackOffice office(dir.path());
  const auto app = open_till(dir.path(), till_config(std::make_shared<FakeClock>(at(9, 0), 120'000ms)));
  const auto ids = queue_sales(*app, 3);
  office.keep(ids[1], "0000000000000000000000000000000000000000000000000000000000000000", "BO-2025-00042");

  const LogCapture quiet;
  EXPECT_FALSE(push_outbox(*app, client_of(office), kDeviceId));

  const auto local = outcomes(*app);
  EXPECT_EQ(local.at(ids[0]).state, "done");
  EXPECT_EQ(local.at(ids[1]).state, "blocked");
  EXPECT_EQ(local.at(ids[1]).error_code, "payload_conflict");
  EXPECT_EQ(local.at(ids[1]).erp_name, std::nullopt);
  EXPECT_EQ(local.at(ids[1]).sale_state, "blocked");
  EXPECT_EQ(local.at(ids[2]).state, "done");
  EXPECT_EQ(office.kept().at(ids[1]).name, "BO-2025-00042");
}

// A stored payload that no longer parses is held back with the parser's
// reason; it never reaches the site as null, and the rest of the batch goes.
TEST(PushToFakeBackOffice, AnUnreadablePayloadIsHeldBackAndTheRestGoes) {
  const TempDir dir;
  FakeBackOffice office(dir.path());
  const auto app = open_till(dir.path(), till_config(std::make_shared<FakeClock>(at(9, 0), 120'000ms)));
  const auto ids = queue_sales(*app, 5);
  ASSERT_TRUE(app->db_task([&](Connection& db) {
    db.execute(R"(UPDATE sync_outbox SET payload_json = '{"a":' WHERE event_id = ?1)", ids[2]);
  }));

  const LogCapture quiet;
  EXPECT_FALSE(push_outbox(*app, client_of(office), kDeviceId));

  EXPECT_EQ(office.kept().size(), 4U);
  EXPECT_FALSE(office.kept().contains(ids[2]));
  for (const PushBatch& batch : office.batches()) {
    for (const PushedEvent& event : batch.events) EXPECT_TRUE(event.payload.is_object()) << event.event_id;
  }
  const auto problem = app->db_task([&](Connection& db) {
    return db.query_row<std::string, Text, Text>(
        "SELECT state, last_error_code, last_error_text FROM sync_outbox WHERE event_id = ?1", ids[2]);
  });
  ASSERT_TRUE(problem && *problem);
  EXPECT_EQ(**problem, std::tuple(std::string("blocked"), Text("payload_unreadable"),
                                  Text("payload unreadable: EOF while parsing a value at line 1 column 5")));
  const auto local = outcomes(*app);
  for (const std::size_t i : {0U, 1U, 3U, 4U}) EXPECT_EQ(local.at(ids[i]).state, "done") << ids[i];
}

// The child's side of the kill test: pushes the parent's database to the
// parent's fake and waits for an answer that never comes, until it is killed.
TEST(PushFakeChild, PushesUntilKilled) {
  const char* setting = std::getenv(kChildVariable);
  if (setting == nullptr) GTEST_SKIP() << "runs only as the child of the kill test";
  const std::string text(setting);
  const std::filesystem::path folder = text.substr(0, text.find('\n'));
  const std::string url = text.substr(text.find('\n') + 1);
  const auto app = open_till(folder, till_config(std::make_shared<FixedClock>(at(9, 0), BootTime{120, 0})));
  const ErpConnector connector(MethodPrefixes{}, TlsConfig{.ca_file = folder / "back-office.pem"});
  const auto client = connector.connect(url, "till-key", "till-secret");
  ASSERT_TRUE(client.has_value());
  push_outbox(*app, *client, kDeviceId);
  ADD_FAILURE() << "the push came back although its answer never came";
}

pid_t spawn_child(const TempDir& dir, const FakeBackOffice& office) {
  return spawn_test_child("PushFakeChild.PushesUntilKilled", kChildVariable,
                          fmt::format("{}\n{}", dir.path().string(), office.base_url()), dir / "child.log");
}

// A till killed while the site held its batch and the answer was on its
// way: the sync and its events stay leased to it until the leases run out;
// then another process sends them again and the site answers them as
// duplicates.
TEST(PushToFakeBackOffice, KilledTillsBatchGoesAgainPastItsLease) {
  const TempDir dir;
  FakeBackOffice office(dir.path());
  std::vector<std::string> ids;
  {
    Connection db = open_core_database(dir);
    ids = queue_sales(db, kEvents);
  }
  office.queue_fault(BackOfficeFault::stall);

  const pid_t child = spawn_child(dir, office);
  bool recorded = false;
  for (int second = 0; second < 60 && !recorded; ++second) {
    recorded = office.wait_for_batches(1, 1s);
    int status = 0;
    if (!recorded && waitpid(child, &status, WNOHANG) == child) {
      FAIL() << "the child ended before its batch reached the site:\n" << read_file_bytes(dir / "child.log");
    }
  }
  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(recorded) << read_file_bytes(dir / "child.log");
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  ASSERT_EQ(office.batches().front().events.size(), kOutboxBatchSize);

  const auto clock = std::make_shared<FakeClock>(at(9, 0), 120'000ms);
  const auto app = open_till(dir.path(), till_config(clock));
  const ErpClient client = client_of(office);
  const LogCapture quiet;
  // While the dead till's sync lease lasts, nothing goes: only its holder syncs.
  EXPECT_TRUE(push_outbox(*app, client, kDeviceId));
  ASSERT_EQ(office.batches().size(), 1U);

  clock->advance(121s);
  const auto reclaimed = app->db_task([&](Connection& db) { return reclaim_expired_leases(db, clock->now()); });
  ASSERT_TRUE(reclaimed.has_value());
  EXPECT_EQ(*reclaimed, static_cast<std::int64_t>(kOutboxBatchSize));
  EXPECT_FALSE(push_outbox(*app, client, kDeviceId));

  expect_each_delivered_once(*app, office, ids);
  EXPECT_EQ(office.duplicates(), kOutboxBatchSize);
}

}  // namespace
}  // namespace pos::testing
