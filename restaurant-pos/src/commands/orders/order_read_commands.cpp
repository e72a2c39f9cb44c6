#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/engine/state/order_record.hpp"
#include "restaurant-core/src/outlet_version.hpp"
#include "restaurant-core/src/service/live/order_owners_list.hpp"
#include "restaurant-core/src/service/order_jobs.hpp"
#include "restaurant-core/src/service/outlet_snapshot.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-pos/src/commands/handlers.hpp"

namespace tovira::commands {

// The order as this till holds it; reading never asks the outlet hub.
Answer get_order(const CommandInput& input) {
  const std::string local_id = input.text("localId");
  TRY_ASSIGN(const restaurant::OrderRecord order,
             restaurant::job_result(input.service().app().db_task(
                 [&](pos::Connection& db) { return restaurant::load_order_state_record(db, local_id); })));
  return order.serialize();
}

// The orders in the listing's order, each in its stored form; a terminal
// first keeps its hub's orders of the scope.
Answer list_orders(const CommandInput& input) {
  const std::string& scope = input.text("scope");
  input.service().refresh_scope_from_hub(scope);
  TRY_ASSIGN(const std::vector<restaurant::OrderRecord> orders, input.service().orders_for_scope(scope));
  std::string out = "[";
  for (const restaurant::OrderRecord& order : orders) {
    if (out.size() > 1) out += ',';
    out += order.serialize();
  }
  out += ']';
  return out;
}

// Whether this terminal is cut off from its hub, and the open orders another
// device holds; never asks the hub.
Answer order_owners(const CommandInput& input) {
  TRY_ASSIGN(const restaurant::OrderOwners owners, restaurant::order_owners(input.service()));
  return record_answer(owners.to_json());
}

// The outlet's master data as the pages load it.
Answer outlet_snapshot(const CommandInput& input) { return restaurant::outlet_snapshot_text(input.service()); }

Answer outlet_version(const CommandInput& input) {
  TRY_ASSIGN(const std::string version, restaurant::job_result(input.service().app().db_task(
                                            [](pos::Connection& db) { return restaurant::outlet_data_version(db); })));
  return value_answer(pos::JsonValue(version));
}

}  // namespace tovira::commands
