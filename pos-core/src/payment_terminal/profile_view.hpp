#pragma once

// The normalised view of the cached outlet profile that restaurant code reads
// instead of the raw profile: currency rules, company texts with their
// defaults, tax templates with display labels, phone codes, denominations,
// terminal summaries without secrets, scale rules and the profile's switches.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/base/money.hpp"
#include "pos-core/src/payment_terminal/profile_entries.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"

namespace pos {

class BootstrapViewer;

enum class ReceiptQrMode : std::uint8_t { none, zatca_tlv };

struct CompanyTexts {
  std::string name;
  std::string company_name;
  std::string company_name_ar;  // the company name when there is no Arabic one
  std::string invoice_title;
  std::optional<std::string> invoice_title_ar;
  std::string credit_note_title;
  std::optional<std::string> credit_note_title_ar;
  std::string receipt_title;
  std::optional<std::string> receipt_title_ar;
  std::string receipt_credit_note_title;
  std::optional<std::string> receipt_credit_note_title_ar;
  std::string tax_name;
  std::optional<std::string> tax_name_ar;
  std::string tax_id_label;
  std::optional<std::string> tax_id_label_ar;
  std::optional<ReceiptQrMode> receipt_qr;  // none: the profile leaves it unset
  std::optional<std::string> tax_code_label;
  // Carried as the profile gives them.
  std::optional<std::string> tax_id;
  std::optional<std::string> cr_number;
  std::vector<std::string> address_lines;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> country;
  bool operator==(const CompanyTexts&) const = default;
};

struct TaxTemplateEntry {
  std::string name;
  std::string label;  // "VAT 15%", or the template's title where labels collide
  std::string rate;   // the rows' sum without trailing zeros
  bool inclusive = false;
  bool is_default = false;
  bool operator==(const TaxTemplateEntry&) const = default;
};

struct TerminalSummary {
  std::string name;
  std::string mode_of_payment;
  std::string label;
  bool available = false;  // no charge is ever taken on a terminal here
  bool needs_internet = false;
  TerminalKind kind = TerminalKind::upi_qr;
  bool operator==(const TerminalSummary&) const = default;
};

struct ScaleRuleEntry {
  std::string prefix;
  std::optional<std::int64_t> value_decimals;
  std::int64_t plu_length = 0;
  bool price = false;  // else a weight
  bool operator==(const ScaleRuleEntry&) const = default;
};

struct ProfileSwitches {
  bool allow_rate_change = false;
  bool allow_discount_change = false;
  bool allow_return_without_invoice = false;
  bool disable_rounded_total = false;
  bool loyalty_enabled = false;
  bool operator==(const ProfileSwitches&) const = default;
};

// The profile currency's rules for amounts, with what the screens add: the
// minor unit's name and count, and the smallest coin as decimal text.
struct CurrencyView {
  CurrencyRules rules;
  std::optional<std::string> fraction;
  std::optional<std::int64_t> fraction_units;
  std::optional<std::string> smallest_fraction;
};

struct ProfileView {
  std::string pos_profile;
  std::string company;
  std::string warehouse;
  std::string price_list;
  std::string currency;
  std::uint32_t precision = 0;
  CurrencyView currency_rules;
  std::optional<std::string> default_customer;
  std::optional<std::string> default_taxes_template;
  std::string tax_label;
  std::vector<BootstrapPayment> payment_methods;
  CompanyTexts company_texts;
  std::vector<TaxTemplateEntry> tax_templates;
  std::string default_phone_code;  // empty when absent or unusable
  std::vector<PhoneCodeEntry> phone_codes;
  std::vector<DenominationEntry> denominations;  // largest first
  std::vector<TerminalSummary> payment_terminals;
  std::vector<ScaleRuleEntry> scale_rules;
  std::optional<std::string> site_time_zone;  // only a known zone
  std::optional<std::string> date_format;
  ProfileSwitches switches;
  bool credit_extension = false;
  bool house_account = false;
  bool credit_sales = false;
  bool retail_expenses = false;
};

// Reads only the profile and its document; cannot fail.
ProfileView bootstrap_view(const Bootstrap& cached);

// The viewer a shell hands the core, so that every context of a configured
// till carries bootstrap_view of its cached profile.
std::shared_ptr<const BootstrapViewer> profile_viewer();

}  // namespace pos
