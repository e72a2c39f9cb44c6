#pragma once

// Two devices on one order through the branch master H: T1 a till and T2 a
// waiter phone, each a till process started without its window on folders
// of its own, both paired with H and hearing its changes; and what tests of
// such an outlet ask of an order's copies.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "pos-core/src/hub/server/tls.hpp"
#include "pos-core/src/platform/secret_store.hpp"
#include "pos-core/tests/support/profile_text.hpp"
#include "restaurant-pos/tests/support/rig_outlet.hpp"

namespace tovira::testing {

constexpr std::string_view kTeaSql =
    "INSERT INTO uom (name, must_be_whole_number, updated_at) VALUES ('Nos', 0, 'x');"
    "INSERT INTO item (item_code, item_name, stock_uom, is_stock_item, item_tax_template, updated_at) "
    "VALUES ('TEA', 'Tea', 'Nos', 0, NULL, 'x');"
    "INSERT INTO item_price (name, item_code, uom, price_list_rate_minor, disabled, updated_at) "
    "VALUES ('P-TEA', 'TEA', NULL, 1000, 0, 'x');";

// H enabled with the tea and `more_sql`, its manager signed in; `settings`
// are more of the outlet's restaurant settings, e.g.
// `,"multi_order_tables":true`.
inline void set_up_live_hub(RigOutlet& outlet, HeadlessTill& hub, std::string_view settings = "",
                            std::string_view more_sql = "") {
  outlet.office.set_bootstrap(
      pos::testing::profile_text(fmt::format(R"("restaurant":{{"enabled":true,"schema_version":14{}}})", settings)));
  enable_rig_hub(hub, outlet);
  write_while_stopped(hub, std::string(kTeaSql) + std::string(more_sql));
  sign_in_rig_manager(hub);
}

// `till` paired with the hub as `name` of `type` (at `at` when the hub is
// reached through something in front of it), with the tea and `more_sql`,
// its manager signed in.
inline void join_live_hub(HeadlessTill& hub, HeadlessTill& till, std::string_view name, std::string_view type,
                          std::string_view more_sql = "", std::string_view at = {}) {
  pair_and_confirm_on(hub, till, name, type, at);
  write_while_stopped(till, manager_row_sql({}) + std::string(kTeaSql) + std::string(more_sql));
  sign_in_rig_manager(till);
}

// H, T1 paired as a till and T2 as the waiter phone "Waiter 1", as
// `set_up_live_hub` and `join_live_hub` make them; T1 started with `t1`'s
// changes to its settings.
struct LiveTills {
  explicit LiveTills(RigOutlet& outlet, std::string_view settings = "", std::string_view more_sql = "",
                     const std::function<void(HeadlessTill::Settings&)>& t1_settings = {})
      : hub(outlet.till("hub")), t1(settings_of(outlet, "t1", t1_settings)), t2(outlet.till("t2")) {
    set_up_live_hub(outlet, hub, settings, more_sql);
    join_live_hub(hub, t1, "Till 1", "restaurant_pos", more_sql);
    join_live_hub(hub, t2, "Waiter 1", "waiter", more_sql);
  }
  HeadlessTill hub;
  HeadlessTill t1;
  HeadlessTill t2;

 private:
  static HeadlessTill::Settings settings_of(RigOutlet& outlet, std::string_view name,
                                            const std::function<void(HeadlessTill::Settings&)>& change) {
    HeadlessTill::Settings settings = outlet.till(name);
    if (change) change(settings);
    return settings;
  }
};

// What a terminal logs when a change does not reach the hub, and when it
// goes on working alone.
constexpr std::string_view kHubNotReached = "outlet hub not reached (The branch master is not reachable)";
constexpr std::string_view kHubDown = "outlet hub down: working on this till";

// The hub's own certificate and key, as its listener shows them: what a
// relay between a terminal and the hub needs for the terminal's pin to hold.
inline pos::GeneratedHubCertificate rig_hub_certificate(const HeadlessTill& hub) {
  pos::FileSecretStore store(hub.credentials());
  auto key = pos::load_hub_tls_key(store);
  if (!key) throw std::runtime_error("the hub keeps no key: " + key.error().message);
  return {.cert_pem = hub.query("SELECT cert_pem FROM hub_config WHERE id = 1"),
          .key_pem = std::move(*key),
          .fingerprint = hub.query("SELECT fingerprint FROM hub_config WHERE id = 1")};
}

inline std::string tea(std::string_view line_id) {
  return fmt::format(R"({{"line_id":"{}","item_code":"TEA","qty":"1","rate":"10.00"}})", line_id);
}

// Opens `local_id` with one tea as line `line_id`; `order_fields` say what
// kind of order it is.
inline Outcome create_with_tea(HeadlessTill& till, std::string_view local_id, std::string_view line_id,
                               std::string_view order_fields = R"("order_type":"takeaway")") {
  return till.call("order_create", fmt::format(R"({{"payload":{{"local_id":"{}",{},"items":[{}]}}}})", local_id,
                                               order_fields, tea(line_id)));
}

inline Outcome add_tea(HeadlessTill& till, std::string_view local_id, std::string_view line_id,
                       std::chrono::seconds limit = HeadlessTill::kCallLimit) {
  return till.call(
      "order_update",
      fmt::format(R"({{"payload":{{"local_id":"{}","ops":[{{"op":"add","line":{}}}]}}}})", local_id, tea(line_id)),
      limit);
}

inline std::string order_state(const HeadlessTill& till, std::string_view local_id) {
  return till.query(fmt::format("SELECT state_json FROM rest_order WHERE local_id = '{}'", local_id));
}

// The order's lines as the till holds them: id and status, in order.
inline std::string order_lines(const HeadlessTill& till, std::string_view local_id) {
  return till.query(fmt::format(
      "SELECT GROUP_CONCAT(json_extract(line.value, '$.line_id') || ':' || json_extract(line.value, '$.status')) "
      "FROM rest_order, json_each(rest_order.state_json, '$.lines') AS line WHERE local_id = '{}'",
      local_id));
}

// Where two copies of an order first differ, with a little of each.
inline std::string first_difference(const std::string& one, const std::string& other) {
  const auto at = static_cast<std::size_t>(std::ranges::mismatch(one, other).in1 - one.begin());
  return fmt::format("at {}: {} | {}", at, one.substr(at > 40 ? at - 40 : 0, 120),
                     other.substr(at > 40 ? at - 40 : 0, 120));
}

// How often `needle` stands in `text`.
inline std::size_t count_of(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// How often the till's log has said `line`.
inline std::size_t logged(const HeadlessTill& till, std::string_view line) { return count_of(till.log_text(), line); }

}  // namespace tovira::testing
