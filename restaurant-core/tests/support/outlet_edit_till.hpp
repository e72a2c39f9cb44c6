#pragma once

// A till set up for outlet editing on a database file: device "A7", an
// outlet in JOD at two decimals with its restaurant settings, a manager and a
// system manager, the restaurant's document kinds, and small readers of what
// an edit wrote.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include <fmt/format.h>

#include "pos-core/src/app/registry.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/service/start/core_config.hpp"
#include "restaurant-core/tests/support/outlet_fixture.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant::testing {

inline pos::Instant edit_time() { return pos::Instant{} + std::chrono::seconds(1'800'000'000); }

class OutletEditTill {
 public:
  explicit OutletEditTill(std::string_view settings = R"({"schema_version":7})", std::int64_t precision = 2) {
    register_device(db, "A7-", "A7");
    set_outlet(settings, precision);
    add_cashier(db, "mona", R"(["Restaurant Manager"])");
    add_cashier(db, "sys", R"(["System Manager "])");
    registry.document_kinds = restaurant_document_kinds(std::make_shared<RestaurantSharedState>());
  }

  void set_outlet(std::string_view settings, std::int64_t precision = 2, std::string_view more = "") {
    std::string extra = fmt::format(R"("restaurant":{})", settings);
    if (!more.empty()) extra += fmt::format(",{}", more);
    cache_outlet_profile(db, outlet_profile_json("Main Street POS", precision, extra));
  }

  // Stored as the master writer stores it (its sort order and switches).
  void master(std::string_view entity, std::string_view record) {
    if (!upsert_master_record(db, entity, *pos::parse_json(record), edit_time())) throw std::runtime_error("master");
  }

  std::optional<pos::JsonValue> record(std::string_view entity, std::string_view name) {
    return read_master_record(db, entity, name).value();
  }

  std::optional<std::string> meta(std::string_view key) { return rest_meta_get(db, key).value(); }

  std::int64_t count(std::string_view sql) { return std::get<0>(*db.query_row<std::int64_t>(sql)); }

  pos::testing::TempDir dir;
  pos::Connection db = open_restaurant_database(dir / "till.db", edit_time());
  FixedClock clock{edit_time()};
  pos::Registry registry;
};

inline pos::JsonValue json(std::string_view text) { return *pos::parse_json(text); }

}  // namespace restaurant::testing
