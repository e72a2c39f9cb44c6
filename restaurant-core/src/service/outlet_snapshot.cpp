/*
 * Gathers what the interface needs to know about the outlet into one snapshot and writes it as
 * JSON text. On a terminal the hub's snapshot is used when the hub can be reached; otherwise the
 * snapshot is loaded from the local database. Loading turns the cached profile and settings into a
 * view, strips the settings of what the interface must not see, and adds the master records. The
 * *_value functions then map each view struct to its JSON object. A new field therefore has to be
 * filled while loading and also written out in the matching function.
 */
#include "restaurant-core/src/service/outlet_snapshot.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <span>
#include <string_view>
#include <utility>

#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/payment_terminal/profile_view.hpp"
#include "pos-core/src/pricing/tax_template.hpp"
#include "pos-core/src/records/bootstrap/payments.hpp"
#include "pos-core/src/records/bootstrap/switches.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "restaurant-core/src/bills/menu_prices.hpp"
#include "restaurant-core/src/bills/service_providers.hpp"
#include "restaurant-core/src/gateway/outlet_env_load.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/outlet_edit/channel_prices.hpp"
#include "restaurant-core/src/printing/printer_store.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

namespace {

using pos::json_or_null;
using pos::JsonValue;

// Copies the records unchanged into an array; an empty span gives an empty array, not null.
JsonValue value_list(std::span<const JsonValue> values) {
  JsonValue out = JsonValue::array();
  for (const JsonValue& value : values) out.push_back(value);
  return out;
}

// Written only when on: a switch that is off is left out, never false.
void set_when_on(JsonValue& object, std::string_view key, bool on) {
  if (on) object.set(key, true);
}

// The rate goes out as decimal text, so it is not rounded through a floating-point number.
// "serviceCharge" appears only on rows that are the service charge.
JsonValue tax_row_value(const TaxRowView& row) {
  JsonValue out = JsonValue::object();
  out.set("accountHead", row.account_head);
  out.set("description", row.description);
  out.set("descriptionAr", json_or_null(row.description_ar));
  out.set("rate", row.rate);
  out.set("inclusive", row.inclusive);
  set_when_on(out, "serviceCharge", row.service_charge);
  return out;
}

JsonValue tax_template_value(const TaxTemplateView& tax) {
  JsonValue out = JsonValue::object();
  out.set("name", tax.name);
  out.set("rows", pos::list_json(tax.rows, tax_row_value));
  out.set("isDefault", tax.is_default);
  return out;
}

JsonValue payment_method_value(const PaymentMethodView& method) {
  JsonValue out = JsonValue::object();
  out.set("modeOfPayment", method.mode_of_payment);
  out.set("type", method.type);
  out.set("isDefault", method.is_default);
  return out;
}

// Absent optional texts are written as null, so the keys are the same for every company.
JsonValue company_info_value(const CompanyInfoView& c) {
  JsonValue out = JsonValue::object();
  out.set("name", c.name);
  out.set("companyName", c.company_name);
  out.set("companyNameAr", json_or_null(c.company_name_ar));
  out.set("country", json_or_null(c.country));
  out.set("taxId", json_or_null(c.tax_id));
  out.set("taxName", c.tax_name);
  out.set("taxNameAr", json_or_null(c.tax_name_ar));
  out.set("taxIdLabel", c.tax_id_label);
  out.set("taxIdLabelAr", json_or_null(c.tax_id_label_ar));
  out.set("invoiceTitle", c.invoice_title);
  out.set("invoiceTitleAr", json_or_null(c.invoice_title_ar));
  out.set("receiptTitle", c.receipt_title);
  out.set("receiptTitleAr", json_or_null(c.receipt_title_ar));
  out.set("crNumber", json_or_null(c.cr_number));
  out.set("addressLines", pos::texts_json(c.address_lines));
  out.set("phone", json_or_null(c.phone));
  return out;
}

JsonValue currency_info_value(const CurrencyInfoView& c) {
  JsonValue out = JsonValue::object();
  out.set("code", c.code);
  out.set("symbol", json_or_null(c.symbol));
  out.set("symbolOnRight", c.symbol_on_right);
  out.set("numberFormat", c.number_format);
  out.set("precision", c.precision);
  out.set("smallestFraction", json_or_null(c.smallest_fraction));
  out.set("rounding", c.rounding);
  return out;
}

// Most keys are written for every outlet, with null for a missing text. The feature switches
// further down follow another rule: a missing key means off.
JsonValue profile_value(const OutletProfileView& p) {
  JsonValue out = JsonValue::object();
  out.set("name", p.name);
  out.set("company", p.company);
  out.set("warehouse", p.warehouse);
  out.set("priceList", p.price_list);
  out.set("currency", p.currency);
  out.set("qtyPrecision", p.qty_precision);
  out.set("ratePrecision", p.rate_precision);
  out.set("disableRoundedTotal", p.disable_rounded_total);
  out.set("taxesAndCharges", json_or_null(p.taxes_and_charges));
  out.set("taxTemplates", pos::list_json(p.tax_templates, tax_template_value));
  // Written as an object of objects, template name to account to rate, for example {"Reduced":
  // {"VAT": "5"}}. A reader can look up a rate directly without searching a list.
  JsonValue item_taxes = JsonValue::object();
  for (const auto& [name, rates] : p.item_tax_templates) {
    JsonValue by_account = JsonValue::object();
    for (const auto& [account, rate] : rates) by_account.set(account, rate);
    item_taxes.set(name, std::move(by_account));
  }
  out.set("itemTaxTemplates", std::move(item_taxes));
  out.set("paymentMethods", pos::list_json(p.payment_methods, payment_method_value));
  out.set("companyInfo", company_info_value(p.company_info));
  out.set("currencyInfo", currency_info_value(p.currency_info));
  out.set("phoneCountryCode", p.phone_country_code);
  put_phone_country_codes(out, p.phone_country_codes);
  put_cash_denominations(out, p.cash_denominations);
  out.set("siteTimezone", json_or_null(p.site_timezone));
  out.set("secondaryLanguage", json_or_null(p.secondary_language));
  set_when_on(out, "creditOn", p.credit_on);
  // Left out when empty, in line with the switches around it.
  if (!p.credit_approvals.empty()) out.set("creditApprovals", pos::texts_json(p.credit_approvals));
  set_when_on(out, "newCustomerOn", p.new_customer_on);
  set_when_on(out, "newCustomerFacility", p.new_customer_facility);
  set_when_on(out, "creditTermsOn", p.credit_terms_on);
  set_when_on(out, "itemSizesOn", p.item_sizes_on);
  set_when_on(out, "sharedPricesEditable", p.shared_prices_editable);
  return out;
}

// A rate as decimal text without trailing zeros, "0" for minus zero.
std::string rate_text(const pos::Decimal& rate) { return rate.to_normalized_string(); }

// A configured precision counts only from 0 to 9. With a money precision of 2, a configured 3
// gives 3, while -1, 12 or nothing gives 2. The range check comes before the cast, since a
// negative number would turn into a huge unsigned one.
std::uint32_t view_precision(const std::optional<std::int64_t>& configured, std::uint32_t money_precision) {
  if (configured && *configured >= 0 && *configured < 10) return static_cast<std::uint32_t>(*configured);
  return money_precision;
}

// Looks up a value two levels down; null when either key is missing, so callers check one pointer.
// The pointer refers into `object` and is valid only as long as that object is unchanged.
const JsonValue* member_at(const JsonValue& object, std::string_view first, std::string_view second) {
  const JsonValue* inner = object.find(first);
  return inner == nullptr ? nullptr : inner->find(second);
}

// The house-account actions the outlet's approval settings give approver
// roles: the required actions when roles are set; without approval settings
// an over-limit sale is approved by the POS manager role while credit is on.
std::vector<std::string> credit_approvals(const pos::Bootstrap& bootstrap) {
  // The loop follows this array, so the result has this order however the approval settings list
  // their actions.
  constexpr std::array<std::string_view, 2> kCreditActions = {"credit_over_limit", "credit_sale"};
  std::vector<std::string> actions;
  for (const std::string_view action : kCreditActions) {
    bool has_roles = false;
    if (const auto& approvals = bootstrap.approvals) {
      // Both conditions are needed: an action that is required while no approver role is set is
      // not listed. With roles set and only "credit_sale" required, the result is just
      // "credit_sale"; without approval settings it is just "credit_over_limit".
      has_roles = !approvals->approver_roles.empty() &&
                  std::ranges::find(approvals->required, action) != approvals->required.end();
    } else {
      has_roles = action == "credit_over_limit";
    }
    if (has_roles) actions.emplace_back(action);
  }
  return actions;
}

// A field-by-field copy. Designated initializers have to follow the order in which the struct
// declares its fields, so a new field goes in at its declared place.
CompanyInfoView company_info(const pos::CompanyTexts& c) {
  return {.name = c.name,
          .company_name = c.company_name,
          .company_name_ar = c.company_name_ar,
          .country = c.country,
          .tax_id = c.tax_id,
          .tax_name = c.tax_name,
          .tax_name_ar = c.tax_name_ar,
          .tax_id_label = c.tax_id_label,
          .tax_id_label_ar = c.tax_id_label_ar,
          .invoice_title = c.invoice_title,
          .invoice_title_ar = c.invoice_title_ar,
          .receipt_title = c.receipt_title,
          .receipt_title_ar = c.receipt_title_ar,
          .cr_number = c.cr_number,
          .address_lines = c.address_lines,
          .phone = c.phone};
}

// The smallest fraction comes from the view itself and the other values from its rules. The
// rounding field is not set here and keeps the default of the struct.
CurrencyInfoView currency_info(const pos::CurrencyView& currency) {
  const pos::CurrencyRules& rules = currency.rules;
  return {.code = rules.currency,
          .symbol = rules.symbol,
          .symbol_on_right = rules.symbol_on_right,
          .number_format = rules.number_format,
          .precision = rules.precision,
          .smallest_fraction = currency.smallest_fraction};
}

// A usable mode is one of the outlet's payment methods and not cash. Cash is ruled out twice, by
// the method's type and by the name of the cash mode, since a cash mode need not have the type
// "Cash".
bool is_provider_payment_mode(std::span<const pos::BootstrapPayment> methods, std::string_view mode) {
  const pos::BootstrapPayment* method = pos::find_payment_method(methods, mode);
  return method != nullptr && method->type != "Cash" && mode != pos::cash_mode_name(methods);
}

// The settings the interface may see: no QR watch key, and a provider
// payment mode only when it names a usable mode, which the provider's orders
// then take instead of the till's payment methods.
void settings_for_interface(JsonValue& settings, const pos::Bootstrap& bootstrap, OutletProfileView& profile) {
  if (!settings.is_object()) return;
  // The members are changed in place, so the caller has to pass its own copy of the settings.
  for (auto& [key, value] : settings.members()) {
    if (key == "qr" && value.is_object()) value.remove("watch_key");
  }
  const JsonValue* mode_value = settings.find("service_provider_mode");
  // Without a mode that is a non-blank text there is nothing to reserve, and the payment methods
  // stay as they are.
  if (mode_value == nullptr || !mode_value->is_string() || pos::is_blank(mode_value->as_string())) return;
  const std::string mode(pos::trim(mode_value->as_string()));
  // Checked against the bootstrap's methods, which stay complete, and not against the profile view
  // that is about to lose this entry. With methods Cash, Card and Partner and the mode "Partner",
  // the till keeps Cash and Card.
  if (is_provider_payment_mode(bootstrap.payment_methods, mode)) {
    std::erase_if(profile.payment_methods,
                  [&](const PaymentMethodView& method) { return method.mode_of_payment == mode; });
  } else {
    // An unusable mode is removed from the settings, so the interface does not offer one that the
    // outlet cannot book.
    settings.remove("service_provider_mode");
  }
}

}  // namespace

// Turns the cached bootstrap and the outlet settings into the view the interface reads. Texts and
// lists are moved out of the local `profile`, so a field must not be read from it again after its
// move; `b` itself is left unchanged. The settings have to be the full ones, before
// settings_for_interface edits them.
OutletProfileView build_profile_view(const pos::Bootstrap& b, const JsonValue& settings) {
  pos::ProfileView profile = pos::bootstrap_view(b);
  const std::uint32_t money_precision = profile.precision;
  OutletProfileView view;
  view.name = std::move(profile.pos_profile);
  view.company = std::move(profile.company);
  view.warehouse = std::move(profile.warehouse);
  view.price_list = std::move(profile.price_list);
  view.currency = std::move(profile.currency);
  const auto& site = b.settings;
  // Site settings may be absent altogether; the money precision then applies to quantities and
  // rates alike.
  view.qty_precision = view_precision(site ? site->qty_precision : std::nullopt, money_precision);
  view.rate_precision = view_precision(site ? site->rate_precision : std::nullopt, money_precision);
  view.disable_rounded_total = profile.switches.disable_rounded_total;
  view.taxes_and_charges = std::move(profile.default_taxes_template);

  for (const pos::ItemTaxTemplate& item_tax : b.item_tax_templates) {
    // Rates are keyed by template name and then by account. If a template lists an account twice,
    // the later row wins.
    auto& rates = view.item_tax_templates[item_tax.name];
    for (const pos::ItemTaxTemplateRow& row : item_tax.taxes) rates[row.tax_type] = rate_text(row.tax_rate);
  }

  // The accounts of the default tax template. They serve below to tell the ordinary taxes in the
  // service charge template from the charge itself.
  std::set<std::string> default_heads;
  for (const pos::StoredTax& row : pos::tax_template_or_default(b, std::nullopt).rows) {
    default_heads.insert(row.account_head);
  }
  // The settings name the tax template that carries the service charge. A missing or non-text name
  // leaves the optional empty, which equals no template name, so no row is marked.
  const JsonValue* charge_template = member_at(settings, "service_charge", "taxes_and_charges");
  const std::optional<std::string> service_charge_template = charge_template != nullptr && charge_template->is_string()
                                                                 ? std::optional(charge_template->as_string())
                                                                 : std::nullopt;
  for (const pos::BootstrapTaxTemplate& tax : b.profile.tax_templates) {
    if (tax.name.empty()) continue;
    TaxTemplateView entry{.name = tax.name, .rows = {}, .is_default = tax.is_default};
    const bool charges_service = tax.name == service_charge_template;
    for (const pos::BootstrapTemplateTax& row : tax.taxes) {
      // A row is the service charge when its template is the named one and its account is not
      // among the default taxes. With VAT as the only default tax and a template holding Service
      // and VAT, only the Service row is marked.
      entry.rows.push_back({.account_head = row.account_head,
                            .description = row.description,
                            .description_ar = std::nullopt,
                            .rate = rate_text(row.rate),
                            .inclusive = row.included_in_print_rate,
                            .service_charge = charges_service && !default_heads.contains(row.account_head)});
    }
    view.tax_templates.push_back(std::move(entry));
  }

  for (const pos::BootstrapPayment& method : profile.payment_methods) {
    view.payment_methods.push_back(
        {.mode_of_payment = method.mode_of_payment, .type = method.type, .is_default = method.is_default});
  }
  view.company_info = company_info(profile.company_texts);
  view.currency_info = currency_info(profile.currency_rules);
  view.phone_country_code = std::move(profile.default_phone_code);
  view.phone_country_codes = std::move(profile.phone_codes);
  view.cash_denominations = std::move(profile.denominations);
  view.site_timezone = std::move(profile.site_time_zone);
  // An Arabic company name or invoice title is enough to turn on Arabic as the second language;
  // otherwise none is set.
  if (b.company.company_name_ar || b.company.invoice_title_ar) view.secondary_language = "ar";

  // Credit needs both the server feature and a house account in the profile. The credit approvals,
  // new customers and credit terms below all build on this value, so it has to be set first; with
  // credit off they stay off even if the server offers them.
  view.credit_on = pos::server_feature_enabled(b, "restaurant_credit") && profile.house_account;
  if (view.credit_on) view.credit_approvals = credit_approvals(b);
  view.new_customer_on = view.credit_on && pos::server_feature_enabled(b, "till_new_customer");
  view.new_customer_facility = view.new_customer_on && pos::allows_new_customer_facility(b);
  view.credit_terms_on = view.credit_on && pos::server_feature_enabled(b, "credit_terms");
  view.item_sizes_on = pos::server_feature_enabled(b, "item_sizes");
  view.shared_prices_editable = shared_prices_editable_setting(b, settings);
  return view;
}

// Reads the whole snapshot through the one connection of the caller's job. The first read that
// fails ends the load with its error, so a partly filled snapshot is never returned.
Result<OutletSnapshot> load_outlet_snapshot(pos::Connection& db, const pos::Clock& clock) {
  TRY_ASSIGN(const OutletEnv env, load_outlet_env(db, std::nullopt, clock));
  OutletSnapshot snapshot;
  snapshot.settings = env.settings;
  snapshot.profile = build_profile_view(env.profile, env.settings);
  // Runs after the profile view is built, because it edits both: it strips the copied settings and
  // may take a payment method out of the view. env.settings stays complete for the pricing read
  // further down.
  settings_for_interface(snapshot.settings, env.profile, snapshot.profile);

  TRY_ASSIGN(snapshot.floors, load_master_records(db, "restaurant_floor"));
  TRY_ASSIGN(snapshot.sections, load_master_records(db, "restaurant_section"));
  TRY_ASSIGN(snapshot.tables, load_master_records(db, "restaurant_table"));
  TRY_ASSIGN(snapshot.stations, load_master_records(db, "kitchen_station"));
  TRY_ASSIGN(snapshot.modifier_groups, load_master_records(db, "modifier_group"));
  TRY_ASSIGN(snapshot.item_modifiers, load_master_records(db, "item_modifier"));
  TRY_ASSIGN(snapshot.item_translations, load_master_records(db, "item_translation"));
  TRY_ASSIGN(snapshot.item_groups, list_item_groups(db));
  TRY_ASSIGN(snapshot.items, load_item_catalog(db, env.profile, env.today));
  TRY_ASSIGN(snapshot.staff, load_staff_entries(db));
  // Sorted by name without regard to case, so "adam" comes before "Bob". Equal names are ordered
  // by user, which keeps the list the same from one load to the next.
  std::ranges::stable_sort(snapshot.staff, [](const StaffEntry& a, const StaffEntry& b) {
    const std::string a_name = pos::lower_case(a.full_name);
    const std::string b_name = pos::lower_case(b.full_name);
    return a_name != b_name ? a_name < b_name : a.user < b.user;
  });
  TRY_ASSIGN(snapshot.drivers, load_master_records(db, "delivery_driver"));
  TRY_ASSIGN(snapshot.printers, load_printer_configs(db));

  snapshot.outlet_name = env.profile.profile.name;
  // Parsed from the full settings of the environment, with the profile's selling price list as the
  // second input, and not from the reduced copy in the snapshot.
  snapshot.pricing = outlet_pricing(parse_pricing_settings(env.settings, env.profile.profile.selling_price_list));
  TRY_ASSIGN(snapshot.providers, load_service_providers(db));
  snapshot.date_format = bootstrap_date_format(env.profile);
  return snapshot;
}

// Gives the snapshot its outer JSON form. Master records go out as they were stored, while typed
// entries pass through their own writers. put_pricing and put_providers add their keys to the same
// object, so a new key here must not clash with theirs.
std::string serialize_outlet_snapshot(const OutletSnapshot& s) {
  JsonValue out = JsonValue::object();
  out.set("profile", profile_value(s.profile));
  out.set("settings", s.settings);
  out.set("floors", value_list(s.floors));
  out.set("sections", value_list(s.sections));
  out.set("tables", value_list(s.tables));
  out.set("stations", value_list(s.stations));
  out.set("modifierGroups", value_list(s.modifier_groups));
  out.set("itemModifiers", value_list(s.item_modifiers));
  out.set("itemTranslations", value_list(s.item_translations));
  out.set("itemGroups", pos::list_json(s.item_groups, item_group_json));
  out.set("items", pos::list_json(s.items, item_catalog_entry_json));
  out.set("staff", pos::list_json(s.staff, [](const StaffEntry& entry) { return entry.to_value(); }));
  out.set("drivers", value_list(s.drivers));
  out.set("printers", pos::list_json(s.printers, printer_config_value));
  out.set("outletName", s.outlet_name);
  out.set("outletNameAr", json_or_null(s.outlet_name_ar));
  out.set("branchName", json_or_null(s.branch_name));
  put_pricing(out, s.pricing);
  put_providers(out, s.providers);
  out.set("dateFormat", json_or_null(s.date_format));
  return pos::write_json(out);
}

Result<std::string> outlet_snapshot_text(const RestaurantService& service) {
  if (service.device_role() == pos::DeviceRole::terminal) {
    TRY_ASSIGN(HubReply reply, service.outlet_hub().call_outlet_hub("outlet_snapshot", JsonValue::object()));
    // The hub's answer is passed on as it came, without being read into an OutletSnapshot. Only a
    // hub that is away leads to the local snapshot below; another failure of the call has already
    // been returned as an error.
    if (!reply.hub_away) return pos::write_json(reply.answer);
  }
  // All reads share one database job. The JSON text is written after the job has ended, so it does
  // not keep the database busy.
  TRY_ASSIGN(const OutletSnapshot snapshot, job_result(service.app().db_task([&](pos::Connection& db) {
               return load_outlet_snapshot(db, service.clock());
             })));
  return serialize_outlet_snapshot(snapshot);
}

std::optional<std::string> bootstrap_date_format(const pos::Bootstrap& bootstrap) {
  // Read from the document: the record's own field takes a number as text.
  const JsonValue* format = bootstrap.extension("date_format");
  // A format that is not text counts as missing. A text is trimmed, so " dd-mm-yyyy " gives
  // "dd-mm-yyyy", and a blank one gives none, not an empty format.
  if (format == nullptr || !format->is_string()) return std::nullopt;
  const std::string_view trimmed = pos::trim(format->as_string());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace restaurant
