/*
 * Reads the JSON result of a fire into one struct, handing the order, tickets and printed part to
 * their own readers. The first error is returned in place of a half-filled result.
 */
#include "restaurant-core/src/engine/fire_result.hpp"

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/records/bounded_list.hpp"

namespace restaurant {

namespace {
// Far beyond the tickets of one order.
constexpr std::size_t kMaxFiredKots = 1000;
}  // namespace

pos::JsonResult<FireResult> read_fire_result(const pos::JsonValue& value) {
  using pos::field;
  FireResult out;
  // The ticket list is read through a bound, so its length cannot grow with whatever the input
  // holds.
  TRY(pos::read_record(
      value, {.expecting = "struct FireResult"}, field("order", out.order, read_order_record),
      field("kots", out.kots,
            [](const pos::JsonValue& v) { return pos::read_bounded_list(v, kMaxFiredKots, read_kot_record); }),
      field("printed", out.printed, read_printed_kots), pos::defaulted("alreadyPrinted", out.already_printed)));
  return out;
}

}  // namespace restaurant
