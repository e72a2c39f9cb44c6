// Fired tickets split over two network printers of this till, one of them
// refusing connections: what the kitchen gets once that printer is back and
// the retry task and the kitchen screens' reprints run side by side.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/loopback_printer.hpp"
#include "restaurant-core/src/records/printing/printer_hosts.hpp"
#include "restaurant-core/src/service/kitchen/kitchen_queue.hpp"
#include "restaurant-core/src/service/kitchen/kitchen_retry.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using pos::testing::json;
using ::testing::Each;
using ::testing::IsEmpty;
using ::testing::SizeIs;

const pos::Instant kNow = sys_days{2026y / 12 / 27} + 20h;
constexpr int kOrders = 20;

// A port nobody listens on: a printer that refuses connections.
std::uint16_t refused_port() {
  // The listener takes a free port and gives it up when the function returns, so the number is
  // known but connections to it are refused. The same number can be opened again later.
  const pos::testing::Listener gone("127.0.0.1");
  return gone.port();
}

// How many of the jobs carry the ticket's printed number as their header.
std::size_t jobs_naming(const std::vector<std::string>& jobs, const std::string& number) {
  // The line break belongs to the pattern: without it, "#1" would also be found in "#12".
  const std::string header = fmt::format("#{}\n", number);
  return static_cast<std::size_t>(
      std::ranges::count_if(jobs, [&](const std::string& job) { return job.find(header) != std::string::npos; }));
}

// Fires the orders while Bar is off, checks that just Bar's slips are queued, then brings Bar back
// while four threads try to print them. The counts at the end have to show each slip once: none
// lost and none doubled.
TEST(KitchenPrintEndToEnd, EverySlipReachesItsPrinterOnceAfterThePrinterComesBack) {
  testing::ServiceOnDisk disk{kNow};
  pos::testing::PrinterOnLoopback grill;
  // Kept in a variable because the printer started later must listen on this very port; the queued
  // slips are bound to that address.
  const std::uint16_t bar_port = refused_port();
  disk.on_database([&](pos::Connection& db) {
    testing::cache_outlet_profile(
        db, testing::outlet_profile_json("Main Street POS", 2, R"("restaurant":{"enabled":true,"schema_version":14})"));
    testing::register_device(db, "T1-", "T1", "standalone");
    db.execute(
        "UPDATE device_profile SET server_url = 'https://erp.example', pos_profile = 'Main', offline_prefix = 'T1-' "
        "WHERE id = 1");
    // One station, its tickets split by item over the outlet's two kitchen printers.
    testing::put_master(db, "kitchen_station", "kitchen", R"({"name":"kitchen","items":["BURGER","COLA"]})");
    testing::put_master(db, "kitchen_printer", "kp1",
                        R"({"id":"kp1","printer_name":"Grill","items":["BURGER"],"active":1})");
    testing::put_master(db, "kitchen_printer", "kp2",
                        R"({"id":"kp2","printer_name":"Bar","items":["COLA"],"active":1})");
    testing::add_cashier(db, "waiter");
    const std::vector<PrinterConfig> printers = {testing::network_printer_at("Grill", "127.0.0.1", grill.port()),
                                                 testing::network_printer_at("Bar", "127.0.0.1", bar_port)};
    testing::keep_printers(db, printers);
  });
  ServiceSeams seams = disk.stand_ins.seams();
  seams.printers = testing::system_printers(disk.shared_app());
  const RestaurantService service(disk.shared_app(), std::make_shared<RestaurantSharedState>(), std::move(seams));
  const pos::testing::LogCapture quiet;

  std::vector<std::string> kots;
  for (int i = 0; i < kOrders; ++i) {
    const std::string order = fmt::format("o{}", i);
    ASSERT_TRUE(
        service.submit_order_event({"create",
                                    json(fmt::format(R"({{"local_id":"{}","order_type":"takeaway","items":[)"
                                                     R"({{"line_id":"b","item_code":"BURGER","qty":"1","rate":"5"}},)"
                                                     R"({{"line_id":"c","item_code":"COLA","qty":"1","rate":"1"}}]}})",
                                                     order)),
                                    {}},
                                   std::string("waiter")));
    const auto fired = service.fire_order(std::string("waiter"), json(fmt::format(R"({{"local_id":"{}"}})", order)));
    ASSERT_TRUE(fired) << fired.error().message;
    // One ticket per order, although it is printed in two places. Twenty orders thus give 20
    // tickets and 40 slips, half of them for Bar.
    ASSERT_THAT(fired->kots, SizeIs(1));
    kots.push_back(fired->kots[0].local_id);
  }

  // Reads the queue afresh on each call, as it is compared before the retry, after it and after
  // the race.
  const auto queue = [&] {
    std::vector<std::tuple<std::string, std::string, std::int64_t, std::string, std::string>> rows;
    disk.on_database([&](pos::Connection& db) {
      rows = db.query<std::string, std::string, std::int64_t, std::string, std::string>(
          "SELECT kot_local_id, printer_key, attempts, reason, last_error FROM rest_kot_print ORDER BY kot_local_id");
    });
    return rows;
  };
  // The key comes from the printer's address, not from the name "Bar", and the reprints below need
  // the same key to find their job.
  const std::string bar_key = printer_key_for_name(fmt::format("net:127.0.0.1:{}", bar_port));
  auto waiting = queue();
  ASSERT_THAT(waiting, SizeIs(kOrders));
  for (const auto& [kot, key, attempts, reason, error] : waiting) {
    EXPECT_EQ(key, bar_key);
    // Firing itself made this first attempt, so a slip enters the queue already counted once.
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(reason, "no_answer");
    EXPECT_EQ(error, "Printer Bar: no answer");
  }
  // A slip is kept once the printer has read it, after the till has let go.
  EXPECT_THAT(grill.settled_jobs(), SizeIs(kOrders));

  // A pass while Bar is still off counts one more attempt for each.
  ASSERT_TRUE(run_kitchen_retry_pass(service));
  waiting = queue();
  ASSERT_THAT(waiting, SizeIs(kOrders));
  // One attempt from firing and one from the pass make 2, and the row count is still 20: a failed
  // retry updates its row and adds none.
  for (const auto& row : waiting) EXPECT_EQ(std::get<2>(row), 2);

  // Bar is back; two passes and the screens' reprints race for the slips.
  pos::testing::PrinterOnLoopback bar(bar_port);
  {
    // A jthread joins when it is destroyed, so the closing brace of this block waits for all four
    // racers. Reading the queue before that would catch slips still on their way.
    std::vector<std::jthread> racers;
    for (int pass = 0; pass < 2; ++pass) {
      racers.emplace_back([&] { EXPECT_TRUE(run_kitchen_retry_pass(service)); });
    }
    // Another racer may have printed the slip already, and the reprint must then still report
    // success without sending it again.
    racers.emplace_back([&] {
      for (const std::string& kot : kots)
        EXPECT_TRUE(reprint_queued_job(service, kot, "ticket", bar_key, std::nullopt));
    });
    racers.emplace_back([&] { EXPECT_TRUE(reprint_all_kot_slips(service)); });
  }
  EXPECT_THAT(queue(), IsEmpty());
  // Still 20, the same as before the race: the retries and reprints were for Bar and must not
  // repeat what Grill has printed.
  const std::vector<std::string> grill_jobs = grill.settled_jobs();
  EXPECT_THAT(grill_jobs, SizeIs(kOrders));
  const std::vector<std::string> bar_jobs = bar.settled_jobs();
  ASSERT_THAT(bar_jobs, SizeIs(kOrders));
  // The count alone is not enough: one slip printed twice and another lost would still make 20
  // jobs, but only 19 different ones.
  EXPECT_EQ(std::set<std::string>(bar_jobs.begin(), bar_jobs.end()).size(), static_cast<std::size_t>(kOrders));

  for (std::size_t i = 0; i < kots.size(); ++i) {
    SCOPED_TRACE(kots[i]);
    // Ticket i belongs to order o{i}, because the tickets were collected in the order in which the
    // orders were created.
    const auto order = service.load_order(fmt::format("o{}", i));
    ASSERT_TRUE(order) << order.error().message;
    const Kot& kot = order->kots.at(0);
    // Two slips and several attempts still count as one printing of the ticket.
    EXPECT_EQ(kot.print_count, 1);
    ASSERT_TRUE(kot.printed_no);
    EXPECT_EQ(jobs_naming(bar_jobs, *kot.printed_no), 1u);
    EXPECT_EQ(jobs_naming(grill_jobs, *kot.printed_no), 1u);
    std::vector<std::string> dispatched;
    disk.on_database([&](pos::Connection& db) {
      for (const auto& [name] :
           db.query<std::string>("SELECT printer_name FROM rest_kot_dispatch WHERE kot_local_id = ?1 "
                                 "ORDER BY printer_name",
                                 kots[i])) {
        dispatched.push_back(name);
      }
    });
    // One row per printer, sorted by name. A slip recorded twice would show up here as a second
    // "Bar", even if the paper count were right.
    EXPECT_EQ(dispatched, (std::vector<std::string>{"Bar", "Grill"}));
  }
}

}  // namespace
}  // namespace restaurant
