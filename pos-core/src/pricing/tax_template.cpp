/*
 * Builds the list of tax templates a till can charge from out of the cached profile, then picks
 * one entry by name. Both public lookups rebuild the list through tax_templates, which leaves one
 * entry flagged as default, and the helpers rely on that flag. They part only on an unknown name:
 * one returns a validation error, the other the default.
 */
#include "pos-core/src/pricing/tax_template.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "pos-core/src/base/text.hpp"

namespace pos {

namespace {

// Sorts a copy by idx; the stable sort keeps rows of equal idx in their cached order.
std::vector<StoredTax> profile_rows(const Bootstrap& bootstrap) {
  std::vector<BootstrapTax> taxes = bootstrap.taxes;
  std::ranges::stable_sort(taxes, {}, &BootstrapTax::idx);
  std::vector<StoredTax> rows;
  rows.reserve(taxes.size());
  for (const auto& tax : taxes) {
    rows.push_back({tax.account_head, tax.description, tax.rate, tax.included_in_print_rate});
  }
  return rows;
}

// One unfit row rules out the whole template, so it is not offered with part of its taxes missing.
// A template without rows passes.
bool computable_offline(const BootstrapTaxTemplate& candidate) {
  return std::ranges::all_of(candidate.taxes, [](const BootstrapTemplateTax& tax) {
    return !trim(tax.account_head).empty() && (!tax.charge_type || *tax.charge_type == "On Net Total");
  });
}

std::vector<StoredTax> own_rows(const BootstrapTaxTemplate& candidate) {
  std::vector<StoredTax> rows;
  rows.reserve(candidate.taxes.size());
  for (const auto& tax : candidate.taxes) {
    rows.push_back({tax.account_head, tax.description, tax.rate, tax.included_in_print_rate});
  }
  return rows;
}

// Dereferences the search result unchecked, so the list must come from tax_templates. The
// reference lives only as long as the list.
const TaxTemplate& default_of(const std::vector<TaxTemplate>& templates) {
  return *std::ranges::find_if(templates, &TaxTemplate::is_default);
}

}  // namespace

std::vector<TaxTemplate> tax_templates(const Bootstrap& bootstrap) {
  const std::vector<StoredTax> from_profile = profile_rows(bootstrap);
  const std::optional<std::string>& named_default = bootstrap.profile.taxes_and_charges;
  std::vector<TaxTemplate> templates;
  bool has_default = false;
  for (const auto& candidate : bootstrap.profile.tax_templates) {
    const std::string name(trim(candidate.name));
    if (name.empty() || std::ranges::any_of(templates, [&](const TaxTemplate& t) { return t.name == name; })) continue;
    if (!computable_offline(candidate)) continue;
    // A name set by the profile outranks the flags. Without one, of two flagged templates A and B,
    // in that order, only A becomes the default.
    const bool is_default = named_default ? name == *named_default : candidate.is_default && !has_default;
    has_default = has_default || is_default;
    templates.push_back({std::string(trim(candidate.title)),
                         is_default && !from_profile.empty() ? from_profile : own_rows(candidate), name, is_default});
  }
  // Also reached when the named template was skipped above; the entry made here then carries that
  // name as its title too.
  if (!has_default) {
    templates.insert(templates.begin(), TaxTemplate{named_default.value_or(""), from_profile, named_default, true});
  }
  return templates;
}

namespace {

// The named template of the list, the default for no name or a blank one.
const TaxTemplate* find_template(const std::vector<TaxTemplate>& templates, std::string_view wanted) {
  if (wanted.empty()) return &default_of(templates);
  const auto found = std::ranges::find(templates, std::optional<std::string>(wanted), &TaxTemplate::name);
  return found == templates.end() ? nullptr : &*found;
}

}  // namespace

Result<TaxTemplate> tax_template(const Bootstrap& bootstrap, std::optional<std::string_view> name) {
  const auto templates = tax_templates(bootstrap);
  const std::string_view wanted = name ? trim(*name) : std::string_view();
  const TaxTemplate* found = find_template(templates, wanted);
  if (found == nullptr) {
    return std::unexpected(
        CoreError::validation(fmt::format("Tax template \"{}\" is not available on this POS Profile", wanted)));
  }
  return *found;
}

TaxTemplate tax_template_or_default(const Bootstrap& bootstrap, std::optional<std::string_view> name) {
  const auto templates = tax_templates(bootstrap);
  const TaxTemplate* found = find_template(templates, name ? trim(*name) : std::string_view());
  return found != nullptr ? *found : default_of(templates);
}

}  // namespace pos
