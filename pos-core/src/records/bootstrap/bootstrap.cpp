/*
 * Reads the outlet profile from JSON and answers questions about the currency its amounts are
 * shown in. Reading fills the typed members first and then keeps the whole JSON value as the
 * profile's document, through which extension reaches members that have no field. The currency
 * functions build on one another: profile_currency_record decides whether the stored record may be
 * used, currency_rules applies it, and currency_rules_for and profile_amount_text start from that
 * result.
 */
#include "pos-core/src/records/bootstrap/bootstrap.hpp"

#include <utility>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/lenient.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/records/bounded_list.hpp"

namespace pos {

// The static null gives a profile without a document something to return by reference, and makes
// two such profiles compare equal.
const JsonValue& BootstrapDocument::value() const {
  static const JsonValue kNone;
  return value_ ? *value_ : kNone;
}

// The pointer leads into the shared document, so it stays valid only while some copy of this
// profile, or of its document, is alive.
const JsonValue* Bootstrap::extension(std::string_view name) const {
  const JsonValue* member = document.value().find(name);
  return member == nullptr || member->is_null() ? nullptr : member;
}

JsonResult<Bootstrap> read_bootstrap(JsonValue value) {
  // The positional form is left out: the document's members are reached by key.
  TRY(require_object(value, "struct Bootstrap"));
  Bootstrap out;
  // The first reader that fails ends the whole read, and no partly filled profile is returned.
  // Each list reader is given kMaxProfileListEntries as its bound, with a name for the list.
  TRY(read_record(
      value, {.expecting = "struct Bootstrap"}, field("device", out.device, read_bootstrap_device),
      field("profile", out.profile, read_bootstrap_profile), field("company", out.company, read_bootstrap_company),
      defaulted("payment_methods", out.payment_methods,
                bounded_or_empty_list(kMaxProfileListEntries, "payment methods", read_bootstrap_payment)),
      defaulted("taxes", out.taxes, bounded_or_empty_list(kMaxProfileListEntries, "taxes", read_bootstrap_tax)),
      defaulted("item_tax_templates", out.item_tax_templates,
                bounded_or_empty_list(kMaxProfileListEntries, "item tax templates", read_item_tax_template)),
      field("server_time", out.server_time, lenient_text),
      field("currency", out.currency, [](const JsonValue& v) { return lenient_record(v, read_bootstrap_currency); }),
      defaulted("phone_country_codes", out.phone_country_codes,
                bounded_lenient_list(kMaxProfileListEntries, "phone country codes", read_bootstrap_phone_code)),
      defaulted("cash_denominations", out.cash_denominations,
                bounded_lenient_list(kMaxProfileListEntries, "cash denominations", read_bootstrap_denomination)),
      field("site_timezone", out.site_timezone, lenient_text),
      field("settings", out.settings, [](const JsonValue& v) { return lenient_record(v, read_bootstrap_settings); }),
      defaulted("payment_terminals", out.payment_terminals,
                bounded_lenient_list(kMaxProfileListEntries, "payment terminals", read_bootstrap_payment_terminal)),
      field("date_format", out.date_format, lenient_text), field("approvals", out.approvals, [](const JsonValue& v) {
        return lenient_record(v, read_bootstrap_approvals);
      })));
  // Must come after read_record, which still reads from the value that is moved away here.
  out.document = BootstrapDocument(std::move(value));
  return out;
}

JsonResult<Bootstrap> read_bootstrap_text(std::string_view text) {
  auto parsed = parse_json(text);
  // A parse error is passed on unchanged, before any profile member is looked at.
  if (!parsed) return std::unexpected(std::move(parsed).error());
  return read_bootstrap(std::move(*parsed));
}

// Points into the given profile, so it must not outlive it. For a profile in "SAR", a record coded
// " SAR " or blank is returned, while "USD" or "sar" gives null because the comparison is exact
// after trimming.
const BootstrapCurrency* profile_currency_record(const Bootstrap& bootstrap) {
  const auto& record = bootstrap.currency;
  if (!record) return nullptr;
  if (!is_blank(record->code) && trim(record->code) != trim(bootstrap.profile.currency)) return nullptr;
  return &*record;
}

CurrencyRules currency_rules(const Bootstrap& bootstrap) {
  CurrencyRules rules;
  rules.currency = std::string(trim(bootstrap.profile.currency));
  // Precision comes from the profile and not from the record, so it is set even when no record
  // fits.
  rules.precision = held_currency_precision(bootstrap.profile.currency_precision);
  if (const BootstrapCurrency* record = profile_currency_record(bootstrap)) {
    // A blank symbol is skipped, leaving the symbol as CurrencyRules starts it, whereas a number
    // format that is present is taken even if trimming empties it.
    if (record->symbol && !is_blank(*record->symbol)) rules.symbol = std::string(trim(*record->symbol));
    rules.symbol_on_right = record->symbol_on_right;
    if (record->number_format) rules.number_format = std::string(trim(*record->number_format));
  }
  return rules;
}

CurrencyRules currency_rules_for(const Bootstrap& bootstrap, std::string_view currency, std::uint32_t precision) {
  // Another currency must not borrow the profile's symbol or number format, so it gets the bare
  // rules.
  if (trim(bootstrap.profile.currency) != trim(currency)) return default_currency_rules(currency, precision);
  CurrencyRules rules = currency_rules(bootstrap);
  // Set after currency_rules, which has just filled in the profile's own precision. An invoice
  // stored at 3 decimals under a profile of 2 is shown with 3, still with the profile's symbol.
  // The value is used as given, without held_currency_precision.
  rules.precision = precision;
  return rules;
}

CurrencyRules default_currency_rules(std::string_view currency, std::uint32_t precision) {
  CurrencyRules rules;
  rules.currency = std::string(trim(currency));
  rules.precision = precision;
  return rules;
}

// Without a profile there is no currency to format by, so the decimal's plain text is returned
// with no symbol or rounding to a currency precision.
std::string profile_amount_text(const std::optional<Bootstrap>& profile, const Decimal& amount) {
  return profile ? format_amount(amount, currency_rules(*profile)) : amount.to_string();
}

}  // namespace pos
