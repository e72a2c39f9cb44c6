#pragma once

// One shift's trading as the till reports it: the running report of an open
// shift ("X") and the closing report of a closed one ("Z"). Built once per
// request from the local database and not kept.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/sales/shift_summary_view.hpp"
#include "restaurant-core/src/records/printing/print_outcome.hpp"
#include "restaurant-core/src/records/reports/shift_views.hpp"

namespace restaurant {

// Amounts are money texts at `precision`; quantities are decimal texts
// without trailing zeros; date-times are "%Y-%m-%d %H:%M" on the site's clock.
struct SalesReportView {
  std::string kind{};  // "X" or "Z"
  std::string shift_local_id{};
  std::string shift_number{};
  std::string business_date_from{};
  std::string business_date_to{};
  std::string business_day_start{};
  std::string opened_at{};
  std::optional<std::string> closed_at{};
  std::string printed_at{};
  std::string profile_name{};
  std::string device_name{};
  std::string device_short{};
  std::string opened_by{};
  std::optional<std::string> closed_by{};
  std::optional<std::string> approved_by{};
  std::string currency{};
  std::uint32_t precision = 0;
  bool taxed = false;
  std::uint32_t bills = 0;
  std::string gross{};
  std::string discounts{};
  std::string service_charge{};
  std::string tips{};
  std::string net_sales{};
  std::vector<LabelledAmount> tax_rows{};
  std::string tax_total{};
  std::string rounding{};
  std::string sales_total{};
  std::uint32_t refunds_count = 0;
  std::string refunds_total{};
  std::string net_total{};
  std::vector<LabelledAmount> payments{};
  std::vector<ProviderSalesRow> provider_sales{};
  std::uint32_t provider_sales_bills = 0;
  std::string provider_sales_total{};
  std::uint32_t voids_count = 0;
  std::string voids_qty{};
  std::string voids_amount{};
  std::vector<OverrideCount> overrides{};
  std::vector<ChannelRow> channels{};
  std::vector<ReportItemRow> items{};
  bool item_sales_shown = true;
  std::vector<BillListRow> bill_list{};
  std::vector<BusinessDayTotal> business_days{};
  std::string cash_mode{};
  std::string opening_float{};
  std::vector<pos::ShiftAmount> expected{};
  std::optional<std::vector<pos::ShiftAmount>> counted{};
  std::optional<std::vector<pos::ShiftAmount>> difference{};
  std::uint32_t carried_orders = 0;
  std::string carried_amount{};
  std::optional<std::string> notes{};
  std::vector<ReportExpenseRow> expenses{};
  std::string expenses_total{};
  std::vector<LabelledAmount> expenses_by_mode{};
  std::string expected_cash{};
  std::string cash_sales{};
  std::string cash_expenses{};
  std::string net_cash{};
  std::string cash_label{};
  std::optional<CreditSummary> credit{};

  bool operator==(const SalesReportView&) const = default;
};

// The 61 keys in field order, camelCase; absent optional values are null,
// except "credit", which is left out when the shift had no House Account
// activity.
pos::JsonValue sales_report_view_json(const SalesReportView& view);

// {"report", "print"}: the print outcome, or null when printing was not asked.
pos::JsonValue day_report_answer_json(const SalesReportView& view, const std::optional<PrintOutcome>& print);

}  // namespace restaurant
