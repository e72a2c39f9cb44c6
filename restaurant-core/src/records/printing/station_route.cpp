/*
 * Reads a kitchen station's routing record from JSON, either with the reason for a failure through
 * read_station_route or as a plain optional through station_route_from_value.
 */
#include "restaurant-core/src/records/printing/station_route.hpp"

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"

namespace restaurant {

pos::JsonResult<StationRoute> read_station_route(const pos::JsonValue& value) {
  using pos::defaulted;
  using pos::field;
  StationRoute out;
  // The order of the entries must stay that of the struct's fields, since an array is read by
  // position.
  TRY(pos::read_record(value, {.expecting = "struct StationRoute"}, defaulted("name", out.name),
                       defaulted("is_default", out.is_default), defaulted("sort_order", out.sort_order),
                       defaulted("disabled", out.disabled), defaulted("item_groups", out.item_groups),
                       defaulted("items", out.items), defaulted("print_kot", out.print_kot), defaulted("kds", out.kds),
                       field("kitchen_printer", out.kitchen_printer), field("printer_name", out.printer_name)));
  return out;
}

std::optional<StationRoute> station_route_from_value(const pos::JsonValue& value) {
  auto station = read_station_route(value);
  // The read error is dropped here; a caller that has to report why a station was refused should
  // use read_station_route.
  if (!station) return std::nullopt;
  return std::move(*station);
}

}  // namespace restaurant
