#pragma once

// The outlet snapshot the interface draws the whole outlet from, its JSON
// text, and the small readers of the cached outlet profile that feed it: the
// restaurant settings object and the date format.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/platform/clock.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/gateway/item_catalog.hpp"
#include "restaurant-core/src/records/printing/printer_config.hpp"
#include "restaurant-core/src/records/setup/setup_sections.hpp"
#include "restaurant-core/src/records/setup/status_views.hpp"

namespace restaurant {

struct TaxRowView {
  std::string account_head;
  std::string description;
  std::optional<std::string> description_ar;
  std::string rate;  // decimal text
  bool inclusive = false;
  bool service_charge = false;

  bool operator==(const TaxRowView&) const = default;
};

struct TaxTemplateView {
  std::string name;
  std::vector<TaxRowView> rows;
  bool is_default = false;

  bool operator==(const TaxTemplateView&) const = default;
};

struct PaymentMethodView {
  std::string mode_of_payment;
  std::string type;
  bool is_default = false;

  bool operator==(const PaymentMethodView&) const = default;
};

struct CompanyInfoView {
  std::string name;
  std::string company_name;
  std::optional<std::string> company_name_ar;
  std::optional<std::string> country;
  std::optional<std::string> tax_id;
  std::string tax_name;
  std::optional<std::string> tax_name_ar;
  std::string tax_id_label;
  std::optional<std::string> tax_id_label_ar;
  std::string invoice_title;
  std::optional<std::string> invoice_title_ar;
  std::string receipt_title;
  std::optional<std::string> receipt_title_ar;
  std::optional<std::string> cr_number;
  std::vector<std::string> address_lines;
  std::optional<std::string> phone;

  bool operator==(const CompanyInfoView&) const = default;
};

struct CurrencyInfoView {
  std::string code;
  std::optional<std::string> symbol;
  bool symbol_on_right = false;
  std::string number_format;
  std::uint32_t precision = 2;
  std::optional<std::string> smallest_fraction;
  std::string rounding = "half_even";

  bool operator==(const CurrencyInfoView&) const = default;
};

// The POS profile as the interface sees it.
struct OutletProfileView {
  std::string name;
  std::string company;
  std::string warehouse;
  std::string price_list;
  std::string currency;
  std::uint32_t qty_precision = 0;
  std::uint32_t rate_precision = 0;
  bool disable_rounded_total = false;
  std::optional<std::string> taxes_and_charges;
  std::vector<TaxTemplateView> tax_templates;
  // Template name -> account head -> rate text.
  std::map<std::string, std::map<std::string, std::string>> item_tax_templates;
  std::vector<PaymentMethodView> payment_methods;
  CompanyInfoView company_info;
  CurrencyInfoView currency_info;
  std::string phone_country_code;
  std::vector<pos::BootstrapPhoneCode> phone_country_codes;
  std::vector<pos::BootstrapDenomination> cash_denominations;
  std::optional<std::string> site_timezone;
  std::optional<std::string> secondary_language;
  bool credit_on = false;
  std::vector<std::string> credit_approvals;
  bool new_customer_on = false;
  bool new_customer_facility = false;
  bool credit_terms_on = false;
  bool item_sizes_on = false;
  bool shared_prices_editable = false;

  bool operator==(const OutletProfileView&) const = default;
};

struct OutletSnapshot {
  OutletProfileView profile;
  pos::JsonValue settings;
  std::vector<pos::JsonValue> floors;
  std::vector<pos::JsonValue> sections;
  std::vector<pos::JsonValue> tables;
  std::vector<pos::JsonValue> stations;
  std::vector<pos::JsonValue> modifier_groups;
  std::vector<pos::JsonValue> item_modifiers;
  std::vector<pos::JsonValue> item_translations;
  std::vector<ItemGroup> item_groups;
  std::vector<ItemCatalogEntry> items;
  std::vector<StaffEntry> staff;
  std::vector<pos::JsonValue> drivers;
  std::vector<PrinterConfig> printers;
  std::string outlet_name;
  std::optional<std::string> outlet_name_ar;
  std::optional<std::string> branch_name;
  std::optional<OutletPricing> pricing;
  std::vector<ServiceProvider> providers;
  std::optional<std::string> date_format;

  bool operator==(const OutletSnapshot&) const = default;
};

// The profile view of the cached outlet profile; `settings` is the outlet's
// restaurant settings (for the service-charge template and the shared-price
// switch). Touches no database.
OutletProfileView build_profile_view(const pos::Bootstrap& bootstrap, const pos::JsonValue& settings);

// The snapshot from the cached outlet profile and this till's tables, inside
// the caller's database job; reads only. not_configured "Set up this till
// with an outlet first" without an outlet; a failed read ends it with its
// error ("database error: {}", "serialization error: {}").
Result<OutletSnapshot> load_outlet_snapshot(pos::Connection& db, const pos::Clock& clock);

// Compact JSON text; the snapshot's and the profile's keys in field order
// ("profile" ... "dateFormat"; "name" ... "sharedPricesEditable"). The
// profile's feature switches are written only when on, "creditApprovals"
// only when it has entries, a tax row's "serviceCharge" only when true.
std::string serialize_outlet_snapshot(const OutletSnapshot& snapshot);

class RestaurantService;

// The snapshot as the interface loads it: on a terminal the outlet hub's
// ("outlet_snapshot"), and this till's own when the hub is away; elsewhere
// this till's own, read in one job.
Result<std::string> outlet_snapshot_text(const RestaurantService& service);

// The object under the cached outlet profile's "restaurant" member; none
// without a cached profile or when the member is no object.
Result<std::optional<pos::JsonValue>> load_restaurant_extension(pos::Connection& db);

// The profile's "date_format" trimmed; none when absent, not text or blank.
std::optional<std::string> bootstrap_date_format(const pos::Bootstrap& bootstrap);

}  // namespace restaurant
