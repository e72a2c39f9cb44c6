#pragma once

// Sales settled through service providers (delivery platforms), tallied per
// provider while a report reads its invoices, then turned into report rows
// with the providers' display names and the commission owed to each.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/reports/shift_views.hpp"

namespace restaurant {

struct ProviderSalesTally {
  std::string provider{};  // as the orders carry it; may be empty
  pos::Decimal amount{};
  pos::Decimal net{};
  std::set<std::string, std::less<>> order_keys{};  // of sales, not returns
  std::uint32_t bills = 0;
  std::uint32_t refunds = 0;
};

// Adds the invoice to the tally of exactly that provider name, appending one
// on first sight.
void tally_provider_sale(std::vector<ProviderSalesTally>& tallies, std::string_view provider, bool is_return,
                         const pos::Decimal& rounded_total, const pos::Decimal& net_total, std::string_view order_key);

struct ProviderCommission {
  pos::Decimal percent{};
  pos::Decimal amount{};
  bool fixed = false;
};

// A JSON number through its text, a text trimmed; 0 for anything else.
pos::Decimal json_decimal_or_zero(const pos::JsonValue* value);

// "commission_type" "fixed" (trimmed) is fixed, anything else a percentage.
ProviderCommission provider_commission(const pos::JsonValue& record);

// The tallies by amount descending, then name, each with its master record's
// names and commission: a fixed amount per distinct order, or a percentage
// of the net sales (returns included). Only a failed record read fails.
Result<std::vector<ProviderSalesRow>> provider_sales_rows(std::vector<ProviderSalesTally> tallies, pos::Connection& db,
                                                          std::uint32_t precision);

// The display name of the provider a platform names: its master record's
// name, else the trimmed platform; empty for an empty platform.
Result<std::string> provider_label(pos::Connection& db, std::string_view platform);

}  // namespace restaurant
