/*
 * Works in two stages: invoices are first tallied by provider in memory, then the finished tallies
 * are sorted and each gets its master record read for names and commission. Figures stay decimals
 * until the row is written at the report's precision. A provider without a master record keeps its
 * own text as label and owes no commission.
 */
#include "restaurant-core/src/day/provider_sales.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "restaurant-core/src/bills/service_providers.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/records/reports/day_close_helpers.hpp"
#include "restaurant-core/src/records/value_helpers.hpp"

namespace restaurant {
namespace {

Result<std::optional<pos::JsonValue>> provider_record(pos::Connection& db, std::string_view provider) {
  // An order may carry no provider, and its tally then has no record to look up.
  if (provider.empty()) return std::nullopt;
  return read_master_record(db, "service_provider", provider);
}

}  // namespace

void tally_provider_sale(std::vector<ProviderSalesTally>& tallies, std::string_view provider, bool is_return,
                         const pos::Decimal& rounded_total, const pos::Decimal& net_total, std::string_view order_key) {
  auto found = std::ranges::find(tallies, provider, &ProviderSalesTally::provider);
  if (found == tallies.end()) {
    tallies.push_back(ProviderSalesTally{.provider = std::string(provider)});
    found = std::prev(tallies.end());
  }
  if (is_return) {
    ++found->refunds;
  } else {
    ++found->bills;
    // The set holds an order once however many bills it was split into: three bills over two
    // orders leave two keys. A return neither adds a key nor takes one away.
    if (!found->order_keys.contains(order_key)) found->order_keys.emplace(order_key);
  }
  add_to(found->amount, rounded_total);
  add_to(found->net, net_total);
}

pos::Decimal json_decimal_or_zero(const pos::JsonValue* value) {
  if (value == nullptr) return {};
  // Parsing the number's own text avoids a detour through floating point.
  if (value->is_number()) return parse_decimal_or_zero(value->number_literal());
  if (value->is_string()) return parse_decimal_or_zero(value->as_string());
  return {};
}

ProviderCommission provider_commission(const pos::JsonValue& record) {
  if (!record.is_object()) return {};
  const pos::JsonValue* type = record.find("commission_type");
  return ProviderCommission{
      .percent = json_decimal_or_zero(record.find("commission_percent")),
      .amount = json_decimal_or_zero(record.find("commission_amount")),
      .fixed = type != nullptr && type->is_string() && pos::trim(type->as_string()) == "fixed",
  };
}

Result<std::vector<ProviderSalesRow>> provider_sales_rows(std::vector<ProviderSalesTally> tallies, pos::Connection& db,
                                                          std::uint32_t precision) {
  std::ranges::stable_sort(tallies, [](const ProviderSalesTally& a, const ProviderSalesTally& b) {
    // Each name has one tally, so the name settles equal amounts and the order of rows is always
    // the same.
    if (a.amount != b.amount) return a.amount > b.amount;
    return a.provider < b.provider;
  });
  std::vector<ProviderSalesRow> rows;
  rows.reserve(tallies.size());
  for (const ProviderSalesTally& tally : tallies) {
    TRY_ASSIGN(const std::optional<pos::JsonValue> record, provider_record(db, tally.provider));
    ProviderSalesRow row{.provider = tally.provider, .label = tally.provider};
    ProviderCommission commission;
    if (record) {
      if (auto provider = ServiceProvider::from_record(*record)) {
        row.label = std::move(provider->provider_name);
        row.label_ar = std::move(provider->provider_name_ar);
      }
      // Read apart from the names, so a record that gives no provider names can still give a
      // commission.
      commission = provider_commission(*record);
    }
    pos::Decimal owed;
    if (commission.fixed) {
      // A fixed amount of 5 over two distinct orders owes 10, whatever the number of bills or
      // refunds.
      owed = commission.amount.mul(pos::Decimal::from_int(static_cast<std::int64_t>(tally.order_keys.size())))
                 .value_or(pos::Decimal());
    } else {
      // Net sales of 150 at 20 percent give 3000, then 30 after the division. A result the decimal
      // cannot hold counts as zero.
      const auto product = tally.net.mul(commission.percent);
      if (product) owed = product->div(pos::Decimal::from_int(100)).value_or(pos::Decimal());
    }
    row.bills = tally.bills;
    row.refunds_count = tally.refunds;
    row.amount = money_text(tally.amount, precision);
    row.net_sales = money_text(tally.net, precision);
    row.commission_type = commission.fixed ? CommissionType::fixed : CommissionType::percent;
    row.commission = money_text(owed, precision);
    rows.push_back(std::move(row));
  }
  return rows;
}

Result<std::string> provider_label(pos::Connection& db, std::string_view platform) {
  TRY_ASSIGN(auto names, find_service_provider(db, platform));
  if (!names) return std::string();
  return std::move(names->name);
}

}  // namespace restaurant
