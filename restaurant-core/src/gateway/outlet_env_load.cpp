/*
 * Gathers the settings, master data and device facts of an outlet into one OutletEnv, or hands out
 * a copy of the one gathered before. load_outlet_env compares the stored version with that of the
 * entry kept for the connection and runs read_outlet_env when they differ or either is missing.
 * The job's user and time are filled in afterwards, on the copy, so they do not enter the kept
 * entry. load_restaurant_extension stands apart: it reads the cached profile directly and uses no
 * kept entry.
 */
#include "restaurant-core/src/gateway/outlet_env_load.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/connection_memo.hpp"
#include "pos-core/src/records/bootstrap/switches.hpp"
#include "pos-core/src/repo/device.hpp"
#include "restaurant-core/src/bills/service_providers.hpp"
#include "restaurant-core/src/kitchen/kitchen_printers.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/outbox.hpp"
#include "restaurant-core/src/records/master_indexes.hpp"

namespace restaurant {
namespace {

RestaurantError not_set_up() { return {ErrorCode::not_configured, kNoOutletMessage}; }

// A pricing member that is null or of another type counts as no pricing.
bool has_pricing(const pos::JsonValue& settings) {
  const pos::JsonValue* pricing = settings.find("pricing");
  return pricing != nullptr && pricing->is_object();
}

// A site precision of 0..9, else the money precision.
std::uint32_t site_precision(const std::optional<std::int64_t>& precision, std::uint32_t money_precision) {
  // The range is checked before the cast, as a negative value would become a huge unsigned one.
  // With a money precision of 2, a site value of 3 gives 3, while none, -1 or 10 gives 2.
  if (precision && *precision >= 0 && *precision < 10) return static_cast<std::uint32_t>(*precision);
  return money_precision;
}

// Everything of the environment but the job's user and time.
Result<OutletEnv> read_outlet_env(pos::Connection& db) {
  OutletEnv env;
  TRY_ASSIGN(auto profile, pos::Bootstrap::load_cached(db));
  if (!profile) return std::unexpected(not_set_up());
  env.profile = std::move(*profile);

  TRY_ASSIGN(auto device, pos::load_device_profile(db));
  // A device row alone does not count as set up; these four fields must be filled too. The
  // dereference of device_short below relies on this check.
  if (!device || !device->server_url || !device->device_short || !device->pos_profile || !device->offline_prefix) {
    return std::unexpected(not_set_up());
  }

  if (const pos::JsonValue* settings = env.profile.extension("restaurant")) env.settings = *settings;
  env.device_short = std::move(*device->device_short);
  // The prefix is made from the settings and the short name, so both must be in place before it.
  env.kot_prefix = kot_number_prefix(env.settings, env.device_short);

  TRY_ASSIGN(env.station_records, load_master_records(db, "kitchen_station"));
  for (const pos::JsonValue& record : env.station_records) {
    // A record that yields no route stays in station_records but is missing from stations, so the
    // two lists can differ in length and must not be paired by index.
    if (auto station = station_route_from_value(record)) env.stations.push_back(std::move(*station));
  }

  TRY_ASSIGN(KitchenPrinterSet kitchen_printers, station_kitchen_printer(db, env.settings));
  env.printers = std::move(kitchen_printers.printers);
  env.default_printer = std::move(kitchen_printers.default_printer);

  TRY_ASSIGN(const auto tables, load_master_records(db, "restaurant_table"));
  // Shared and const, so that copying the environment into and out of the kept entry copies a
  // pointer and not the table data.
  env.tables = std::make_shared<const OutletTables>(OutletTables{.names = table_names(tables),
                                                                 .seats = table_seats(tables),
                                                                 .labels = table_labels(tables),
                                                                 .first_labels = first_table_labels(tables)});
  TRY_ASSIGN(const auto drivers, load_master_records(db, "delivery_driver"));
  env.drivers = drivers_by_name(drivers);

  // Without pricing settings the providers are not read at all, and provider_enabled stays as
  // OutletEnv starts it.
  if (has_pricing(env.settings)) {
    TRY_ASSIGN(const auto providers, load_service_providers(db));
    env.provider_enabled = provider_enabled(providers);
  }

  // Clamped while still signed, so -1 becomes 0 and 9 becomes 6. Quantity and rate start from the
  // result, which therefore serves for all three when the profile has no site settings.
  env.money_precision =
      static_cast<std::uint32_t>(std::clamp<std::int64_t>(env.profile.profile.currency_precision, 0, 6));
  env.qty_precision = env.money_precision;
  env.rate_precision = env.money_precision;
  if (const auto& site = env.profile.settings) {
    env.qty_precision = site_precision(site->qty_precision, env.money_precision);
    env.rate_precision = site_precision(site->rate_precision, env.money_precision);
  }

  TRY_ASSIGN(env.cashier_names, cashier_names(db));
  env.void_approver_roles = void_approver_roles(env.settings);
  env.void_requires_manager_pin = json_flag(env.settings, "void_requires_manager_pin", true);
  env.qr_requires_confirmation = json_flag(env.settings, "qr_requires_confirmation", true);
  env.qr_paid_auto_send = json_flag(env.settings, "qr_paid_auto_send", true);
  env.multi_order_tables = json_flag(env.settings, "multi_order_tables", false);
  env.pos_profile = env.profile.profile.name;
  TRY_ASSIGN(env.item_groups, load_item_group_tree(db));
  env.device_id = std::move(device->device_id);
  return env;
}

// The environment a connection read last, under the version it was read at.
// The version is random per change of the source tables (and per open), so
// an entry never matches a state its reading transaction rolled back; kept
// per connection, the entries of two databases in one process (a hub and its
// terminal in a test) never push each other out.
struct CachedEnv {
  std::string version;
  OutletEnv env;
};

// Only the address is used, as the key of the kept entry. The cast in load_outlet_env requires
// that nothing but a CachedEnv is kept under it.
constexpr char kKeptEnv = 0;

}  // namespace

Result<OutletEnv> load_outlet_env(pos::Connection& db, std::optional<std::string> acting_user,
                                  const pos::Clock& clock) {
  TRY_ASSIGN(const std::optional<std::string> version, rest_meta_get(db, outbox::kOutletEnvVersionKey));
  OutletEnv env;
  const auto kept = std::static_pointer_cast<const CachedEnv>(pos::kept_for_connection(db, &kKeptEnv));
  // Without a stored version nothing is reused and nothing is kept, so the environment is read
  // afresh each time.
  if (version && kept && kept->version == *version) {
    env = kept->env;
  } else {
    TRY_ASSIGN(env, read_outlet_env(db));
    // Reached only after a full read, so a failed one leaves no entry. It must stay ahead of the
    // lines that set the time and user, or one job's user would be kept with the entry.
    if (version) pos::keep_for_connection(db, &kKeptEnv, std::make_shared<const CachedEnv>(CachedEnv{*version, env}));
  }
  env.now = clock.now();
  // Uses the time just stored instead of asking the clock again, so now and today cannot fall on
  // two sides of midnight.
  env.today = pos::site_date_text(env.profile, env.now);
  env.acting_user = std::move(acting_user);
  return env;
}

Result<std::optional<pos::JsonValue>> load_restaurant_extension(pos::Connection& db) {
  TRY_ASSIGN(const auto cached, from_core(pos::Bootstrap::load_cached(db)));
  // A missing profile is an empty result here, while load_outlet_env refuses it as not configured.
  if (!cached) return std::nullopt;
  const pos::JsonValue* restaurant = cached->extension("restaurant");
  if (restaurant == nullptr || !restaurant->is_object()) return std::nullopt;
  // Returned as a copy, because the pointer leads into the local profile, which ends with this
  // call.
  return *restaurant;
}

}  // namespace restaurant
