/*
 * Builds the profile view the interface reads from one cached bootstrap. The public function
 * copies plain fields and hands the rest to helpers that trim texts, fill in fallbacks and leave
 * out rows failing their checks. The taxes are sorted once, and that one list gives the tax label,
 * the fallback tax name and the rows of the default template. Where templates, terminals or scale
 * rules repeat a key, the first accepted row wins. A stateless viewer class offers the same
 * function through the BootstrapViewer interface.
 */
#include "pos-core/src/payment_terminal/profile_view.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <string_view>
#include <utility>

#include "pos-core/src/app/seams/bootstrap_view.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/time_zone.hpp"
#include "pos-core/src/base/utf8.hpp"
#include "pos-core/src/pricing/domain.hpp"
#include "pos-core/src/records/bootstrap/switches.hpp"

namespace pos {

namespace {

// Counted in code points, so a name in a multi-byte script gets the same room as an ASCII one.
constexpr std::size_t kMaxTerminalNameChars = 140;
constexpr std::int64_t kMaxPluLength = 10;
// The limit on the prefix and the PLU digits together, checked besides the separate limit of each.
constexpr std::size_t kMaxScaleCodeLength = 11;
constexpr std::int64_t kMaxScaleDecimals = 6;

// The text trimmed; none when nothing is left.
std::optional<std::string> trimmed(const std::optional<std::string>& text) {
  if (!text || is_blank(*text)) return std::nullopt;
  return std::string(trim(*text));
}

// The fallback is returned exactly as given, without trimming.
std::string trimmed_or(const std::optional<std::string>& text, std::string fallback) {
  std::optional<std::string> kept = trimmed(text);
  return kept ? std::move(*kept) : std::move(fallback);
}

// A sum the decimal cannot hold keeps what it had: rates are percentages, so
// only a broken profile gets there.
template <class Rows>
Decimal rate_sum(const Rows& rows) {
  Decimal sum;
  for (const auto& row : rows) sum = sum.add(row.rate).value_or(sum);
  return sum;
}

// The profile's taxes in "idx" order, equal indexes as sent.
std::vector<BootstrapTax> taxes_by_idx(std::span<const BootstrapTax> taxes) {
  std::vector<BootstrapTax> sorted(taxes.begin(), taxes.end());
  // Only the index is compared, and the stable sort keeps rows with equal indexes in the order
  // they were sent.
  std::ranges::stable_sort(sorted, {}, &BootstrapTax::idx);
  return sorted;
}

// The amount rules, with the minor unit and the smallest coin of the same
// currency record.
CurrencyView view_currency_rules(const Bootstrap& b) {
  CurrencyView view;
  view.rules = currency_rules(b);
  // The profile's value is only the starting point: with 0.05 here and 0.25 in the currency
  // record, the view shows 0.25. A zero in the record also replaces it, and the check at the end
  // then leaves the field unset.
  std::optional<Decimal> smallest = b.profile.smallest_currency_fraction_value;
  if (const BootstrapCurrency* record = profile_currency_record(b)) {
    if (record->fraction) view.fraction = std::string(trim(*record->fraction));
    if (record->fraction_units && *record->fraction_units > 0) view.fraction_units = record->fraction_units;
    if (record->smallest_currency_fraction_value) smallest = record->smallest_currency_fraction_value;
  }
  if (smallest && *smallest > Decimal()) view.smallest_fraction = smallest->to_normalized_string();
  return view;
}

// The match is exact, with no trimming or case folding. An absent text equals neither literal and
// so gives none, as an unknown mode does.
std::optional<ReceiptQrMode> receipt_qr_mode(const std::optional<std::string>& text) {
  if (text == "none") return ReceiptQrMode::none;
  if (text == "zatca_tlv") return ReceiptQrMode::zatca_tlv;
  return std::nullopt;
}

// Fills the titles and labels through chains of fallbacks, so the order of the assignments
// matters: the invoice and credit note titles must be settled before the receipt titles that
// borrow them. Names, numbers and contact details are copied as they came.
CompanyTexts company_texts(const BootstrapCompany& c, std::string_view tax_label_name) {
  CompanyTexts out;
  out.name = c.name;
  out.company_name = c.company_name;
  out.company_name_ar = c.company_name_ar && !c.company_name_ar->empty() ? *c.company_name_ar : c.company_name;
  out.invoice_title = trimmed_or(c.invoice_title, "Tax Invoice");
  out.invoice_title_ar = trimmed(c.invoice_title_ar);
  out.credit_note_title = trimmed_or(c.credit_note_title, "Credit Note");
  out.credit_note_title_ar = trimmed(c.credit_note_title_ar);
  // With an invoice title of "VAT Invoice" and no receipt title, both become "VAT Invoice"; with
  // neither, both become "Tax Invoice".
  out.receipt_title = trimmed_or(c.receipt_title, out.invoice_title);
  out.receipt_title_ar = trimmed(c.receipt_title_ar);
  // The Arabic titles have no built-in text, so this one stays unset when the invoice has no
  // Arabic title either.
  if (!out.receipt_title_ar) out.receipt_title_ar = out.invoice_title_ar;
  out.receipt_credit_note_title = trimmed_or(c.receipt_credit_note_title, out.credit_note_title);
  out.receipt_credit_note_title_ar = trimmed(c.receipt_credit_note_title_ar);
  if (!out.receipt_credit_note_title_ar) out.receipt_credit_note_title_ar = out.credit_note_title_ar;
  // The company's own tax name comes first, then the name taken from the tax rows, then "Tax".
  out.tax_name = trimmed_or(c.tax_name, tax_label_name.empty() ? std::string("Tax") : std::string(tax_label_name));
  out.tax_name_ar = trimmed(c.tax_name_ar);
  out.tax_id_label = trimmed_or(c.tax_id_label, "Tax ID");
  out.tax_id_label_ar = trimmed(c.tax_id_label_ar);
  out.receipt_qr = receipt_qr_mode(c.receipt_qr);
  out.tax_code_label = trimmed(c.tax_code_label);
  out.tax_id = c.tax_id;
  out.cr_number = c.cr_number;
  out.address_lines = c.address_lines;
  out.phone = c.phone;
  out.email = c.email;
  out.country = c.country;
  return out;
}

// The rows a template entry is labelled and rated by.
struct EntryRow {
  std::string description;
  std::string account_head;
  Decimal rate;
  bool included = false;
};

// Works in passes: pick the usable templates, find the default among them, rate and label each
// one, then tell apart entries whose labels clash. The entries are built in the order of the
// picked templates, so one index serves both lists in the last pass.
std::vector<TaxTemplateEntry> tax_template_entries(const Bootstrap& b, std::span<const BootstrapTax> profile_taxes) {
  struct Taken {
    // Points into the bootstrap, which outlives this local list.
    const BootstrapTaxTemplate* source;
    std::string name;
  };
  std::vector<Taken> taken;
  std::set<std::string, std::less<>> names;
  for (const BootstrapTaxTemplate& tax : b.profile.tax_templates) {
    std::string name(trim(tax.name));
    if (name.empty() || names.contains(name)) continue;
    // Every row needs an account, and a charge type that is either absent or "On Net Total". A
    // template without rows passes and gets a rate of zero.
    const bool computable = std::ranges::none_of(tax.taxes, [](const BootstrapTemplateTax& row) {
      return is_blank(row.account_head) || (row.charge_type && *row.charge_type != "On Net Total");
    });
    if (!computable) continue;
    // The name is recorded only once the template is accepted, so a rejected template does not
    // block a later one of the same name.
    names.insert(name);
    taken.push_back({&tax, std::move(name)});
  }

  std::optional<std::size_t> default_at;
  if (const auto& named = b.profile.taxes_and_charges; named && !is_blank(*named)) {
    const auto found = std::ranges::find(taken, *named, &Taken::name);
    if (found != taken.end()) default_at = static_cast<std::size_t>(found - taken.begin());
  }
  // Reached when the profile names no template and also when the named one was not picked above.
  // The first flagged template then becomes the default, and if none is flagged no entry is.
  if (!default_at) {
    const auto flagged = std::ranges::find_if(taken, [](const Taken& t) { return t.source->is_default; });
    if (flagged != taken.end()) default_at = static_cast<std::size_t>(flagged - taken.begin());
  }

  std::vector<TaxTemplateEntry> entries;
  entries.reserve(taken.size());
  for (std::size_t i = 0; i < taken.size(); ++i) {
    // An empty optional equals no index, so without a default this is false for every entry.
    const bool is_default = default_at == i;
    std::vector<EntryRow> rows;
    // The default entry is rated by the profile's own tax rows when there are some, the same rows
    // that give the view's tax label. The other entries use the rows of their template.
    if (is_default && !profile_taxes.empty()) {
      for (const BootstrapTax& row : profile_taxes) {
        rows.push_back({row.description, row.account_head, row.rate, row.included_in_print_rate});
      }
    } else {
      for (const BootstrapTemplateTax& row : taken[i].source->taxes) {
        rows.push_back({row.description, row.account_head, row.rate, row.included_in_print_rate});
      }
    }
    const Decimal rate = rate_sum(rows);
    entries.push_back({.name = taken[i].name,
                       .label = format_tax_label(tax_label_base(rows), rate),
                       .rate = rate.to_normalized_string(),
                       .inclusive = std::ranges::any_of(rows, &EntryRow::included),
                       .is_default = is_default});
  }

  // Labels are counted before any is changed, so every entry of a clashing group is renamed, the
  // first one included. Each takes its template's title, or its name when the title is blank.
  std::map<std::string, int, std::less<>> label_count;
  for (const TaxTemplateEntry& entry : entries) ++label_count[entry.label];
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (label_count[entries[i].label] < 2) continue;
    entries[i].label = trimmed_or(taken[i].source->title, entries[i].name);
  }
  return entries;
}

// Gives the usable denominations from the largest value to the smallest, one for each value.
std::vector<DenominationEntry> denominations(std::span<const BootstrapDenomination> given) {
  struct Kept {
    // The number is kept beside the entry because the entry holds its value as text, and text
    // order would put "5" above "10".
    Decimal value;
    DenominationEntry entry;
  };
  std::vector<Kept> kept;
  for (const BootstrapDenomination& d : given) {
    if (std::optional<DenominationEntry> entry = denomination_entry(d)) kept.push_back({d.value, std::move(*entry)});
  }
  std::ranges::stable_sort(kept, [](const Kept& a, const Kept& b) { return a.value > b.value; });
  std::vector<DenominationEntry> out;
  out.reserve(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // Equal values are neighbours after the sort, and its stability puts the one sent first in
    // front. A note of 5, a note of 10 and a coin of 5 give the 10 and then the note of 5. Only
    // the entry of the previous element has been moved out, so its value can still be compared.
    if (i > 0 && kept[i].value == kept[i - 1].value) continue;
    out.push_back(std::move(kept[i].entry));
  }
  return out;
}

// Keeps a terminal only if its provider maps to a known kind, its trimmed name is present and
// within the limit, and its mode of payment is among the bootstrap's payment methods.
std::vector<TerminalSummary> terminal_summaries(const Bootstrap& b) {
  std::vector<TerminalSummary> out;
  for (const BootstrapPaymentTerminal& terminal : b.payment_terminals) {
    const std::optional<TerminalKind> kind = normalize_terminal_kind(terminal.provider);
    if (!kind) continue;
    const std::string name(trim(terminal.name));
    if (name.empty() || code_point_count(name) > kMaxTerminalNameChars) continue;
    const std::string mode(trim(terminal.mode_of_payment));
    if (find_payment_method(b.payment_methods, mode) == nullptr) continue;
    // Names are unique in the result. Only accepted terminals are compared, so one dropped by an
    // earlier check does not use up its name.
    if (std::ranges::find(out, name, &TerminalSummary::name) != out.end()) continue;
    out.push_back({.name = name,
                   .mode_of_payment = mode,
                   .label = is_blank(terminal.label) ? name : std::string(trim(terminal.label)),
                   .available = false,
                   .needs_internet = terminal.needs_internet,
                   .kind = *kind});
  }
  return out;
}

// True for an empty text as well, so callers must test for emptiness themselves.
bool ascii_digits(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// Keeps the rules that pass every check, in the order sent. Prefixes must differ as whole texts,
// so "2" and "21" can both stay.
std::vector<ScaleRuleEntry> scale_rules(std::span<const BootstrapScaleRule> given) {
  std::vector<ScaleRuleEntry> out;
  for (const BootstrapScaleRule& rule : given) {
    const std::string type = lower_case(trim(rule.value_type));
    if (type != "weight" && type != "price") continue;
    const std::string prefix(trim(rule.prefix));
    if (prefix.empty() || prefix.size() > 3 || !ascii_digits(prefix)) continue;
    // The range of the length is tested before the cast because a negative number would wrap
    // around as an unsigned one and could slip under the sum limit. Prefix "2" with 10 PLU digits
    // makes 11 and is kept, while "21" with 10 makes 12 and is dropped.
    if (rule.plu_length < 1 || rule.plu_length > kMaxPluLength ||
        prefix.size() + static_cast<std::size_t>(rule.plu_length) > kMaxScaleCodeLength) {
      continue;
    }
    // A rule that gives no decimals passes and stays without them in the entry.
    if (rule.value_decimals && *rule.value_decimals > kMaxScaleDecimals) continue;
    if (std::ranges::find(out, prefix, &ScaleRuleEntry::prefix) != out.end()) continue;
    out.push_back({.prefix = prefix,
                   .value_decimals = rule.value_decimals,
                   .plu_length = rule.plu_length,
                   .price = type == "price"});
  }
  return out;
}

class NormalisingViewer final : public BootstrapViewer {
 public:
  // The pos:: qualifier is needed: the bare name would find this member function first, and the
  // call would recurse without end.
  ProfileView bootstrap_view(const Bootstrap& cached) const override { return pos::bootstrap_view(cached); }
};

}  // namespace

ProfileView bootstrap_view(const Bootstrap& b) {
  const BootstrapProfile& profile = b.profile;
  ProfileView view;
  view.pos_profile = profile.name;
  view.company = profile.company;
  view.warehouse = profile.warehouse;
  view.price_list = profile.selling_price_list;
  view.currency = profile.currency;
  view.precision = held_currency_precision(profile.currency_precision);
  view.currency_rules = view_currency_rules(b);
  view.default_customer = profile.customer;
  view.default_taxes_template = profile.taxes_and_charges;

  // Sorted before anything reads the taxes, since the label, the company texts and the template
  // entries below all depend on this list.
  const std::vector<BootstrapTax> taxes = taxes_by_idx(b.taxes);
  const std::string tax_name = tax_label_base(taxes);
  view.tax_label = format_tax_label(tax_name, rate_sum(taxes));
  view.payment_methods = b.payment_methods;
  view.company_texts = company_texts(b.company, tax_name);
  view.tax_templates = tax_template_entries(b, taxes);

  // A company code that phone_code refuses gives an empty default, while an absent one leaves the
  // field as the view was created.
  if (b.company.phone_country_code) view.default_phone_code = phone_code(*b.company.phone_country_code).value_or("");
  for (const BootstrapPhoneCode& code : b.phone_country_codes) {
    if (std::optional<PhoneCodeEntry> entry = phone_code_entry(code)) view.phone_codes.push_back(std::move(*entry));
  }
  view.denominations = denominations(b.cash_denominations);
  view.payment_terminals = terminal_summaries(b);
  view.scale_rules = scale_rules(profile.scale_barcode_rules);
  // Passes the zone on as a view into the bootstrap's own string, so nothing is copied for the
  // lookup.
  view.site_time_zone = known_zone(b.site_timezone ? std::optional<std::string_view>(*b.site_timezone) : std::nullopt);
  view.date_format = trimmed(b.date_format);
  view.switches = {.allow_rate_change = profile.allow_rate_change,
                   .allow_discount_change = profile.allow_discount_change,
                   .allow_return_without_invoice = profile.allow_return_without_invoice,
                   .disable_rounded_total = profile.disable_rounded_total,
                   .loyalty_enabled = profile.loyalty_enabled};
  // Only the presence of the extension counts here; its content is not read.
  view.credit_extension = b.extension("credit") != nullptr;
  view.house_account = house_account_enabled(b);
  view.credit_sales = server_feature_enabled(b, "credit_sales");
  view.retail_expenses = server_feature_enabled(b, "retail_expenses");
  return view;
}

// Each call makes a new viewer, and as it holds no data, any two behave alike.
std::shared_ptr<const BootstrapViewer> profile_viewer() { return std::make_shared<const NormalisingViewer>(); }

}  // namespace pos
