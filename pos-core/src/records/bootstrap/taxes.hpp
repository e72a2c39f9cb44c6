#pragma once

// Tax records: the outlet's tax rows, the POS profile's sales tax templates
// and the item tax templates as the back office sends them, and the tax of a
// recorded sale as stored with it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

struct BootstrapTax {
  std::int64_t idx = 0;
  std::string charge_type;   // required
  std::string account_head;  // required
  std::string description;
  Decimal rate;
  bool included_in_print_rate = false;
  bool operator==(const BootstrapTax&) const = default;
};

struct BootstrapTemplateTax {
  std::optional<std::string> charge_type;
  std::string account_head;
  std::string description;
  Decimal rate;
  bool included_in_print_rate = false;
  bool operator==(const BootstrapTemplateTax&) const = default;
};

struct BootstrapTaxTemplate {
  std::string name;
  std::string title;
  bool is_default = false;
  std::vector<BootstrapTemplateTax> taxes;
  bool operator==(const BootstrapTaxTemplate&) const = default;
};

struct ItemTaxTemplateRow {
  std::string tax_type;  // required
  Decimal tax_rate;
  bool operator==(const ItemTaxTemplateRow&) const = default;
};

struct ItemTaxTemplate {
  std::string name;  // required
  std::vector<ItemTaxTemplateRow> taxes;
  bool operator==(const ItemTaxTemplate&) const = default;
};

JsonResult<BootstrapTax> read_bootstrap_tax(const JsonValue& value);
JsonResult<BootstrapTemplateTax> read_bootstrap_template_tax(const JsonValue& value);
JsonResult<BootstrapTaxTemplate> read_bootstrap_tax_template(const JsonValue& value);
JsonResult<ItemTaxTemplateRow> read_item_tax_template_row(const JsonValue& value);
JsonResult<ItemTaxTemplate> read_item_tax_template(const JsonValue& value);

// The tax of one back-office tax row at one rate, as computed at the sale.
// Decimals are kept as the texts they were stored with.
struct TaxRowTotal {
  std::string label;
  std::string account_head;  // "accountHead"
  std::string rate;
  std::string taxable;
  std::string tax;
  bool operator==(const TaxRowTotal&) const = default;
};

struct TaxBreakdownRow {
  std::string label;
  std::string rate;
  std::string taxable;
  std::string tax;
  bool operator==(const TaxBreakdownRow&) const = default;
};

// Every field a required JSON string.
JsonResult<TaxRowTotal> read_tax_row_total(const JsonValue& value);
JsonResult<TaxBreakdownRow> read_tax_breakdown_row(const JsonValue& value);
JsonResult<std::vector<TaxRowTotal>> read_tax_row_totals(const JsonValue& value);
JsonResult<std::vector<TaxBreakdownRow>> read_tax_breakdown(const JsonValue& value);

// Arrays of objects, keys in declaration order, every value a string.
JsonValue tax_row_totals_json(std::span<const TaxRowTotal> rows);
JsonValue tax_breakdown_json(std::span<const TaxBreakdownRow> rows);

// The same as compact text.
std::string write_tax_row_totals(std::span<const TaxRowTotal> rows);
std::string write_tax_breakdown(std::span<const TaxBreakdownRow> rows);

}  // namespace pos
