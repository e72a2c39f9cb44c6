#pragma once

// A till set up for an outlet as load_outlet_env reads it: the cached outlet
// profile, the registered device, masters and cashiers, straight into their
// tables (the core refuses to cache some profiles tests need).

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/platform/clock.hpp"

namespace restaurant::testing {

// The time the test last set; read from any thread.
class FixedClock final : public pos::Clock {
 public:
  explicit FixedClock(pos::Instant now) : now_(now) {}
  pos::Instant now() const override { return now_.load(); }
  std::optional<pos::BootTime> boot_clock() const override { return std::nullopt; }
  void set(pos::Instant now) { now_.store(now); }

 private:
  std::atomic<pos::Instant> now_;
};

// The cached profile's text: the POS profile, its currency precision and more
// top-level members (such as "restaurant":{...}).
inline std::string outlet_profile_json(std::string_view pos_profile = "Main Street POS", std::int64_t precision = 3,
                                       std::string_view more = "") {
  return fmt::format(R"({{"device":{{"device_id":"DEV-0007"}},"profile":{{"name":"{}","company":"Tovira Foods",)"
                     R"("currency":"JOD","currency_precision":{}}},"company":{{"name":"Tovira Foods"}}{}{}}})",
                     pos_profile, precision, more.empty() ? "" : ",", more);
}

// The precision column follows the profile's, as the core's cache writes it.
inline void cache_outlet_profile(pos::Connection& db, const std::string& json) {
  db.execute(
      "INSERT INTO profile_cache (id, pos_profile, company, warehouse, price_list, currency, currency_precision, "
      "bootstrap_json, fetched_at, site_timezone) VALUES (1, 'Main Street POS', 'Tovira Foods', '', '', 'JOD', "
      "COALESCE(json_extract(?1, '$.profile.currency_precision'), 0), ?1, 'x', 'Asia/Tokyo') "
      "ON CONFLICT(id) DO UPDATE SET bootstrap_json = excluded.bootstrap_json, "
      "currency_precision = excluded.currency_precision",
      json);
}

// A device linked to its server: "standalone", "hub" or "terminal".
inline void register_device(pos::Connection& db, std::optional<std::string> offline_prefix = "T1-",
                            std::string_view device_short = "T1", std::string_view role = "standalone") {
  db.execute(
      "INSERT INTO device_profile (id, device_id, server_url, device_short, pos_profile, offline_prefix, role, "
      "created_at, updated_at) VALUES (1, 'dev-1', 'https://erp.example', ?1, 'Main', ?2, ?3, 'x', 'x') "
      "ON CONFLICT(id) DO UPDATE SET device_short = excluded.device_short, role = excluded.role",
      device_short, offline_prefix, role);
}

inline void put_master(pos::Connection& db, std::string_view entity, std::string_view name,
                       std::string_view record_json) {
  db.execute("INSERT INTO rest_master (entity, name, record_json, sort_order, updated_at) VALUES (?1, ?2, ?3, 0, 'x')",
             entity, name, record_json);
}

inline void add_cashier(pos::Connection& db, std::string_view user, std::string_view roles_json = "[]") {
  db.execute("INSERT INTO cashier (user, full_name, enabled, roles_json, updated_at) VALUES (?1, ?1, 1, ?2, 'x')", user,
             roles_json);
}

}  // namespace restaurant::testing
