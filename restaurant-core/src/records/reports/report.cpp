/*
 * Reads the section a sales report should print and the hub's answer to a till from JSON into
 * typed values, or gives the read error.
 */
#include "restaurant-core/src/records/reports/report.hpp"

#include <array>
#include <string_view>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/records/payload_enum.hpp"

namespace restaurant {

namespace {
// Must keep the order of the SalesReportKind enumerators, since the reader gets only the enum type
// and this list: "categories" at index 2 stands for SalesReportKind::categories.
constexpr std::array<std::string_view, 6> kSalesReportKinds = {"daily",     "items",    "categories",
                                                               "providers", "payments", "cashiers"};
}  // namespace

pos::JsonResult<std::optional<SalesReportKind>> read_sales_report_kind(const pos::JsonValue& value) {
  return pos::read_optional(value, [](const pos::JsonValue& kind) {
    return pos::read_payload_enum<SalesReportKind>(kind, kSalesReportKinds);
  });
}

pos::JsonResult<ReportAnswer> read_report_answer(const pos::JsonValue& value) {
  ReportAnswer out;
  TRY(pos::read_record(value, {.expecting = "struct ReportAnswer", .optional_in_place = true},
                       pos::field("confirmedType", out.confirmed_type)));
  return out;
}

}  // namespace restaurant
