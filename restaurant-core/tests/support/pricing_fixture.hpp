/*
 * Builds an outlet for pricing tests and hands back the prices the production code computes from
 * it. The free functions write single rows through a connection; PricedOutlet keeps a temporary
 * database and calls them on it. Its constructor stores the profile and the device, the test then
 * adds items and prices, and context() comes last, loading the outlet environment and passing its
 * settings and day to build_menu_prices. Each call of env() or context() loads again, so a result
 * taken earlier does not show rows added later. A load or save that reports failure throws
 * std::runtime_error, which stops the test at its set-up.
 */
#pragma once

// An outlet with items, item prices, units, channel prices and service
// providers seeded by SQL on a real database file, orders to reprice, and the
// price context a pricing job builds from them.

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/bills/menu_prices.hpp"
#include "restaurant-core/src/engine/state/order_state.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/gateway/outlet_env_load.hpp"
#include "restaurant-core/tests/support/outlet_fixture.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant::testing {

// Noon on 26 December 2026 in Tokyo, the outlet's zone.
inline const pos::Instant kPricingNow =
    std::chrono::sys_days{std::chrono::year{2026} / 12 / 26} + std::chrono::hours{3};

// The cached profile with the "restaurant" settings object (or null) and the
// POS profile's price list (may be empty).
inline std::string priced_profile_json(std::string_view restaurant_json = "null",
                                       std::string_view selling_price_list = "Standard", std::int64_t precision = 3) {
  // Doubled braces are fmt's escape for one literal brace. `restaurant_json` goes in unquoted, so
  // it must be complete JSON such as null or {"enabled":true}; the price list lands between quotes
  // with no escaping, so it must hold no quote or backslash.
  return fmt::format(R"({{"device":{{"device_id":"DEV-0007"}},"profile":{{"name":"Main Street POS",)"
                     R"("company":"Tovira Foods","currency":"JOD","currency_precision":{},)"
                     R"("selling_price_list":"{}"}},"company":{{"name":"Tovira Foods"}},"restaurant":{}}})",
                     precision, selling_price_list, restaurant_json);
}

// The code also serves as the item's name, and 'x' merely fills the timestamp column.
inline void put_item(pos::Connection& db, std::string_view code, std::string_view stock_uom = "Nos",
                     bool disabled = false) {
  db.execute("INSERT INTO item (item_code, item_name, stock_uom, disabled, updated_at) VALUES (?1, ?1, ?2, ?3, 'x')",
             code, stock_uom, disabled ? 1 : 0);
}

// The item table's price, in minor units at the currency's places.
inline void put_item_price(pos::Connection& db, std::string_view name, std::string_view code,
                           std::optional<std::string> uom, std::int64_t rate_minor) {
  // With the profile's default precision of 3, a `rate_minor` of 2500 stands for 2.500 JOD.
  db.execute(
      "INSERT INTO item_price (name, item_code, uom, price_list_rate_minor, updated_at) VALUES (?1, ?2, ?3, ?4, 'x')",
      name, code, uom, rate_minor);
}

// A master record kept after the ones already stored.
inline void put_ordered_master(pos::Connection& db, std::string_view entity, std::string_view name,
                               std::string_view record_json) {
  // The subquery counts the rows before this one goes in, so the first record gets 0 and the next
  // 1. The count spans all entities, so one entity's numbers can have gaps but still rise. This
  // holds as long as no row is deleted in between.
  db.execute(
      "INSERT INTO rest_master (entity, name, record_json, sort_order, updated_at) "
      "VALUES (?1, ?2, ?3, (SELECT COUNT(*) FROM rest_master), 'x')",
      entity, name, record_json);
}

// A "channel_price" record; `more` adds members such as "uom":"Box".
inline void put_channel_price(pos::Connection& db, std::string_view name, std::string_view price_list,
                              std::string_view code, std::string_view rate, std::string_view more = "") {
  // The rate is written without quotes and so becomes a JSON number: "2.5" gives
  // "price_list_rate":2.5. `more` must not begin with a comma, since one is put before it when it
  // is not empty.
  put_ordered_master(db, "channel_price", name,
                     fmt::format(R"({{"name":"{}","price_list":"{}","item_code":"{}","price_list_rate":{}{}{}}})", name,
                                 price_list, code, rate, more.empty() ? "" : ",", more));
}

// A line of quantity 1 that a test can place in an order; without `uom` the line names no unit.
inline Line pricing_line(std::string line_id, std::string item_code, std::string_view rate,
                         std::optional<std::string> uom = std::nullopt, std::string status = "new") {
  Line line;
  line.line_id = std::move(line_id);
  line.item_code = std::move(item_code);
  line.qty = pos::Decimal::from_int(1);
  line.uom = std::move(uom);
  // The parse result is dereferenced without a test, so `rate` must be valid decimal text such as
  // "2.500".
  line.rate = *pos::Decimal::parse(rate);
  line.status = std::move(status);
  return line;
}

// `provider` ends up in source_platform, while the source is "pos" for every order made here.
// Nothing is stored until put_order is called with the state.
inline OrderState pricing_order(std::string local_id, std::string status, std::string order_type,
                                std::optional<std::string> provider, std::vector<Line> lines) {
  OrderState state;
  state.local_id = std::move(local_id);
  state.status = std::move(status);
  state.source = "pos";
  state.order_type = std::move(order_type);
  state.source_platform = std::move(provider);
  state.lines = std::move(lines);
  return state;
}

// Saves at the same instant the outlet's clock shows; a refused save throws rather than leaving
// the test with no order to reprice.
inline void put_order(pos::Connection& db, const OrderState& state) {
  if (!save_order_state(db, state, kPricingNow)) throw std::runtime_error("order not saved");
}

class PricedOutlet {
 public:
  // The members are ready before this body runs, so the database is already open and migrated when
  // the profile and device are written.
  explicit PricedOutlet(std::string_view restaurant_json = "null", std::string_view selling_price_list = "Standard") {
    cache_outlet_profile(db, priced_profile_json(restaurant_json, selling_price_list));
    register_device(db);
  }

  void item(std::string_view code, std::string_view stock_uom = "Nos", bool disabled = false) {
    put_item(db, code, stock_uom, disabled);
  }
  void uom(std::string_view name) { db.execute("INSERT INTO uom (name, updated_at) VALUES (?1, 'x')", name); }
  // The factor is bound as text, for example "12", so no binary rounding touches it on the way in.
  void item_uom(std::string_view code, std::string_view uom, std::string_view factor) {
    db.execute("INSERT INTO item_uom (item_code, uom, conversion_factor) VALUES (?1, ?2, ?3)", code, uom, factor);
  }
  void item_price(std::string_view name, std::string_view code, std::optional<std::string> uom,
                  std::int64_t rate_minor) {
    put_item_price(db, name, code, std::move(uom), rate_minor);
  }
  void master(std::string_view entity, std::string_view name, std::string_view record_json) {
    put_ordered_master(db, entity, name, record_json);
  }
  void channel_price(std::string_view name, std::string_view price_list, std::string_view code, std::string_view rate,
                     std::string_view more = "") {
    put_channel_price(db, name, price_list, code, rate, more);
  }

  // The clock passed in is the fixed one, so the outlet's time does not depend on when the test
  // runs.
  OutletEnv env(std::optional<std::string> acting_user = std::nullopt) {
    auto loaded = load_outlet_env(db, std::move(acting_user), clock);
    if (!loaded) throw std::runtime_error(loaded.error().message);
    return std::move(*loaded);
  }
  MenuPrices context() {
    // One loaded environment supplies both the settings and the day, so the two cannot come from
    // different states of the database.
    const OutletEnv outlet = env();
    auto built = build_menu_prices(db, outlet, outlet.settings, outlet.today);
    if (!built) throw std::runtime_error(built.error().message);
    return std::move(*built);
  }

  // Declaration order matters here: `db` opens its file inside `dir`, so `dir` must be built
  // first. Destruction runs the other way, closing the connection before the folder object goes.
  pos::testing::TempDir dir;
  pos::Connection db = open_restaurant_database(dir / "tovira-restaurant.db", kPricingNow);
  FixedClock clock{kPricingNow};
};

}  // namespace restaurant::testing
