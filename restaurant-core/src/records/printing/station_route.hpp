#pragma once

// A kitchen station's routing record in the back office's snake_case form.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"

namespace restaurant {

// Fields in key order, which is also the order of the positional form. The
// integer flags are the back office's 0/1 check values.
struct StationRoute {
  std::string name;
  std::int64_t is_default = 0;
  std::int64_t sort_order = 0;
  std::int64_t disabled = 0;
  std::vector<std::string> item_groups;
  std::vector<std::string> items;
  std::int64_t print_kot = 0;
  std::int64_t kds = 0;
  std::optional<std::string> kitchen_printer;
  std::optional<std::string> printer_name;

  bool operator==(const StationRoute&) const = default;
};

// An object (unknown keys skipped) or an array; every field may be absent.
pos::JsonResult<StationRoute> read_station_route(const pos::JsonValue& value);

// The station, or none when the value does not read as one.
std::optional<StationRoute> station_route_from_value(const pos::JsonValue& value);

}  // namespace restaurant
