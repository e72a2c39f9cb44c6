#pragma once

// A standalone till in restaurant mode that sells: the cafe catalogue, its
// day open for the till's own user, tables T1 and T2 and one order on T1,
// its bill printer the system's printer port (a listener of the test once
// set up).

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/session/session.hpp"
#include "pos-core/tests/support/cart_catalogue.hpp"
#include "pos-core/tests/support/decimal_text.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/sale_till.hpp"
#include "restaurant-core/src/printing/printer_list.hpp"
#include "restaurant-core/src/records/printing/printer_checks.hpp"
#include "restaurant-core/src/storage.hpp"
#include "restaurant-core/tests/support/outlet_fixture.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant::testing {

// The cafe catalogue on a till registered to sell, and its cashier amal.
inline void make_till_sell_ready(pos::Connection& db) {
  pos::testing::install_cart_catalogue(db);
  db.execute(
      "UPDATE device_profile SET server_url = 'https://erp.test', erp_user = 'till@erp.test', device_short = "
      "'T1', pos_profile = 'Main Street POS', offline_prefix = 'T1-' WHERE id = 1");
  db.execute("INSERT INTO cashier (user, full_name, enabled, updated_at) VALUES ('amal', 'Amal Haddad', 1, 'x')");
}

// The till's one printer "Front", its bill printer, at a listener of the test
// on 127.0.0.1, with these print options.
inline void keep_bill_printer_at(pos::Connection& db, std::uint16_t port, std::string_view options) {
  const PrinterConfig printer{.name = "Front",
                              .connection = PrinterConnection::network,
                              .host = "127.0.0.1",
                              .port = port,
                              .profile = printer_profile_80mm(),
                              .receipt = true};
  ASSERT_TRUE(save_printer_list(db, std::vector{printer}));
  ASSERT_TRUE(rest_meta_set(db, "print_options", options));
}

// Order o1 holds three teas (line l1) and one more (l2) at 12.50; the acting
// user is amal.
class SellingTill : public ::testing::Test {
 protected:
  SellingTill() {
    service = printing_service(disk);
    disk.stand_ins.acting_user->answer = std::optional<std::string>("amal");
    disk.on_database([&](pos::Connection& db) {
      make_till_sell_ready(db);
      const pos::Bootstrap bootstrap = pos::testing::cache_sale_profile(db, {.taxes = kTaxesAndRestaurant}, kAt);
      pos::testing::open_sale_shift(db, bootstrap, "till@erp.test", pos::testing::dec("50"), kAt);
      put_master(db, "restaurant_table", "T1", R"({"name":"T1","seats":4})");
      put_master(db, "restaurant_table", "T2", R"({"name":"T2","seats":4})");
    });
    create_order(R"({"local_id":"o1","table":"T1","items":[{"line_id":"l1","item_code":"TEA","qty":"3",)"
                 R"("rate":"12.50"},{"line_id":"l2","item_code":"TEA","qty":"1","rate":"12.50"}]})");
  }

  void create_order(std::string_view payload) {
    auto created = service->submit_order_event({"create", pos::testing::json(payload), {}}, std::string("amal"));
    if (!created) throw std::runtime_error(created.error().message);
  }

  void set_up_bill_printer(std::uint16_t port, std::string_view options = "{}") {
    disk.on_database([&](pos::Connection& db) { keep_bill_printer_at(db, port, options); });
  }

  std::int64_t count(std::string_view sql) {
    std::int64_t n = 0;
    disk.on_database([&](pos::Connection& db) { n = std::get<0>(db.query<std::int64_t>(sql).at(0)); });
    return n;
  }

  static constexpr std::string_view kTaxesAndRestaurant = R"("taxes":[],"restaurant":{"enabled":true})";
  static inline const pos::Instant kAt =
      std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} + std::chrono::hours{10};
  ServiceOnDisk disk{kAt, nullptr, std::make_shared<pos::Session>()};
  std::unique_ptr<RestaurantService> service;
};

}  // namespace restaurant::testing
