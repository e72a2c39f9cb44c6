/*
 * Gathers the results of several fires into one and turns a result into JSON text and back. The
 * object that serialize writes is one that read_fire_result accepts, with the order and ticket
 * forms taken from the order record's own writers and readers.
 */
#include "restaurant-core/src/engine/state/fire_result.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/records/bounded_list.hpp"

namespace restaurant {

namespace {
// Far beyond the tickets of one order.
constexpr std::size_t kMaxFiredKots = 1000;
}  // namespace

FireResult FireResult::absorb(std::optional<FireResult> so_far, FireResult next) {
  if (!so_far) return next;
  FireResult merged = std::move(*so_far);
  // The newer order replaces the older one while tickets and print outcomes accumulate, so calls
  // must follow the order of the fires.
  merged.order = std::move(next.order);
  std::ranges::move(next.kots, std::back_inserter(merged.kots));
  std::ranges::move(next.printed, std::back_inserter(merged.printed));
  merged.already_printed = merged.already_printed || next.already_printed;
  return merged;
}

std::string FireResult::serialize() const {
  std::string out = "{";
  // This entry finds the opening brace as the last character and writes no comma; the tickets'
  // entry finds the order's closing brace and writes one.
  serialize_order_entry(out, order);
  serialize_kots_entry(out, kots);
  serialize_printed_entry(out, printed);
  out += already_printed ? R"(,"alreadyPrinted":true})" : R"(,"alreadyPrinted":false})";
  return out;
}

pos::JsonResult<FireResult> read_fire_result(const pos::JsonValue& value) {
  using pos::field;
  FireResult out;
  TRY(pos::read_record(
      value, {.expecting = "struct FireResult"}, field("order", out.order, read_order_record),
      field("kots", out.kots,
            [](const pos::JsonValue& v) { return pos::read_bounded_list(v, kMaxFiredKots, read_kot_record); }),
      field("printed", out.printed, read_printed_kots), pos::defaulted("alreadyPrinted", out.already_printed)));
  return out;
}

}  // namespace restaurant
