#pragma once

// The outlet profile the back office hands to a registered device, read from
// its answer or from the cached copy of that answer.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/bootstrap/company.hpp"
#include "pos-core/src/records/bootstrap/outlet_device.hpp"
#include "pos-core/src/records/bootstrap/payments.hpp"
#include "pos-core/src/records/bootstrap/pos_profile.hpp"
#include "pos-core/src/records/bootstrap/taxes.hpp"

namespace pos {

class Connection;

// The whole document a profile was read from, shared by every copy of the
// profile. Compares by value.
class BootstrapDocument {
 public:
  BootstrapDocument() = default;
  explicit BootstrapDocument(JsonValue value) : value_(std::make_shared<const JsonValue>(std::move(value))) {}

  // JSON null for a profile not read from a document.
  const JsonValue& value() const;

  friend bool operator==(const BootstrapDocument& a, const BootstrapDocument& b) { return a.value() == b.value(); }

 private:
  std::shared_ptr<const JsonValue> value_;
};

struct Bootstrap {
  BootstrapDevice device;
  BootstrapProfile profile;
  BootstrapCompany company;
  std::vector<BootstrapPayment> payment_methods;
  std::vector<BootstrapTax> taxes;
  std::vector<ItemTaxTemplate> item_tax_templates;
  std::optional<std::string> server_time;
  std::optional<BootstrapCurrency> currency;
  std::vector<BootstrapPhoneCode> phone_country_codes;
  std::vector<BootstrapDenomination> cash_denominations;
  std::optional<std::string> site_timezone;
  std::optional<BootstrapSettings> settings;
  std::vector<BootstrapPaymentTerminal> payment_terminals;
  std::optional<std::string> date_format;
  std::optional<BootstrapApprovals> approvals;
  // Members the record does not model are reached through it.
  BootstrapDocument document;

  // The cached profile with the site zone in effect (pos-core/src/repo/profile.hpp);
  // none when nothing is cached.
  static Result<std::optional<Bootstrap>> load_cached(Connection& connection);
  // The same, where nothing cached is the error "POS Profile has not been
  // downloaded yet".
  static Result<Bootstrap> load_required(Connection& connection);

  // The document's top-level member of that name; none when it is absent or
  // null, or the document is no object.
  const JsonValue* extension(std::string_view name) const;

  bool operator==(const Bootstrap&) const = default;
};

// The value form, keeping the value as the profile's document. Only an object
// is a profile: "invalid type: {}, expected struct Bootstrap" otherwise.
JsonResult<Bootstrap> read_bootstrap(JsonValue value);

// The text form: as read_json_text(text, read_bootstrap), moving the parsed
// value into the document instead of copying it.
JsonResult<Bootstrap> read_bootstrap_text(std::string_view text);

// The cached currency record when it describes the profile's currency: its
// code is blank or the profile's (both trimmed). A record of another currency
// would mislabel every amount.
const BootstrapCurrency* profile_currency_record(const Bootstrap& bootstrap);

// The profile's currency as amounts are shown in it: the profile's code and
// precision (held to 0..6), with the trimmed symbol (none when blank), its side
// and the trimmed number format of profile_currency_record.
CurrencyRules currency_rules(const Bootstrap& bootstrap);

// The rules of `currency` at `precision`: the profile's own when it is the
// profile's currency, else the bare code. The precision given always wins
// over the profile's: an invoice is shown at the precision it was stored at.
CurrencyRules currency_rules_for(const Bootstrap& bootstrap, std::string_view currency, std::uint32_t precision);
// The bare code: no symbol, no number format.
CurrencyRules default_currency_rules(std::string_view currency, std::uint32_t precision);

// `amount` in the cached profile's currency; as held when none is cached.
std::string profile_amount_text(const std::optional<Bootstrap>& profile, const Decimal& amount);

}  // namespace pos
