/*
 * Adds or changes a delivery provider and lists the providers for the admin screen. A save checks
 * the input, finds the provider being changed, builds one payload, applies it to the cached record
 * and then queues the same payload for the back office, all inside one edit transaction. The
 * record name is the identity: it stays fixed when a provider is renamed, and a new provider takes
 * its first display name. Each applied change sets a marker under that name, which the list reads
 * back as its pending state.
 */
#include "restaurant-core/src/outlet_edit/providers.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/utf8.hpp"
#include "pos-core/src/json/number_text.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "restaurant-core/src/bills/service_providers.hpp"
#include "restaurant-core/src/day/provider_sales.hpp"
#include "restaurant-core/src/gateway/outlet_env_load.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/outlet_edit.hpp"
#include "restaurant-core/src/outlet_edit/edit_job.hpp"
#include "restaurant-core/src/outlet_edit/menu_item_edit.hpp"
#include "restaurant-core/src/records/printing/printer_hosts.hpp"
#include "restaurant-core/src/records/setup/setup_sections.hpp"

namespace restaurant {

namespace {

using pos::JsonValue;

constexpr std::string_view kProviderEntity = "service_provider";
constexpr std::string_view kProviderDocument = "Tovira Service Provider";
constexpr std::size_t kMaxProviderName = 133;
constexpr std::int64_t kProvidersSchemaVersion = 7;

RestaurantError invalid(std::string message) { return {ErrorCode::validation, message}; }

std::string name_too_long() { return fmt::format("A provider's name has at most {} characters", kMaxProviderName); }

// A commission as the payload carries it. The member that the type does not use holds "0", so the
// two never apply together.
struct Commission {
  bool fixed = false;
  std::string percent;
  std::string amount;
};

// Takes the percentage already checked by check_provider_input and adds the type and the amount
// per order. The amount is checked even when the type is "percent", so an unreadable one refuses
// the save in either case.
Result<Commission> checked_commission(const AdminProviderInput& input, const std::string& percent,
                                      std::uint32_t precision) {
  Commission out;
  // A type left out means "percent". A blank one counts as given and is refused.
  const std::string type = input.commission_type ? std::string(pos::trim(*input.commission_type)) : "percent";
  if (type != "percent" && type != "fixed") return std::unexpected(invalid("Choose a percentage or a fixed amount"));
  out.fixed = type == "fixed";
  pos::Decimal amount;
  if (input.commission_amount) {
    const auto parsed = pos::Decimal::parse(pos::trim(*input.commission_amount));
    if (!parsed) return std::unexpected(invalid("The commission per order is not a number"));
    amount = *parsed;
  }
  if (amount.is_negative()) return std::unexpected(invalid("The commission per order cannot be less than 0"));
  // Trailing zeros are dropped before counting. With two decimals, "1.500" counts as 1.5 and is
  // stored as "1.50", while "1.505" is refused.
  if (amount.normalized().scale() > precision) {
    return std::unexpected(invalid(fmt::format("The commission per order has at most {} decimals", precision)));
  }
  out.percent = out.fixed ? "0" : percent;
  out.amount = out.fixed ? amount.to_fixed_string(precision) : "0";
  return out;
}

// The fallback stands in for an absent member only; a member that is present with null stays null.
JsonValue payload_member(const JsonValue& payload, std::string_view key, std::string_view fallback) {
  const JsonValue* value = payload.find(key);
  return value == nullptr ? JsonValue(fallback) : *value;
}

// Gives the list a text whether the record holds the percentage as a number or as text; anything
// else, blank text included, shows as "0".
std::string percent_text(const JsonValue* value) {
  if (value != nullptr && value->is_number()) return pos::number_text(*value);
  if (value != nullptr && value->is_string() && !pos::is_blank(value->as_string())) {
    return std::string(pos::trim(value->as_string()));
  }
  return "0";
}

}  // namespace

// Works on trimmed texts and returns the first problem found, in the order of the checks.
Result<CheckedProviderInput> check_provider_input(const AdminProviderInput& input) {
  CheckedProviderInput out;
  out.provider_name = std::string(pos::trim(input.provider_name));
  if (out.provider_name.empty()) return std::unexpected(invalid("Enter the provider's name"));
  // Counts code points, not bytes, so an Arabic letter, two bytes in UTF-8, counts as one
  // character.
  if (pos::code_point_count(out.provider_name) > kMaxProviderName) return std::unexpected(invalid(name_too_long()));
  out.provider_name_ar = pos::trimmed_or_none(input.provider_name_ar);
  if (out.provider_name_ar && pos::code_point_count(*out.provider_name_ar) > kMaxProviderName) {
    return std::unexpected(invalid(name_too_long()));
  }
  if (out.provider_name.find_first_of("<>") != std::string::npos) {
    return std::unexpected(invalid("A provider's name cannot have < or >"));
  }
  pos::Decimal percent;
  if (input.commission_percent) {
    const auto parsed = pos::Decimal::parse(pos::trim(*input.commission_percent));
    if (!parsed) return std::unexpected(invalid("The commission is not a number"));
    percent = *parsed;
  }
  // Both ends are allowed: 0 and 100 pass, 100.01 does not.
  if (percent.is_negative() || percent > pos::Decimal::from_int(100)) {
    return std::unexpected(invalid("The commission must be 0 to 100"));
  }
  if (percent.scale() > 2) return std::unexpected(invalid("The commission has at most 2 decimals"));
  out.commission_percent = percent.to_normalized_string();
  return out;
}

// A new provider's payload has a null name, so its display name becomes the record name. Saving
// and queueing both use this function and so agree on the name.
std::string provider_record_name(const JsonValue& payload) {
  if (auto name = json_text(payload.find("name"))) return std::move(*name);
  return json_text(payload.find("provider_name")).value_or("");
}

// A name that is already an editable code is its own id. Any other is hashed: "Fast-Food" stays as
// it is, while "Fast Food", with a space, becomes "P-" and a hexadecimal hash. The same name gives
// the same id each time, so later edits refer to the same provider.
std::string provider_local_id(std::string_view name) {
  if (is_editable_code(name)) return std::string(name);
  return fmt::format("P-{}", fnv1a_64_hex(name));
}

Result<void> upsert_outlet_provider(pos::Connection& db, const JsonValue& payload, pos::Instant time) {
  const std::string name = provider_record_name(payload);
  if (name.empty()) return std::unexpected(invalid("provider_name is required"));
  const std::string display = json_text(payload.find("provider_name")).value_or(name);
  TRY_ASSIGN(auto cached, read_master_record(db, kProviderEntity, name));
  JsonValue record = JsonValue::object();
  if (cached && cached->is_object()) {
    // Starting from the cached record keeps members the payload does not set, above all
    // price_list. A provider first saved as "Alpha" gets "Alpha Prices" and keeps that list when
    // it is renamed to "Beta".
    record = std::move(*cached);
  } else {
    record.set("price_list", fmt::format("{} Prices", display));
  }
  record.set("name", name);
  record.set("provider_name", display);
  const JsonValue* arabic = payload.find("provider_name_ar");
  record.set("provider_name_ar", arabic == nullptr ? JsonValue() : *arabic);
  record.set("commission_percent", payload_member(payload, "commission_percent", "0"));
  record.set("commission_type", payload_member(payload, "commission_type", "percent"));
  record.set("commission_amount", payload_member(payload, "commission_amount", "0"));
  record.set("enabled", edit_whole_number(payload.find("enabled")).value_or(1));
  // A null or unreadable order leaves the cached value in place; save_provider_job sends null when
  // it changes an existing provider.
  if (const auto sort_order = edit_whole_number(payload.find("sort_order"))) record.set("sort_order", *sort_order);
  TRY(upsert_master_record(db, kProviderEntity, record, time));
  return rest_meta_set(db, provider_pending_key(name), "1");
}

Result<std::string> save_provider_job(pos::Connection& db, const pos::DocumentKindRegistry& registry,
                                      const AdminProviderInput& input, std::string_view approver,
                                      const pos::Clock& clock) {
  return in_edit_transaction(db, [&]() -> Result<std::string> {
    TRY_ASSIGN(const OutletEnv env, load_outlet_env(db, std::nullopt, clock));
    // A missing settings object or version counts as 0 and is refused like an old one. The test
    // comes before the input checks, so this message is shown first.
    if (edit_whole_number(env.settings.is_object() ? env.settings.find("schema_version") : nullptr).value_or(0) <
        kProvidersSchemaVersion) {
      return std::unexpected(
          invalid("Update tovira_restaurant on ERPNext to 0.5.1 to add providers from the till, or add them in "
                  "ERPNext (Tovira Service Provider)"));
    }
    TRY_ASSIGN(const CheckedProviderInput checked, check_provider_input(input));
    TRY_ASSIGN(const Commission commission, checked_commission(input, checked.commission_percent, env.money_precision));

    TRY_ASSIGN(const std::vector<ServiceProvider> providers, load_service_providers(db));
    const ServiceProvider* changed = nullptr;
    // A blank or absent name means a new provider. A given name has to equal a record name
    // exactly, including case.
    if (const auto wanted = pos::trimmed_or_none(input.name)) {
      const auto found = std::ranges::find(providers, *wanted, &ServiceProvider::name);
      if (found == providers.end()) {
        return std::unexpected(
            RestaurantError(ErrorCode::not_found, fmt::format("Service provider {} not found", *wanted)));
      }
      changed = &*found;
    }
    for (const ServiceProvider& other : providers) {
      // Compares addresses, because changed points into this same vector; the vector must not be
      // altered while that pointer is in use.
      if (changed != nullptr && &other == changed) continue;
      // The new display name is compared with the others' record names as well, since these
      // survive a rename. If "Alpha" is now shown as "Beta", a new "Alpha" would otherwise take
      // over its record. Case is ignored for ASCII letters only.
      if (pos::equals_ignoring_ascii_case(other.provider_name, checked.provider_name) ||
          pos::equals_ignoring_ascii_case(other.name, checked.provider_name)) {
        return std::unexpected(invalid(fmt::format("Another service provider is called {}", checked.provider_name)));
      }
    }
    // When the input does not say, an existing provider keeps its state and a new one starts
    // enabled.
    const bool enabled = input.enabled.value_or(changed == nullptr || changed->enabled);
    JsonValue sort_order;
    if (changed == nullptr) {
      // Seeded from the first provider, not from zero, so negative orders count too. Orders 1, 4
      // and 2 give 5, a single -3 gives -2, and an empty list gives 1.
      std::optional<std::int64_t> highest;
      for (const ServiceProvider& provider : providers)
        highest = std::max(highest.value_or(provider.sort_order), provider.sort_order);
      sort_order = highest.value_or(0) + 1;
    }

    JsonValue payload = JsonValue::object();
    payload.set("name", changed == nullptr ? JsonValue() : JsonValue(changed->name));
    payload.set("provider_name", checked.provider_name);
    payload.set("provider_name_ar", pos::json_or_null(checked.provider_name_ar));
    payload.set("commission_percent", commission.percent);
    payload.set("commission_amount", commission.amount);
    payload.set("commission_type", commission.fixed ? "fixed" : "percent");
    payload.set("enabled", enabled ? 1 : 0);
    payload.set("sort_order", std::move(sort_order));
    payload.set("approved_by", approver);
    payload.set("at", edit_time_text(env.now));
    // The local record is written before the edit is queued, and a failure here returns before
    // anything is queued. The local id is added to the payload afterwards, as this step does not
    // read it.
    TRY(upsert_outlet_provider(db, payload, env.now));

    std::string name = provider_record_name(payload);
    const std::string local_id = provider_local_id(name);
    payload.set("local_id", local_id);
    TRY(queue_outlet_edit(db, registry, kProviderDocument, local_id, payload, env.now));
    return name;
  });
}

Result<std::vector<ProviderListEntry>> provider_list_job(pos::Connection& db) {
  auto profile = pos::Bootstrap::load_cached(db);
  if (!profile) return std::unexpected(RestaurantError::from_core(profile.error()));
  // Without a cached profile, amounts are shown with two decimals.
  const std::uint32_t precision = *profile ? pos::held_currency_precision((*profile)->profile.currency_precision) : 2;
  TRY_ASSIGN(const auto records, load_master_records(db, kProviderEntity));
  std::vector<ProviderListEntry> entries;
  for (const JsonValue& record : records) {
    auto provider = ServiceProvider::from_record(record);
    // A record that cannot be read as a provider is left out and does not fail the list.
    if (!provider) continue;
    const ProviderCommission commission = provider_commission(record);
    TRY_ASSIGN(const auto marker, rest_meta_get(db, provider_pending_key(provider->name)));
    entries.push_back({.name = provider->name,
                       .provider_name = std::move(provider->provider_name),
                       .provider_name_ar = std::move(provider->provider_name_ar),
                       .price_list = std::move(provider->price_list),
                       .enabled = provider->enabled,
                       .sort_order = provider->sort_order,
                       .commission_percent = percent_text(record.find("commission_percent")),
                       .fixed = commission.fixed,
                       .commission_amount = commission.amount.to_fixed_string(precision),
                       .pending = marker.has_value()});
  }
  // Providers with the same sort order are put in name order, so the list does not depend on the
  // order in which records were loaded.
  std::ranges::stable_sort(entries, [](const ProviderListEntry& a, const ProviderListEntry& b) {
    return std::tie(a.sort_order, a.name) < std::tie(b.sort_order, b.name);
  });
  return entries;
}

// Here enabled is a JSON boolean, unlike the 1 or 0 in the edit payload, and a missing Arabic name
// is written as null, so each entry has the same keys.
JsonValue provider_list_json(const std::vector<ProviderListEntry>& providers) {
  JsonValue list = JsonValue::array();
  for (const ProviderListEntry& p : providers) {
    JsonValue entry = JsonValue::object();
    entry.set("name", p.name);
    entry.set("providerName", p.provider_name);
    entry.set("providerNameAr", pos::json_or_null(p.provider_name_ar));
    entry.set("priceList", p.price_list);
    entry.set("enabled", p.enabled);
    entry.set("sortOrder", p.sort_order);
    entry.set("commissionPercent", p.commission_percent);
    entry.set("commissionType", p.fixed ? "fixed" : "percent");
    entry.set("commissionAmount", p.commission_amount);
    entry.set("pending", p.pending);
    list.push_back(std::move(entry));
  }
  return list;
}

}  // namespace restaurant
