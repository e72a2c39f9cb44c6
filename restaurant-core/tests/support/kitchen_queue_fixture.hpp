#pragma once

// A till whose kitchen print queue holds jobs: one kitchen station, "Grill",
// printing on this device's printer "Grill" (the scripted printers take every
// job unless told otherwise), an open order "o1" of this device with the
// fired ticket "k1" of lines "a" (Burger) and "b" (Fries), and queue rows written by the
// queue's own store.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/base/try.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/kot_queue/kot_queue.hpp"
#include "restaurant-core/src/printing/printer_list.hpp"
#include "restaurant-core/src/records/printing/printer_checks.hpp"
#include "restaurant-core/src/records/printing/printer_hosts.hpp"
#include "restaurant-core/src/service/order_jobs.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"
#include "restaurant-core/tests/support/sync_problem_rows.hpp"

namespace restaurant::testing {

inline constexpr std::string_view kGrillProblem = "Printer Grill: no answer";

class KitchenQueueTill {
 public:
  explicit KitchenQueueTill(pos::Instant now) : till(now) {
    till.set_up_outlet();
    till.on_database([&](pos::Connection& db) {
      db.execute(
          "UPDATE device_profile SET server_url = 'https://erp.example', pos_profile = 'Main', offline_prefix = 'T1-' "
          "WHERE id = 1");
      put_master(db, "kitchen_station", "Grill", R"({"name":"Grill","printer_name":"Grill"})");
      cache_outlet_profile(db, outlet_profile_json("Main Street POS", 3, R"("restaurant":{"enabled":true})"));
      const PrinterConfig grill{.name = "Grill", .host = "192.168.1.50", .profile = printer_profile_80mm()};
      if (!save_printer_list(db, std::vector{grill})) throw std::runtime_error("printers not saved");
    });
    save_order(order());
  }

  // The order "o1": lines "a" and "b" on the ticket "k1" of the station Grill.
  OrderState order() {
    OrderState state;
    state.local_id = "o1";
    state.device = till.device_id();
    state.status = "open";
    state.source = "pos";
    state.order_type = "dine_in";
    state.order_number = "12";
    state.table = "T4";
    for (const auto& [id, name] : {std::pair("a", "Burger"), std::pair("b", "Fries")}) {
      Line line;
      line.line_id = id;
      line.item_code = name;
      line.item_name = name;
      line.qty = pos::Decimal::from_int(1);
      line.status = "sent";
      line.kot = "k1";
      state.lines.push_back(line);
    }
    Kot kot;
    kot.local_id = "k1";
    kot.station = "Grill";
    kot.line_ids = {"a", "b"};
    kot.status = "open";
    kot.kot_no = 1;
    state.kots = {kot};
    return state;
  }

  void save_order(const OrderState& state) {
    till.on_database([&](pos::Connection& db) {
      if (!save_order_state(db, state, till.clock().now())) throw std::runtime_error("order not saved");
    });
  }

  OrderRecord order_record(std::string_view local_id = "o1") {
    std::optional<OrderRecord> out;
    till.on_database([&](pos::Connection& db) {
      auto loaded = load_order_state_record(db, local_id);
      if (!loaded) throw std::runtime_error(loaded.error().message);
      out = std::move(*loaded);
    });
    return *out;
  }

  // The whole ticket "k1" kept for its station after its printer failed.
  void keep_whole_ticket() {
    PrintedKot failed;
    failed.kot = "k1";
    failed.station = "Grill";
    failed.printer = "Grill";
    failed.problem = std::string(kGrillProblem);
    store([&](pos::Connection& db) { return keep_unprinted_tickets(db, "o1", std::span(&failed, 1), now()); });
  }

  // A per-printer slip of "k1" for `lines` that the printer "Grill" did not print.
  void keep_printer_slip(std::string_view kind, std::vector<std::string> lines,
                         std::optional<std::string> reason = "no_answer") {
    PrintedSlip slip;
    slip.printer = "Grill";
    slip.printer_key = grill_key();
    slip.lines = std::move(lines);
    slip.problem = std::string(kGrillProblem);
    slip.reason = std::move(reason);
    const OrderRecord order = order_record();
    store([&](pos::Connection& db) {
      return keep_unprinted_slips(db, order, order.kots.at(0), kind, std::span(&slip, 1), now());
    });
  }

  // The whole void slip of "k1" for `lines`.
  void keep_void_slip(std::vector<std::string> lines) {
    const OrderRecord order = order_record();
    store([&](pos::Connection& db) {
      return restaurant::keep_void_slip(db, order, order.kots.at(0), lines, "Grill", kGrillProblem, now());
    });
  }

  // A refused change of the order waits in the outbox.
  void block_order_change() {
    till.on_database([](pos::Connection& db) {
      queue_event(db, "ev-refused", "Tovira Order", "o1");
      block_event(db, "ev-refused", "validation", "refused");
    });
  }

  // kind, printer key, attempts, last_error, reason of every queue row.
  using Row =
      std::tuple<std::string, std::string, std::int64_t, std::optional<std::string>, std::optional<std::string>>;
  std::vector<Row> rows() {
    std::vector<Row> out;
    till.on_database([&](pos::Connection& db) {
      out = db.query<std::string, std::string, std::int64_t, std::optional<std::string>, std::optional<std::string>>(
          "SELECT kind, printer_key, attempts, last_error, reason FROM rest_kot_print ORDER BY kind, printer_key");
    });
    return out;
  }

  std::optional<KotQueueEntry> entry(std::string_view kind, std::string_view printer_key) {
    std::optional<KotQueueEntry> out;
    store([&](pos::Connection& db) -> Result<void> {
      TRY_ASSIGN(out, find_kot_print_job(db, "k1", kind, printer_key));
      return {};
    });
    return out;
  }

  // The printers the scripted printers were asked to print on.
  std::vector<std::string> printed_on() const {
    std::vector<std::string> names;
    for (const auto& job : till.stand_ins.printers->printed) names.push_back(job.printer);
    return names;
  }

  static std::string grill_key() { return printer_key_for_name("net:192.168.1.50:9100"); }
  pos::Instant now() { return till.clock().now(); }
  RestaurantService& service() { return till.service(); }

  ServiceOnDisk till;

 private:
  template <class Work>
  void store(Work&& work) {
    till.on_database([&](pos::Connection& db) {
      if (auto done = work(db); !done) throw std::runtime_error(done.error().message);
    });
  }
};

}  // namespace restaurant::testing
