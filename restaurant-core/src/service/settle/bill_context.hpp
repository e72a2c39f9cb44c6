#pragma once

// What the bill computation of one order reads, and the bill-part holds of a
// list of orders for the outlet hub's answer to a till. Both are database
// jobs on the caller's connection that open no transaction of their own.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/platform/clock.hpp"
#include "pos-core/src/records/bootstrap/taxes.hpp"
#include "restaurant-core/src/bills/bill_lines.hpp"
#include "restaurant-core/src/engine/state/order_state.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/engine/state/outlet_env.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/bills/bill_request.hpp"

namespace restaurant {

// A bill-holds answer covers at most this many orders; later ids are ignored.
inline constexpr std::size_t kMaxBillHoldOrders = 200;

struct BillContext {
  StoredOrder order;
  OutletEnv env;
  std::vector<BillLine> lines;  // the order's lines that go on a bill, in line order
  bool lines_all_read = true;   // no catalogue read for the lines failed
  std::optional<StoredBill> stored_bill;
  // The stored request once a part is paid (the parts must stay as paid),
  // else the caller's.
  BillRequest request;
  // Every tax template row of the outlet, by its account head, in the order
  // the templates list them.
  std::map<std::string, std::vector<pos::BootstrapTemplateTax>> tax_rows_by_head;
  // The heads the service-charge template adds to the default template's.
  std::set<std::string> service_charge_heads;
  // The template marked default; none when no template is.
  std::optional<std::string> tax_template;
};

// Not set up: not_configured "Set up this till with an outlet first"; no such
// order: not_found "Order {} not found".
Result<BillContext> load_bill_context(pos::Connection& db, std::string_view order_local_id, const BillRequest& request,
                                      const pos::Clock& clock);

// The current holds of each order as {local id: [hold objects]}, for the
// first kMaxBillHoldOrders ids; an empty object for no ids. Expired holds are
// removed on the way, as every read of the holds does.
Result<pos::JsonValue> load_bill_holds(pos::Connection& db, std::span<const std::string> order_local_ids,
                                       pos::Instant now);

}  // namespace restaurant
