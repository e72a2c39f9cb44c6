#pragma once

// The rows and sections of the business-day answers and the sales reports,
// as the interface reads them. Amounts are decimal texts already at the
// currency's precision; counts are whole numbers. The shift summary itself is
// pos::ShiftSummaryView, whose pos::ShiftAmount is the amount per mode of
// payment used here too.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/json/value.hpp"

namespace restaurant {

enum class CommissionType : std::uint8_t { fixed, percent };

// "fixed" or "percent".
std::string_view commission_type_text(CommissionType type);

// An order that concerns a day close ("openOrders", "tablesToClear", "partPaid").
struct OpenOrderSummary {
  std::string local_id{};
  std::string label{};
  std::optional<std::string> table{};
  std::string order_type{};
  std::string status{};
  std::uint32_t lines = 0;
  std::string total{};
  std::string paid{};
  std::optional<std::string> held_by{};

  bool operator==(const OpenOrderSummary&) const = default;
};

// "taxRows", the day report's "payments", "expensesByMode" and the credit
// summary's "collected".
struct LabelledAmount {
  std::string label{};
  std::string amount{};

  bool operator==(const LabelledAmount&) const = default;
};

// "providers"
struct ReportProviderRow {
  std::string key{};
  std::optional<std::string> platform{};
  std::vector<std::string> order_types{};
  std::uint32_t bills = 0;
  std::uint32_t refunds_count = 0;
  std::string amount{};

  bool operator==(const ReportProviderRow&) const = default;
};

// The sales report's "payments".
struct ReportPaymentRow {
  std::string mode_of_payment{};
  std::optional<std::string> service_provider{};
  std::uint32_t bills = 0;
  std::string amount{};

  bool operator==(const ReportPaymentRow&) const = default;
};

// "cashiers"
struct ReportCashierRow {
  std::string user{};
  std::string name{};
  std::uint32_t bills = 0;
  std::string sales{};
  std::uint32_t refunds_count = 0;
  std::string refunds{};
  std::string net{};

  bool operator==(const ReportCashierRow&) const = default;
};

// "providerSales"
struct ProviderSalesRow {
  std::string provider{};
  std::string label{};
  std::optional<std::string> label_ar{};
  std::uint32_t bills = 0;
  std::uint32_t refunds_count = 0;
  std::string amount{};
  std::string net_sales{};
  CommissionType commission_type = CommissionType::percent;
  std::string commission{};

  bool operator==(const ProviderSalesRow&) const = default;
};

// "businessDays"
struct BusinessDayTotal {
  std::string date{};
  std::uint32_t bills = 0;
  std::string total{};

  bool operator==(const BusinessDayTotal&) const = default;
};

// The day report's "items".
struct ReportItemRow {
  std::string key{};
  std::string name{};
  std::optional<std::string> name_ar{};
  std::string qty{};
  std::string amount{};

  bool operator==(const ReportItemRow&) const = default;
};

// The sales report's "items".
struct SalesItemRow {
  std::string key{};
  std::string name{};
  std::optional<std::string> name_ar{};
  std::optional<std::string> item_group{};
  std::string qty{};
  std::string amount{};

  bool operator==(const SalesItemRow&) const = default;
};

// The sales report's "categories".
struct CategorySalesRow {
  std::string key{};
  std::optional<std::string> name_ar{};
  std::uint32_t items = 0;
  std::string qty{};
  std::string amount{};

  bool operator==(const CategorySalesRow&) const = default;
};

// "overrides"
struct OverrideCount {
  std::string kind{};
  std::uint32_t count = 0;

  bool operator==(const OverrideCount&) const = default;
};

// "channels"
struct ChannelRow {
  std::string order_type{};
  std::optional<std::string> platform{};
  std::uint32_t bills = 0;
  std::string amount{};

  bool operator==(const ChannelRow&) const = default;
};

// "billList"
struct BillListRow {
  std::string invoice_local_id{};
  std::string receipt_no{};
  std::string at{};
  std::string business_date{};
  std::optional<std::string> order{};
  std::optional<std::string> order_type{};
  std::string total{};
  bool is_return = false;
  std::vector<std::string> modes{};

  bool operator==(const BillListRow&) const = default;
};

// The day report's "expenses".
struct ReportExpenseRow {
  std::string local_id{};
  std::string expense_no{};
  std::optional<std::string> paid_to{};
  std::optional<std::string> bill_no{};
  std::string categories{};
  std::optional<std::string> categories_ar{};
  std::string mode_of_payment{};
  bool cash = false;
  std::string amount{};

  bool operator==(const ReportExpenseRow&) const = default;
};

// The day report's "credit".
struct CreditSummary {
  std::uint32_t sold_count = 0;
  std::string sold{};
  std::uint32_t collected_count = 0;
  std::vector<LabelledAmount> collected{};
  std::string collected_cash{};
  std::uint32_t cancelled_count = 0;
  std::string cancelled_to_account{};
  std::string refunded_cash{};

  bool operator==(const CreditSummary&) const = default;
};

// Each row as a JSON object with its keys in the order of its fields;
// absent optional texts are null.
pos::JsonValue view_json(const OpenOrderSummary& row);
pos::JsonValue view_json(const LabelledAmount& row);
pos::JsonValue view_json(const ReportProviderRow& row);
pos::JsonValue view_json(const ReportPaymentRow& row);
pos::JsonValue view_json(const ReportCashierRow& row);
pos::JsonValue view_json(const ProviderSalesRow& row);
pos::JsonValue view_json(const BusinessDayTotal& row);
pos::JsonValue view_json(const ReportItemRow& row);
pos::JsonValue view_json(const SalesItemRow& row);
pos::JsonValue view_json(const CategorySalesRow& row);
pos::JsonValue view_json(const OverrideCount& row);
pos::JsonValue view_json(const ChannelRow& row);
pos::JsonValue view_json(const BillListRow& row);
pos::JsonValue view_json(const ReportExpenseRow& row);
pos::JsonValue view_json(const CreditSummary& summary);

// Puts the rows under `key` of the object being written; no rows give [].
template <class Row>
void put_rows(pos::JsonValue& object, std::string_view key, std::span<const Row> rows) {
  pos::JsonValue list = pos::JsonValue::array();
  for (const Row& row : rows) list.push_back(view_json(row));
  object.set(key, std::move(list));
}
template <class Row>
void put_rows(pos::JsonValue& object, std::string_view key, const std::vector<Row>& rows) {
  put_rows(object, key, std::span<const Row>(rows));
}

// "credit": the summary, or null when the report has none.
void put_credit_summary(pos::JsonValue& object, const std::optional<CreditSummary>& summary);

}  // namespace restaurant
