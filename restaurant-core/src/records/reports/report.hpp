#pragma once

// The section a sales report prints, and the outlet hub's answer when a till
// reports itself to it.

#include <cstdint>
#include <optional>
#include <string>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"

namespace restaurant {

enum class SalesReportKind : std::uint8_t { daily, items, categories, providers, payments, cashiers };

// null gives none; otherwise a spelling as a string, or an object whose single
// key is the spelling and whose value is null. Spellings are exact, lower case.
pos::JsonResult<std::optional<SalesReportKind>> read_sales_report_kind(const pos::JsonValue& value);

struct ReportAnswer {
  std::optional<std::string> confirmed_type;  // none while no manager confirmed the device

  bool confirmed() const { return confirmed_type.has_value(); }

  bool operator==(const ReportAnswer&) const = default;
};

// An object ("confirmedType" absent or null is none; other keys skipped) or an
// array of exactly that one value.
pos::JsonResult<ReportAnswer> read_report_answer(const pos::JsonValue& value);

}  // namespace restaurant
