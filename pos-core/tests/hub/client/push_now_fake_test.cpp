// A paired till pushing one document's changes now, with the fake back office
// over loopback HTTPS standing in for its branch master.

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/hub/client/offline.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/sales/sales_invoice.hpp"
#include "pos-core/src/repo/sync/outbox.hpp"
#include "pos-core/tests/app/served_till.hpp"
#include "pos-core/tests/support/builders.hpp"
#include "pos-core/tests/support/fake_back_office.hpp"
#include "pos-core/tests/support/fake_clock.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos::testing {
namespace {

using namespace std::chrono_literals;

class NoBackoff final : public BackoffAdjuster {
 public:
  // With a delay of zero, an event the master turned away is due again almost at once, so the test
  // needs no long jumps of the clock.
  std::chrono::milliseconds adjust(std::chrono::milliseconds) const override { return 0ms; }
};

class PushNowToFake : public ::testing::Test {
 protected:
  // The office keeps its files in the temporary folder, so the folder is declared before it and is
  // destroyed after it.
  PushNowToFake() : office(std::make_unique<FakeBackOffice>(dir.path())) {
    CoreConfig config = plain_config();
    config.clock = clock;
    config.backoff = std::make_shared<NoBackoff>();
    const LogCapture quiet;
    auto built = PosApp::build(open_core_database(dir.path() / "pos.db", at(8, 0)),
                               StartupEnv{dir.path(), "0.11.2", "linux", std::nullopt}, std::move(config));
    if (!built) throw std::runtime_error(built.error().message);
    app = *built;
    const std::string url = office->base_url();
    run([&](Connection& db) -> Result<void> {
      // TRY leaves the lambda with the error, and run() turns that into an exception, so a
      // half-written setup cannot reach a test.
      TRY(save_server_link(db, url, "till@example", "15.2", false, false, at(8, 30)));
      TRY(save_registration(db, "T1", "Front till", "Main", "T1-", at(8, 31)));
      db.execute("UPDATE device_profile SET role = 'terminal'");
      return {};
    });
    // The connector is given the fake office's own CA file, as its certificate has no public
    // issuer. The short limits bound each call, which matters for the last case, where the office
    // is gone.
    const ErpConnector connector(MethodPrefixes{}, TlsConfig{.ca_file = office->ca_file()},
                                 ErpHttpOptions{.total_timeout = 5s, .connect_timeout = 2s});
    auto client = connector.connect(url, "till-key", "till-secret");
    if (!client) throw std::runtime_error(client.error().message);
    app->set_erp_link(*client);
  }

  template <class Work>
  void run(Work&& work) {
    auto done = app->db_task([&](Connection& db) -> Result<void> { return work(db); });
    if (!done) throw std::runtime_error(done.error().message);
  }

  // A sale and its queued event; the event's id.
  std::string queue_sale(const std::string& local_id) {
    std::string id;
    run([&](Connection& db) -> Result<void> {
      // The sale and its event are written in one transaction and the commit comes last. A TRY
      // that fails returns before it, so no event is committed without its invoice.
      Transaction transaction(db, TransactionKind::immediate);
      const NewSalesInvoice sale = plain_sale(local_id, "T1-" + local_id);
      TRY(insert_sales_invoice(db, sale, at(8, 59)));
      TRY_ASSIGN(id, insert_outbox_event(db, sale_event(sale), at(8, 59)));
      transaction.commit();
      return {};
    });
    return id;
  }

  PushNowOutcome push_now(const std::string& local_id) {
    const LogCapture quiet;
    auto outcome = push_document_now(*app, "Sales Invoice", local_id);
    if (!outcome) throw std::runtime_error(outcome.error().message);
    return *outcome;
  }

  TempDir dir;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(at(9, 0), 120'000ms);
  std::unique_ptr<FakeBackOffice> office;
  std::shared_ptr<PosApp> app;
};

TEST_F(PushNowToFake, PushesOneDocumentOrSaysWhatHoldsIt) {
  // Nothing queued: answered without waiting for the sync, which another
  // thread holds.
  {
    // The lock is held here while the push runs on another thread. If a push with nothing queued
    // did wait for the sync, get() would never return and the test would hang instead of passing.
    std::unique_lock held(app->sync_lock());
    auto idle = std::async(std::launch::async, [&] { return push_now("inv-0"); });
    EXPECT_EQ(idle.get(), PushNowOutcome{NothingLeft{}});
  }
  EXPECT_TRUE(office->calls().empty());

  // Delivered once, then nothing is left.
  const std::string first = queue_sale("inv-1");
  // NothingLeft is also the answer when nothing was queued, so the two checks on the office below
  // are what prove the delivery.
  EXPECT_EQ(push_now("inv-1"), PushNowOutcome{NothingLeft{}});
  EXPECT_EQ(office->times_sent(first), 1u);
  EXPECT_EQ(office->kept().count(first), 1u);

  // The master answers but refuses for now: still queued.
  const std::string second = queue_sale("inv-2");
  office->queue_fault(BackOfficeFault::server_error);
  // The number is the count of this document's changes still waiting. A server error is treated as
  // passing, so the change stays queued and is not blocked.
  EXPECT_EQ(push_now("inv-2"), PushNowOutcome{StillQueued{1}});

  // A refusal of the kind blocks it, with the master's text.
  office->refuse_type("Sales Invoice", "The customer is disabled");
  // One second is enough for the retry to be due because NoBackoff removes the delay.
  clock->advance(1s);
  // This time the refusal is about the document itself, so trying again would not help. The
  // outcome names the event and carries the master's text for the user.
  const auto blocked = push_now("inv-2");
  ASSERT_TRUE(std::holds_alternative<BlockedChange>(blocked));
  EXPECT_EQ(std::get<BlockedChange>(blocked).event_id, second);
  EXPECT_NE(std::get<BlockedChange>(blocked).error.find("The customer is disabled"), std::string::npos);
  EXPECT_EQ(office->kept().count(second), 0u);

  // The master stopped: the change stays, and the master is unreachable.
  queue_sale("inv-3");
  // Destroying the office closes its port while the till keeps the link to it, so the next push
  // fails to connect.
  office.reset();
  // The count is 1 although the blocked change of inv-2 is still in the outbox: only the changes
  // of the document asked for are counted.
  EXPECT_EQ(push_now("inv-3"), PushNowOutcome{MasterUnreachable{1}});
  EXPECT_FALSE(app->server_reachable());
}

}  // namespace
}  // namespace pos::testing
