#pragma once

// The POS profile record of the outlet profile, with its weighing-scale
// barcode rules.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/bootstrap/taxes.hpp"

namespace pos {

// How a barcode printed by a weighing scale is read; nothing is required.
struct BootstrapScaleRule {
  std::string prefix;
  std::int64_t plu_length = 0;
  std::string value_type;
  std::optional<std::int64_t> value_decimals;
  bool operator==(const BootstrapScaleRule&) const = default;
};

// The POS profile the device sells under.
struct BootstrapProfile {
  std::string name;     // required
  std::string company;  // required
  std::string warehouse;
  std::string selling_price_list;
  std::string currency;  // required
  std::int64_t currency_precision = 0;
  Decimal smallest_currency_fraction_value;
  std::optional<std::string> customer;
  bool update_stock = false;
  bool ignore_pricing_rule = false;
  bool allow_rate_change = false;
  bool allow_discount_change = false;
  bool disable_rounded_total = false;
  std::optional<std::string> taxes_and_charges;
  std::vector<JsonValue> item_groups;      // entries kept as sent
  std::vector<JsonValue> customer_groups;  // entries kept as sent
  std::optional<Decimal> write_off_limit;
  std::optional<std::string> print_format;
  bool allow_negative_stock = false;
  std::vector<BootstrapTaxTemplate> tax_templates;
  bool loyalty_enabled = false;
  bool allow_return_without_invoice = false;
  std::vector<BootstrapScaleRule> scale_barcode_rules;
  bool operator==(const BootstrapProfile&) const = default;
};

JsonResult<BootstrapScaleRule> read_bootstrap_scale_rule(const JsonValue& value);
JsonResult<BootstrapProfile> read_bootstrap_profile(const JsonValue& value);

}  // namespace pos
