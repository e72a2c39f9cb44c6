#pragma once

// The small nested records of the outlet profile: the device it was made for,
// the site's precisions, the approval rules, cash denominations, phone country
// codes and the currency's display data. All are read leniently, field by
// field; each reader also takes the positional array form.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

struct BootstrapDevice {
  std::string device_id;
  std::string device_short;
  std::string pos_profile;
  bool operator==(const BootstrapDevice&) const = default;
};

struct BootstrapSettings {
  std::optional<std::int64_t> qty_precision;
  std::optional<std::int64_t> rate_precision;
  bool operator==(const BootstrapSettings&) const = default;
};

struct ApprovalLabel {
  std::string action;  // required
  std::string label;
  std::string label_ar;
  bool operator==(const ApprovalLabel&) const = default;
};

struct BootstrapApprovals {
  std::vector<std::string> approver_roles;
  std::optional<Decimal> max_discount_percent;
  std::vector<std::string> required;
  std::vector<ApprovalLabel> labels;
  bool operator==(const BootstrapApprovals&) const = default;
};

struct BootstrapDenomination {
  Decimal value;  // required; null reads as 0
  std::string label;
  std::string kind;
  bool operator==(const BootstrapDenomination&) const = default;
};

struct BootstrapPhoneCode {
  std::string iso;
  std::string name;
  std::string code;  // required
  bool operator==(const BootstrapPhoneCode&) const = default;
};

struct BootstrapCurrency {
  std::string code;
  std::optional<std::string> symbol;
  bool symbol_on_right = false;
  std::optional<std::string> fraction;
  std::optional<std::int64_t> fraction_units;
  std::optional<std::string> number_format;
  std::optional<std::int64_t> precision;
  std::optional<Decimal> smallest_currency_fraction_value;
  bool operator==(const BootstrapCurrency&) const = default;
};

JsonResult<BootstrapDevice> read_bootstrap_device(const JsonValue& value);
JsonResult<BootstrapSettings> read_bootstrap_settings(const JsonValue& value);
JsonResult<ApprovalLabel> read_approval_label(const JsonValue& value);
JsonResult<BootstrapApprovals> read_bootstrap_approvals(const JsonValue& value);
JsonResult<BootstrapDenomination> read_bootstrap_denomination(const JsonValue& value);
JsonResult<BootstrapPhoneCode> read_bootstrap_phone_code(const JsonValue& value);
JsonResult<BootstrapCurrency> read_bootstrap_currency(const JsonValue& value);

}  // namespace pos
