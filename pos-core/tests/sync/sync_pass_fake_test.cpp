// Whole sync passes against the fake back office, which keeps what it is
// sent: an accepted sale, each entity's change stream behind its cursors, the
// one key it takes. What a pass leaves there is what the next pass meets.

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/app.hpp"
#include "pos-core/src/erp/device_methods.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/platform/secret_store_memory.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/sales/sales_invoice.hpp"
#include "pos-core/src/repo/sync/outbox.hpp"
#include "pos-core/src/session/session.hpp"
#include "pos-core/src/sync/sync_pass.hpp"
#include "pos-core/tests/app/served_till.hpp"
#include "pos-core/tests/support/builders.hpp"
#include "pos-core/tests/support/fake_back_office.hpp"
#include "pos-core/tests/support/fake_clock.hpp"
#include "pos-core/tests/support/log_capture.hpp"

namespace pos::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kPull = "sync.pull_changes";
constexpr std::string_view kTillKey = "t1ll-key";
constexpr std::string_view kTillSecret = "t1ll-secret";

JsonValue item_record(int n) {
  return *parse_json(fmt::format(
      R"({{"item_code":"ITM-{0}","item_name":"Item {0}","item_group":"Menu","stock_uom":"Nos","is_stock_item":1,)"
      R"("barcodes":[{{"barcode":"62900{0}"}}],"uoms":[{{"uom":"Nos","conversion_factor":1}}]}})",
      n));
}

// A registered till on a database file, on a fake clock, whose back office is
// the fake over loopback HTTPS, taking only the till's key (of `key_kind`).
// The fake knows the entities a pass must pull; the optional ones it does not.
struct FakeTill {
  explicit FakeTill(std::string_view key_kind = "device") {
    for (const char* entity : {"item", "item_price", "customer", "stock"}) office.add_changes(entity, {});
    office.set_key({std::string(kTillKey), std::string(kTillSecret), std::string(key_kind)});
    if (!save_server_link(db, office.base_url(), "till@example", "15.2", false, false, at(8, 30)) ||
        !save_registration(db, "T1", "Front till", "Main", "T1-", at(8, 31)) ||
        !store->set_secret(office.base_url(), fmt::format("{}:{}", kTillKey, kTillSecret))) {
      throw std::runtime_error("till not registered");
    }
  }

  ErpConnector connector() const {
    return ErpConnector(MethodPrefixes{.default_prefix = "tovira_pos_api.api.", .further = {}},
                        TlsConfig{.ca_file = office.ca_file()});
  }

  PosApp& app() {
    if (!app_) {
      const LogCapture quiet;
      CoreConfig config = plain_config();
      config.secret_store = store;
      config.session = cashiers;
      config.clock = clock;
      config.connector = std::make_shared<const ErpConnector>(connector());
      auto built = PosApp::build(open_core_database(dir), StartupEnv{dir.path(), "0.11.2", "linux", std::nullopt},
                                 std::move(config));
      if (!built) throw std::runtime_error(built.error().message);
      app_ = *built;
      device_id = app_->load_context().value().device->device_id;
    }
    return *app_;
  }

  // One pass over the till's own link; true when it stopped early.
  bool pass() {
    PosApp& till = app();
    const LogCapture quiet;
    return run_sync_pass(till, *till.erp_link(), device_id, cashiers.get(), {});
  }

  // A sale with its event, as the till records it.
  void record_sale(std::string_view local_id) {
    const NewSalesInvoice sale = taxed_sale(local_id, "T1-1");
    Transaction transaction(db, TransactionKind::immediate);
    if (!insert_sales_invoice(db, sale, at(8, 50)) || !insert_outbox_event(db, sale_event(sale), at(8, 50))) {
      throw std::runtime_error("sale not recorded");
    }
    transaction.commit();
  }

  // The methods the fake was asked from call `from` on.
  std::vector<std::string> asked_since(std::size_t from) const {
    const auto asked = office.asked();
    return {asked.begin() + static_cast<std::ptrdiff_t>(from), asked.end()};
  }
  // A pull of every registered entity, in registry order.
  std::vector<std::string> pulls() {
    std::vector<std::string> asked;
    for (const PullEntity& entity : app().registry().pull_entities)
      asked.push_back(fmt::format("{} {}", kPull, entity.name));
    return asked;
  }

  TempDir dir;
  FakeBackOffice office{dir.path()};
  Connection db = open_core_database(dir);
  std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
  std::shared_ptr<Session> cashiers = std::make_shared<Session>();
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(at(9, 0), std::chrono::milliseconds(5000));
  std::string device_id;

 private:
  std::shared_ptr<PosApp> app_;
};

std::vector<std::string> concat(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

std::vector<std::string> item_codes(Connection& db) {
  std::vector<std::string> codes;
  for (auto& [code] : db.query<std::string>("SELECT item_code FROM item ORDER BY item_code")) codes.push_back(code);
  return codes;
}

TEST(SyncPassWithTheFake, APassPushesPullsAndAsksStatusesInOrderAndTheNextOneTakesOnlyWhatIsNew) {
  FakeTill till;
  till.office.set_capabilities(Features{.sales = true, .returns = true, .fawtara = true}, "Asia/Amman");
  till.office.add_changes("item", {item_record(1), item_record(2)});
  till.office.set_fawtara_status("sale-1", "Accepted", "FW-0001");
  till.record_sale("sale-1");

  EXPECT_FALSE(till.pass());
  EXPECT_EQ(till.office.asked(),
            concat(concat({"device.get_bootstrap", "sync.get_sync_capabilities", "sync.push_batch"}, till.pulls()),
                   {"fawtara.get_status"}));
  const SyncStatus first = till.app().current_sync_status();
  EXPECT_EQ(first.phase, SyncPhase::Idle);
  EXPECT_EQ(first.last_sync, format_utc_millis(till.clock->now()));
  EXPECT_EQ(first.last_error, std::nullopt);
  // The sale the fake accepted carries its name and, from the same pass, its
  // e-invoice status.
  EXPECT_EQ(till.office.kept().at(till.office.batches().at(0).events.at(0).event_id).name, "BO-2026-00001");
  using SaleRow = std::tuple<std::string, std::string, std::string, std::string>;
  const auto sale_row = [&] {
    return till.db.query_row<std::string, std::string, std::string, std::string>(
        "SELECT sync_state, erp_name, fawtara_status, fawtara_document_id FROM sales_invoice WHERE local_id = ?1",
        "sale-1");
  };
  EXPECT_EQ(sale_row(), SaleRow("synced", "BO-2026-00001", "Accepted", "FW-0001"));
  EXPECT_EQ(item_codes(till.db), (std::vector<std::string>{"ITM-1", "ITM-2"}));

  // The next pass asks no capabilities, pushes nothing and has no status to
  // ask for; the items resume from the cursor the first pass kept.
  till.office.add_changes("item", {item_record(3)});
  till.clock->advance(5min);
  const std::size_t before = till.office.calls().size();
  EXPECT_FALSE(till.pass());
  EXPECT_EQ(till.asked_since(before), concat({"device.get_bootstrap"}, till.pulls()));
  const BackOfficeCall item_pull = till.office.calls().at(before + 1);
  ASSERT_EQ(item_pull.method, kPull);
  EXPECT_EQ(item_pull.params.find("cursor")->as_string(), "item:000002");
  EXPECT_EQ(item_codes(till.db), (std::vector<std::string>{"ITM-1", "ITM-2", "ITM-3"}));
  EXPECT_EQ(till.office.kept().size(), 1u);
  EXPECT_EQ(till.office.duplicates(), 0u);
  EXPECT_EQ(sale_row(), SaleRow("synced", "BO-2026-00001", "Accepted", "FW-0001"));
  EXPECT_EQ(till.app().current_sync_status().last_sync, format_utc_millis(till.clock->now()));
}

TEST(SyncPassWithTheFake, ARequestedKeyExchangeLeavesTheTillOnTheNewKeyAndTheOldOneRefused) {
  FakeTill till("user");
  till.office.queue_fault("device.get_bootstrap", BackOfficeFault::rekey_required);

  EXPECT_FALSE(till.pass());
  const auto asked = till.office.asked();
  ASSERT_GE(asked.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(asked.begin(), asked.begin() + 3),
            (std::vector<std::string>{"device.get_bootstrap", "device.rekey_device", "sync.get_sync_capabilities"}));
  EXPECT_EQ(till.app().current_sync_status().phase, SyncPhase::Idle);
  const auto issued = till.office.key();
  ASSERT_TRUE(issued);
  EXPECT_EQ(issued->kind, "device");
  EXPECT_EQ(till.store->get_secret(till.office.base_url()).value(), issued->key + ":" + issued->secret);

  // The fake takes only the new key: a second pass on the till's link gets
  // through without a trade, while the old key is turned away.
  const std::size_t before = till.office.calls().size();
  EXPECT_FALSE(till.pass());
  EXPECT_EQ(till.asked_since(before), concat({"device.get_bootstrap"}, till.pulls()));
  const ErpClient old_key = till.connector().connect(till.office.base_url(), kTillKey, kTillSecret).value();
  const auto refused = get_bootstrap(old_key, till.device_id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErpErrorKind::auth);
  EXPECT_EQ(till.office.key()->authorization(), issued->authorization());
}

TEST(SyncPassWithTheFake, ARateLimitedPushBacksOffAndTheSaleIsKeptOnceByALaterPass) {
  FakeTill till;
  till.record_sale("sale-1");
  till.office.set_retry_after(120);
  till.office.queue_fault("sync.push_batch", BackOfficeFault::rate_limited);

  EXPECT_TRUE(till.pass());
  EXPECT_EQ(till.office.asked(),
            (std::vector<std::string>{"device.get_bootstrap", "sync.get_sync_capabilities", "sync.push_batch"}));
  const SyncStatus limited = till.app().current_sync_status();
  EXPECT_EQ(limited.phase, SyncPhase::Backoff);
  EXPECT_EQ(limited.last_error, "server is rate limiting requests");
  EXPECT_TRUE(limited.online);
  EXPECT_EQ(limited.last_sync, std::nullopt);
  EXPECT_EQ(till.app().sync_status().backoff_deadline(), till.clock->now() + 120s);
  EXPECT_TRUE(till.office.kept().empty());

  till.clock->advance(3min);
  const std::size_t before = till.office.calls().size();
  EXPECT_FALSE(till.pass());
  EXPECT_EQ(till.asked_since(before), concat({"device.get_bootstrap", "sync.push_batch"}, till.pulls()));
  EXPECT_EQ(till.office.kept().size(), 1u);
  EXPECT_EQ(till.office.times_sent(till.office.batches().at(0).events.at(0).event_id), 2u);
  EXPECT_EQ(till.app().current_sync_status().phase, SyncPhase::Idle);
  EXPECT_EQ(till.app().current_sync_status().last_error, std::nullopt);
}

}  // namespace
}  // namespace pos::testing
