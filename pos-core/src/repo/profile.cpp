#include "pos-core/src/repo/profile.hpp"

#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/time_zone.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/connection_memo.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/records/bootstrap/terminal_tokens.hpp"

namespace pos {

namespace {

using Text = std::optional<std::string>;

std::unexpected<CoreError> refuse(std::string message) {
  return std::unexpected(CoreError::validation(std::move(message)));
}

// The cached profile as a connection last read it from its text and zone
// column: a till reads the same profile for nearly every command between
// downloads, and comparing the text costs far less than reading it again.
// Used only for exactly the text and zone it came from, so it is never stale,
// whichever connection or process wrote them; kept per connection, the
// profiles of two databases in one process (a hub and its terminal in a
// test) never push each other out.
struct ReadProfile {
  std::string text;
  Text zone;
  std::shared_ptr<const Bootstrap> bootstrap;
};

constexpr char kReadProfile = 0;

// The profile `text` holds with the site zone `zone` (the cached row's, else
// the device's) in effect when it is a known one.
Result<std::shared_ptr<const Bootstrap>> read_cached(const Connection& connection, std::string_view text,
                                                     const Text& zone) {
  const auto kept = std::static_pointer_cast<const ReadProfile>(kept_for_connection(connection, &kReadProfile));
  if (kept && kept->text == text && kept->zone == zone) return kept->bootstrap;
  auto bootstrap = read_bootstrap_text(text);
  if (!bootstrap) {
    return std::unexpected(
        CoreError::database(fmt::format("cached POS Profile is unreadable: {}", bootstrap.error().text())));
  }
  if (Text site = known_zone(zone)) bootstrap->site_timezone = std::move(site);
  auto read = std::make_shared<const Bootstrap>(std::move(*bootstrap));
  keep_for_connection(connection, &kReadProfile,
                      std::make_shared<const ReadProfile>(ReadProfile{std::string(text), zone, read}));
  return read;
}

// The cached profile; null when nothing is cached.
Result<std::shared_ptr<const Bootstrap>> shared_cached(Connection& connection) {
  return sqlite_guarded([&]() -> Result<std::shared_ptr<const Bootstrap>> {
    auto statement = connection.prepare(
        "SELECT p.bootstrap_json, COALESCE(p.site_timezone, (SELECT site_timezone FROM device_profile WHERE id = 1)) "
        "FROM profile_cache p WHERE p.id = 1");
    if (!statement.step()) return nullptr;
    const Row row = statement.row();
    // The document is read where SQLite holds it: the kept profile compares
    // with it without a copy.
    const Text zone = row.get<Text>(1);
    return read_cached(connection, row.get<std::string_view>(0), zone);
  });
}

}  // namespace

Result<void> check_pos_profile(const Bootstrap& bootstrap) {
  const BootstrapProfile& profile = bootstrap.profile;
  if (trim(profile.name).empty() || trim(profile.company).empty()) {
    return refuse("POS Profile is missing its name or company");
  }
  if (trim(profile.currency).empty()) return refuse("POS Profile has no currency");
  TRY(writable_currency_precision(profile.currency_precision));
  if (profile.smallest_currency_fraction_value.is_negative()) return refuse("Invalid smallest currency fraction");
  for (const BootstrapTax& tax : bootstrap.taxes) {
    if (tax.charge_type != "On Net Total") {
      return refuse(fmt::format(R"(Tax row "{}" uses "{}"; only "On Net Total" is supported offline)", tax.description,
                                tax.charge_type));
    }
  }
  if (bootstrap.payment_methods.empty()) return refuse("POS Profile has no payment methods");
  return {};
}

Result<void> save_profile_cache(Connection& connection, const Bootstrap& bootstrap, const JsonValue& document,
                                Instant now) {
  TRY(check_pos_profile(bootstrap));
  if (!document.is_object()) return refuse("The downloaded POS Profile document is missing");
  return sqlite_guarded([&]() -> Result<void> {
    Text zone = known_zone(bootstrap.site_timezone);
    if (!zone) {
      if (bootstrap.site_timezone) {
        log_warn("bootstrap site_timezone is not a known time zone", {{"zone", *bootstrap.site_timezone}});
      }
      // Each read on its own, so that a cache without a device row keeps its zone.
      const auto [reported, previous] = *connection.query_row<Text, Text>(
          "SELECT (SELECT site_timezone FROM device_profile WHERE id = 1), "
          "(SELECT site_timezone FROM profile_cache WHERE id = 1)");
      zone = known_zone(reported);
      if (!zone) zone = known_zone(previous);
    }
    const BootstrapProfile& profile = bootstrap.profile;
    connection.execute(
        "INSERT INTO profile_cache (id, pos_profile, company, warehouse, price_list, currency, currency_precision, "
        "bootstrap_json, server_time, fetched_at, site_timezone) VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
        "ON CONFLICT(id) DO UPDATE SET pos_profile = excluded.pos_profile, company = excluded.company, "
        "warehouse = excluded.warehouse, price_list = excluded.price_list, currency = excluded.currency, "
        "currency_precision = excluded.currency_precision, bootstrap_json = excluded.bootstrap_json, "
        "server_time = excluded.server_time, fetched_at = excluded.fetched_at, "
        "site_timezone = excluded.site_timezone",
        profile.name, profile.company, profile.warehouse, profile.selling_price_list, profile.currency,
        profile.currency_precision, write_json(without_security_tokens(document)), bootstrap.server_time,
        format_utc_millis(now), zone);
    return {};
  });
}

Result<void> save_profile_cache_job(Database& database, const Bootstrap& bootstrap, const JsonValue& document,
                                    Instant now) {
  return database.run([&](Connection& connection) { return save_profile_cache(connection, bootstrap, document, now); });
}

Result<std::optional<Bootstrap>> Bootstrap::load_cached(Connection& connection) {
  TRY_ASSIGN(const auto shared, shared_cached(connection));
  if (!shared) return std::nullopt;
  return *shared;
}

Result<std::shared_ptr<const Bootstrap>> load_required_profile(Connection& connection) {
  TRY_ASSIGN(auto shared, shared_cached(connection));
  if (!shared) return std::unexpected(CoreError::not_configured("POS Profile has not been downloaded yet"));
  return shared;
}

Result<Bootstrap> Bootstrap::load_required(Connection& connection) {
  TRY_ASSIGN(const auto shared, load_required_profile(connection));
  return *shared;
}

Result<std::optional<std::string>> cached_profile_json(Connection& connection) {
  return sqlite_guarded([&]() -> Text {
    const auto row = connection.query_row<std::string>("SELECT bootstrap_json FROM profile_cache WHERE id = 1");
    if (!row) return std::nullopt;
    return std::get<0>(*row);
  });
}

Result<std::optional<std::string>> load_bootstrap_json_job(Database& database) {
  return database.run([](Connection& connection) { return cached_profile_json(connection); });
}

Result<void> refresh_site_timezone(Connection& connection, std::optional<std::string_view> reported, Instant now) {
  const Text zone = known_zone(reported);
  if (!zone) {
    if (reported) log_warn("server site_timezone is not a known time zone", {{"zone", *reported}});
    return {};
  }
  return sqlite_guarded([&]() -> Result<void> {
    connection.execute("UPDATE device_profile SET site_timezone = ?1, updated_at = ?2 WHERE id = 1", *zone,
                       format_utc_millis(now));
    const auto own = connection.query_row<Text>(
        "SELECT CAST(json_extract(bootstrap_json, '$.site_timezone') AS TEXT) FROM profile_cache WHERE id = 1");
    // The cached document's own zone goes before the reported one.
    if (own && !known_zone(std::get<0>(*own))) {
      connection.execute("UPDATE profile_cache SET site_timezone = ?1 WHERE id = 1", *zone);
    }
    return {};
  });
}

Result<std::optional<std::uint32_t>> cached_currency_precision(Connection& connection) {
  return sqlite_guarded([&]() -> std::optional<std::uint32_t> {
    const auto row = connection.query_row<std::int64_t>("SELECT currency_precision FROM profile_cache WHERE id = 1");
    if (!row) return std::nullopt;
    return held_currency_precision(std::get<0>(*row));
  });
}

Result<void> clear_profile_cache(Connection& connection) {
  return sqlite_guarded([&]() -> Result<void> {
    connection.execute("DELETE FROM profile_cache");
    return {};
  });
}

}  // namespace pos
