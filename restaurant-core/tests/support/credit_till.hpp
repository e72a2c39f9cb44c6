#pragma once

// A till on disk for House Account work: the core's own cashier session with
// a manager who may approve House Accounts ("maha", PIN 1234) and a cashier
// who may not ("sami", PIN 1234, signed in), a registered device and an
// outlet profile of the test's choosing, customers put straight into their
// table.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/text.hpp"
#include "restaurant-core/tests/support/staff_session_on_disk.hpp"

namespace restaurant::testing {

// The House Account on with every feature it has, for prefix 966.
inline constexpr std::string_view kAllCreditFeatures =
    R"("restaurant_credit":true,"till_new_customer":true,"credit_terms":true)";
inline constexpr std::string_view kAllCreditSwitches = R"("enabled":true,"new_customer_facility":true)";

// The outlet's profile: precision 2, walk-in customer "Walk-in", the company's
// calling code (none: no member), and the members of its "features" and
// "credit" objects.
inline std::string credit_profile_json(std::string_view features, std::string_view credit,
                                       std::optional<std::string_view> calling_code = "+966") {
  return fmt::format(
      R"({{"device":{{"device_id":"DEV-0007"}},"profile":{{"name":"Main Street POS","company":"Tovira Foods",)"
      R"("currency":"SAR","currency_precision":2,"customer":"Walk-in"}},"company":{{"name":"Tovira Foods"{}}},)"
      R"("features":{{{}}},"credit":{{{}}}}})",
      calling_code ? fmt::format(R"(,"phone_country_code":"{}")", *calling_code) : "", features, credit);
}

struct SeededCustomer {
  std::string local_id;
  std::optional<std::string> erp_name;
  std::string name;
  std::optional<std::string> mobile_no = std::nullopt;
  std::optional<bool> credit_enabled = std::nullopt;
  bool disabled = false;
  std::optional<std::string> tax_id = std::nullopt;
};

class CreditTill {
 public:
  explicit CreditTill(SetupLinks links = {}) : disk(std::move(links)) {
    disk.add_cashier("maha", "Maha Haddad", true, R"(["Tovira POS Manager"])");
    disk.add_cashier("sami", "Sami Nasser", true, R"(["Cashier"])");
    disk.on_database([](pos::Connection& db) {
      register_device(db);
      // The core made its device row when it opened; the registration fills it.
      db.execute(
          "UPDATE device_profile SET server_url = 'https://erp.example', pos_profile = 'Main Street POS', "
          "offline_prefix = 'T1-', device_short = 'T1' WHERE id = 1");
    });
    use_profile(kAllCreditFeatures, kAllCreditSwitches);
    sign_in("sami");
  }

  void use_profile(std::string_view features, std::string_view credit,
                   std::optional<std::string_view> calling_code = "+966") {
    disk.on_database(
        [&](pos::Connection& db) { cache_outlet_profile(db, credit_profile_json(features, credit, calling_code)); });
  }

  void sign_in(std::string_view user) {
    const auto signed_in = service().unlock(user, "1234");
    if (!signed_in) throw std::runtime_error(signed_in.error().message);
  }

  void add(const SeededCustomer& c) {
    disk.on_database([&](pos::Connection& db) {
      db.execute(
          "INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, mobile_no, tax_id, disabled, "
          "credit_enabled, sync_state, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 't0', 't0')",
          c.local_id, c.erp_name, c.name, pos::lower_case(c.name), c.mobile_no, c.tax_id, c.disabled, c.credit_enabled,
          c.erp_name ? "synced" : "queued");
    });
  }

  template <class T>
  T scalar(std::string_view sql) {
    T value{};
    disk.on_database([&](pos::Connection& db) { value = std::get<0>(db.query<T>(sql).at(0)); });
    return value;
  }

  std::string database_file() {
    return scalar<std::string>("SELECT file FROM pragma_database_list WHERE name = 'main'");
  }

  RestaurantService& service() { return *disk.service; }
  pos::PosApp& app() { return *disk.app; }

  StaffSessionOnDisk disk;
};

}  // namespace restaurant::testing
