/*
 * Builds the outcome of a print job and converts it to and from JSON. The writer and the reader
 * must agree on the keys and on what an absent one means, so that a stored answer reads back as
 * the outcome it was written from.
 */
#include "restaurant-core/src/records/printing/print_outcome.hpp"

#include <utility>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/records/json_or_null.hpp"

namespace restaurant {

PrintOutcome PrintOutcome::not_printed(std::optional<std::string> printer, std::string problem) {
  return PrintOutcome{.ok = false, .printer = std::move(printer), .problem = std::move(problem), .unconfirmed = false};
}

pos::JsonValue print_outcome_json(const PrintOutcome& outcome) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("ok", outcome.ok);
  out.set("printer", pos::json_or_null(outcome.printer));
  out.set("problem", pos::json_or_null(outcome.problem));
  // Leaving the key out loses nothing, since read_print_outcome then keeps the member's default of
  // false.
  if (outcome.unconfirmed) out.set("unconfirmed", true);
  return out;
}

pos::JsonResult<PrintOutcome> read_print_outcome(const pos::JsonValue& value) {
  PrintOutcome out;
  // In the array form the two texts hold their places (null for none); only
  // "unconfirmed" may be left off the end.
  TRY(pos::read_record(value, {.expecting = "struct PrintOutcome", .optional_in_place = true}, pos::field("ok", out.ok),
                       pos::field("printer", out.printer), pos::field("problem", out.problem),
                       pos::defaulted("unconfirmed", out.unconfirmed)));
  return out;
}

}  // namespace restaurant
