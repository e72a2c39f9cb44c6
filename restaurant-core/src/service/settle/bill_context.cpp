/*
 * Gathers in one pass what computing an order's bill needs: outlet settings, the order, its stored
 * bill, the billable lines and the tax heads. load_bill_context reads these in turn and returns
 * the first error that stops it. The helpers above it choose the request that applies and sort the
 * tax rows. load_bill_holds stands apart and turns the holds of several orders into one JSON
 * object.
 */
#include "restaurant-core/src/service/settle/bill_context.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/try.hpp"
#include "restaurant-core/src/engine/holds.hpp"
#include "restaurant-core/src/gateway/outlet_env_load.hpp"
#include "restaurant-core/src/masters.hpp"

namespace restaurant {
namespace {

using pos::BootstrapTaxTemplate;
using pos::JsonValue;

// A request stored with a paid part keeps the bill split as it was paid; one
// that no longer reads is passed over.
BillRequest request_in_force(const std::optional<StoredBill>& stored, const BillRequest& asked) {
  if (!stored || !stored->has_paid_part()) return asked;
  auto kept = read_bill_request(stored->request);
  if (!kept) return asked;
  return std::move(*kept);
}

std::optional<std::string> service_charge_template(const JsonValue& settings) {
  const JsonValue* service_charge = settings.is_object() ? settings.find("service_charge") : nullptr;
  if (service_charge == nullptr || !service_charge->is_object()) return std::nullopt;
  return json_text(service_charge->find("taxes_and_charges"));
}

// With several templates marked default the first one counts. The pointer leads into the caller's
// vector, so it must not outlive it.
const BootstrapTaxTemplate* default_template(const std::vector<BootstrapTaxTemplate>& templates) {
  const auto found = std::ranges::find_if(templates, &BootstrapTaxTemplate::is_default);
  return found == templates.end() ? nullptr : &*found;
}

// A head is a service charge's when the service-charge template books to it
// and the default template does not: the rest of that template is the tax
// the bill carries anyway.
void collect_tax_heads(const std::vector<BootstrapTaxTemplate>& templates, const JsonValue& settings,
                       BillContext& context) {
  const BootstrapTaxTemplate* fallback = default_template(templates);
  // Filled before the main loop because the service-charge template may be listed ahead of the
  // default one.
  std::set<std::string> default_heads;
  if (fallback != nullptr) {
    for (const auto& row : fallback->taxes) default_heads.insert(row.account_head);
  }
  const auto service_template = service_charge_template(settings);
  for (const BootstrapTaxTemplate& tax_template : templates) {
    const bool service = service_template && tax_template.name == *service_template;
    for (const auto& row : tax_template.taxes) {
      context.tax_rows_by_head[row.account_head].push_back(row);
      // If the default template books to "VAT" and the service-charge template to "VAT" and
      // "Service", only "Service" is added. Without a default template, all heads of the
      // service-charge template are.
      if (service && !default_heads.contains(row.account_head)) context.service_charge_heads.insert(row.account_head);
    }
  }
  if (fallback != nullptr) context.tax_template = fallback->name;
}

}  // namespace

Result<BillContext> load_bill_context(pos::Connection& db, std::string_view order_local_id, const BillRequest& request,
                                      const pos::Clock& clock) {
  TRY_ASSIGN(OutletEnv env, load_outlet_env(db, std::nullopt, clock));
  TRY_ASSIGN(auto order, load_order_row(db, order_local_id));
  if (!order) {
    return std::unexpected(RestaurantError(ErrorCode::not_found, fmt::format("Order {} not found", order_local_id)));
  }
  TRY_ASSIGN(auto stored_bill, load_order_bill(db, order_local_id));

  BillContext context;
  context.order = std::move(*order);
  context.stored_bill = std::move(stored_bill);
  // Reads the stored bill from the context, since the local one has been moved from by now.
  context.request = request_in_force(context.stored_bill, request);
  BillLines lines = bill_lines(context.order.state.lines, db);
  context.lines = std::move(lines.lines);
  context.lines_all_read = lines.all_read;
  collect_tax_heads(env.profile.profile.tax_templates, env.settings, context);
  // Moved last: the tax heads above are still read from env's profile and settings.
  context.env = std::move(env);
  return context;
}

Result<JsonValue> load_bill_holds(pos::Connection& db, std::span<const std::string> order_local_ids, pos::Instant now) {
  JsonValue answer = JsonValue::object();
  // first() must not be asked for more ids than the span has, hence the min: 250 ids give 200, 3
  // give 3.
  for (const std::string& local_id : order_local_ids.first(std::min(order_local_ids.size(), kMaxBillHoldOrders))) {
    TRY_ASSIGN(const std::vector<Hold> holds, list_bill_holds(db, local_id, now));
    JsonValue list = JsonValue::array();
    for (const Hold& hold : holds) list.push_back(hold_to_value(hold));
    // An order without holds still gets its key, with an empty array.
    answer.set(local_id, std::move(list));
  }
  return answer;
}

}  // namespace restaurant
