#pragma once

// How one print job went, as the interface is told and as stored answers
// keep it.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"

namespace restaurant {

struct PrintOutcome {
  bool ok = false;
  std::optional<std::string> printer{};  // the printer's name
  std::optional<std::string> problem{};  // why it did not print
  bool unconfirmed = false;              // handed over, printing not confirmed

  // Not printed, for that reason; confirmed, since nothing was handed over.
  static PrintOutcome not_printed(std::optional<std::string> printer, std::string problem);

  bool operator==(const PrintOutcome&) const = default;
};

// {"ok","printer","problem"} with null for an absent text, and
// "unconfirmed": true only when the job is unconfirmed.
pos::JsonValue print_outcome_json(const PrintOutcome& outcome);

// The object form (only "ok" required; other keys skipped) or the array
// [ok, printer, problem, unconfirmed?]; anything else is refused as
// "struct PrintOutcome".
pos::JsonResult<PrintOutcome> read_print_outcome(const pos::JsonValue& value);

}  // namespace restaurant
