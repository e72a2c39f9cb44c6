#pragma once

// The outlet as one restaurant operation sees it: the cached outlet profile,
// this device, the restaurant settings with their defaults applied and the
// small master lists the rules look things up in. Built afresh per operation.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "restaurant-core/src/kitchen/kitchen_printer.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/records/printing/station_route.hpp"

namespace restaurant {

inline constexpr std::string_view kDefaultVoidApproverRole = "Restaurant Manager";

// The outlet's tables as the rules look them up. The environments read from
// one state of the masters share one reading: a large floor's lists copied
// into each operation's environment cost more than the order write itself.
struct OutletTables {
  std::set<std::string> names;
  std::map<std::string, std::int64_t> seats;
  std::map<std::string, std::string> labels;
  // The label kitchen tickets print: the first record's, as stored.
  std::map<std::string, std::optional<std::string>> first_labels;
};

// No tables, one reading shared by every environment made without any.
inline const std::shared_ptr<const OutletTables>& no_outlet_tables() {
  static const auto none = std::make_shared<const OutletTables>();
  return none;
}

struct OutletEnv {
  pos::Bootstrap profile;
  std::string device_id;
  std::string device_short;
  std::string pos_profile;
  // The profile's "restaurant" extension object; null without one.
  pos::JsonValue settings;
  // Prefix of printed kitchen ticket numbers: "kot_number_prefix", else the
  // device short code and "-".
  std::string kot_prefix;
  std::vector<StationRoute> stations;
  std::vector<pos::JsonValue> station_records;
  // The outlet's kitchen printers and its default kitchen printer; none of
  // either from an older back office.
  std::vector<KitchenPrinter> printers;
  std::optional<std::string> default_printer;
  std::shared_ptr<const OutletTables> tables = no_outlet_tables();
  std::map<std::string, pos::JsonValue> drivers;
  // Present only when the settings hold a "pricing" object.
  std::optional<std::map<std::string, bool>> provider_enabled;
  std::string today;  // the outlet's date, "YYYY-MM-DD"
  pos::Instant now;
  std::uint32_t money_precision = 2;  // 0..6
  std::uint32_t rate_precision = 2;   // below 10
  std::uint32_t qty_precision = 2;    // below 10
  // Enabled cashiers: user to the names of their roles.
  std::map<std::string, std::vector<std::string>> cashier_names;
  std::vector<std::string> void_approver_roles;
  bool void_requires_manager_pin = true;
  bool qr_requires_confirmation = true;
  bool qr_paid_auto_send = true;
  bool multi_order_tables = false;
  std::vector<ItemGroup> item_groups;
  std::optional<std::string> acting_user;
};

// A settings switch: a boolean as it is, an integer on when not 0; a fraction
// or exponent is off; any other kind, or no such key, gives the default.
bool json_flag(const pos::JsonValue& settings, std::string_view key, bool default_value);

// The prefix of a device's printed kitchen ticket numbers: the trimmed
// "kot_number_prefix" when it is a non-blank text, else the device short code
// and "-". Every device of an outlet that sets one prints the same prefix.
std::string kot_number_prefix(const pos::JsonValue& settings, std::string_view device_short);

// The trimmed, non-blank texts of "void_approver_roles"; "Restaurant Manager"
// alone when that leaves none.
std::vector<std::string> void_approver_roles(const pos::JsonValue& settings);

}  // namespace restaurant
