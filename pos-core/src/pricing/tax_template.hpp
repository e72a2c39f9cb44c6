#pragma once

// The sales tax templates a till computes offline, taken from the cached
// outlet profile.

#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"

namespace pos {

// One tax row of a template, charged on the net total.
struct StoredTax {
  std::string account_head;
  std::string description;
  Decimal rate;                         // percent
  bool included_in_print_rate = false;  // the rate is already inside the line price

  bool operator==(const StoredTax&) const = default;
};

// A set of tax rows the till can compute offline.
struct TaxTemplate {
  std::string title;  // trimmed; may be empty
  std::vector<StoredTax> rows;
  std::optional<std::string> name;  // absent only for a default made from a profile without a template name
  bool is_default = false;

  bool operator==(const TaxTemplate&) const = default;
};

// The templates of the cached profile the till can compute offline (only
// rows on the net total), with exactly one default: the one the profile
// names, else the first flagged, else one made from the profile's own rows.
std::vector<TaxTemplate> tax_templates(const Bootstrap& bootstrap);

// The template of that name, or the default when the name is absent or
// blank; an unknown name is a validation error.
Result<TaxTemplate> tax_template(const Bootstrap& bootstrap, std::optional<std::string_view> name);

// As tax_template, with the default for an unknown name.
TaxTemplate tax_template_or_default(const Bootstrap& bootstrap, std::optional<std::string_view> name);

}  // namespace pos
