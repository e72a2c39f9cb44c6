#pragma once

// The guest bill printed before payment: one ticket per bill of the split,
// with the company header, the not-a-tax-invoice notice, the order's
// particulars, the lines with their modifiers and notes, and the totals down
// to the amount to pay.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/escpos/layout.hpp"
#include "pos-core/src/receipt/print_company.hpp"
#include "restaurant-core/src/engine/state/order_record.hpp"
#include "restaurant-core/src/records/bills/bill_view.hpp"
#include "restaurant-core/src/records/setup/setup_sections.hpp"

namespace restaurant {

struct BillPrintInput {
  std::vector<BillPartView> parts;  // the bills to print, in order
  std::uint32_t part_count = 1;     // how many bills the split has
  std::uint32_t first_index = 0;    // the first printed bill's number minus one
  pos::PrintCompany company;
  std::string currency;         // printed after "To pay"
  std::uint32_t precision = 2;  // the currency's decimals, for unit prices
  std::optional<std::string> table_name;
  std::optional<std::string> waiter;
  std::string printed_at;
  // The outlet's ordering platforms: the order's source platform is the
  // `name` of one, printed with its provider names.
  std::vector<ServiceProvider> platforms;
  bool prices_include_tax = false;
  bool show_taxes = false;
  OrderRecord order;
};

// One layout per part, bilingual when the company has Arabic texts. Never
// fails: what is missing is left off, and a figure that does not read as a
// decimal prints as it is (or, for a tax row's amount, counts as zero).
std::vector<pos::PrintLayout> build_bill_layout(const BillPrintInput& input);

}  // namespace restaurant
