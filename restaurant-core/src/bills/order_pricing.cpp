/*
 * Works out menu prices for order events and hands the events back without submitting them. One
 * path walks a payload that already exists and writes a rate on the items being added; the other
 * loads a stored order and builds a new update event holding its channel change and price changes.
 * Both take their prices from resolve_menu_price with a context built once per call, so the lines
 * of one event are priced from the same settings. In the payload path, JSON of an unexpected shape
 * is passed over, not refused; a failed read ends either path with its error.
 */
#include "restaurant-core/src/bills/order_pricing.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/masters.hpp"

namespace restaurant {
namespace {

using pos::JsonValue;

std::optional<std::string> member_text(const JsonValue& object, std::string_view key) {
  return json_text(object.find(key));
}

// The view borrows the caller's string, so the optional passed in must outlive every use of the
// result; a temporary would leave it dangling.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

// The channel is read once from the payload, because a create carries it beside the items; without
// an order type the items are priced as dine_in. Rates are written in place through the references
// the loop hands out.
Result<void> price_create(const MenuPrices& context, JsonValue& payload) {
  if (!payload.is_object()) return {};
  const std::string order_type = member_text(payload, "order_type").value_or("dine_in");
  const std::optional<std::string> provider = member_text(payload, "source_platform");
  for (auto& [key, value] : payload.members()) {
    if (key != "items" || !value.is_array()) continue;
    for (JsonValue& item : value.items()) TRY(price_item_json(context, item, order_type, view_of(provider)));
  }
  return {};
}

// Starts from the stored order's channel and lets each header op change it for the ops that
// follow. With a stored dine_in order and the ops add, header to takeaway, add, the first line
// gets the dine_in price and the second the takeaway price, so the ops must be walked in array
// order.
Result<void> price_update(const MenuPrices& context, pos::Connection& db, JsonValue& payload) {
  if (!payload.is_object()) return {};
  const auto local_id = member_text(payload, "local_id");
  if (!local_id) return {};
  TRY_ASSIGN(const auto stored, load_order_row(db, *local_id));
  if (!stored) return {};
  std::string order_type = stored->state.order_type;
  std::optional<std::string> provider = stored->state.source_platform;
  for (auto& [key, value] : payload.members()) {
    if (key != "ops" || !value.is_array()) continue;
    for (JsonValue& op : value.items()) {
      if (!op.is_object()) continue;
      const JsonValue* kind = op.find("op");
      if (kind == nullptr || !kind->is_string()) continue;
      if (kind->as_string() == "header") {
        if (auto changed = member_text(op, "order_type")) order_type = std::move(*changed);
        // A source_platform that is present replaces the provider even when json_text yields none,
        // which clears it; an absent key keeps the provider in force.
        if (const JsonValue* platform = op.find("source_platform")) provider = json_text(platform);
      } else if (kind->as_string() == "add") {
        for (auto& [op_key, line] : op.members()) {
          if (op_key == "line") TRY(price_item_json(context, line, order_type, view_of(provider)));
        }
      }
    }
  }
  return {};
}

// The stored bill is read only when the order itself shows no payment.
Result<bool> has_money_against(pos::Connection& db, const OrderState& state) {
  // Any one sign of payment is enough, down to a single paid share on one line. These tests use
  // state already loaded, so a positive answer saves the read of the bill.
  if (state.invoiced || state.invoiced_total > pos::Decimal{} || state.prepaid || !state.settled_invoices.empty() ||
      std::ranges::any_of(state.lines, [](const Line& line) { return !line.paid_shares.empty(); })) {
    return true;
  }
  TRY_ASSIGN(const auto bill, load_order_bill(db, state.local_id));
  return bill && bill->has_paid_part();
}

// One role shared between the approver and void_approver_roles is enough. A name missing from
// cashier_names gets the same refusal as a name without the role, and an empty role list refuses
// everyone.
Result<void> check_billed_approver(const OutletEnv& env, const std::optional<std::string>& approver) {
  if (!approver) {
    return std::unexpected(RestaurantError(
        ErrorCode::permission, "The bill is printed: a manager's PIN is needed to change the order's prices"));
  }
  const auto roles = env.cashier_names.find(*approver);
  const bool allowed =
      roles != env.cashier_names.end() && std::ranges::any_of(env.void_approver_roles, [&](const std::string& role) {
        return std::ranges::find(roles->second, role) != roles->second.end();
      });
  if (allowed) return {};
  return std::unexpected(
      RestaurantError(ErrorCode::permission, fmt::format("{} may not approve price changes (needs the {} role)",
                                                         *approver, fmt::join(env.void_approver_roles, " or "))));
}

}  // namespace

Result<void> price_item_json(const MenuPrices& context, JsonValue& item, std::string_view order_type,
                             std::optional<std::string_view> provider) {
  if (!item.is_object()) return {};
  const auto item_code = member_text(item, "item_code");
  if (!item_code) return {};
  const auto uom = member_text(item, "uom");
  // When no price is found, the item keeps whatever rate it arrived with.
  TRY_ASSIGN(const auto price, resolve_menu_price(context, *item_code, view_of(uom), order_type, provider));
  if (price) item.set("rate", price->to_fixed_string(context.precision));
  return {};
}

Result<JsonValue> price_order_event_lines(pos::Connection& db, const OutletEnv& env, std::string_view operation,
                                          JsonValue payload) {
  // The context is built before the operation is looked at, so a failure here is returned for any
  // operation.
  TRY_ASSIGN(const MenuPrices context, build_menu_prices(db, env, env.settings, env.today));
  if (!context.pricing) return payload;
  if (operation == "create") {
    TRY(price_create(context, payload));
  } else if (operation == "update") {
    TRY(price_update(context, db, payload));
  }
  return payload;
}

// The checks run in a fixed order: existence, status, payments, approver, order type, provider.
// The first that fails decides the message, and no op is built for a line until all have passed.
Result<std::optional<JsonValue>> reprice_order(pos::Connection& db, const OutletEnv& env,
                                               const RepriceRequest& request) {
  TRY_ASSIGN(const auto stored, load_order_row(db, request.local_id));
  if (!stored) {
    return std::unexpected(RestaurantError(ErrorCode::not_found, fmt::format("Order {} not found", request.local_id)));
  }
  const OrderState& order = stored->state;
  if (order.status == "draft" || order.status == "void" || order.status == "paid" || order.status == "closed") {
    return std::unexpected(RestaurantError::conflict(
        fmt::format("order {} is {}; its prices cannot change", request.local_id, order.status)));
  }
  // Comes before the approver check, so an approval cannot open an order that already has a
  // payment.
  TRY_ASSIGN(const bool paid, has_money_against(db, order));
  if (paid) {
    return std::unexpected(RestaurantError::conflict(
        "This order already has a payment. Changing its prices would change what the guests paid; refund and "
        "re-ring instead"));
  }
  if (order.status == "billed") TRY(check_billed_approver(env, request.approver));

  const std::string order_type = request.order_type.value_or(order.order_type);
  // Also tests the stored type when the request names none, so an order whose own type is not a
  // priced one is refused here.
  if (!is_priced_order_type(order_type)) return std::unexpected(order_type_refusal());
  std::optional<std::string> provider;
  switch (request.provider.kind) {
    case ProviderChoice::Kind::keep: provider = order.source_platform; break;
    case ProviderChoice::Kind::remove: break;
    case ProviderChoice::Kind::name: provider = request.provider.name; break;
  }

  TRY_ASSIGN(const MenuPrices context, build_menu_prices(db, env, env.settings, env.today));
  JsonValue header = JsonValue::object();
  header.set("op", "header");
  if (order_type != order.order_type) header.set("order_type", order_type);
  // Only a changed provider is checked. An order may keep a provider that has since been disabled,
  // while moving to a disabled or unknown one is refused; without pricing settings the name is
  // taken as given.
  if (provider != order.source_platform) {
    if (provider && context.pricing) {
      const ServiceProvider* known = provider_by_name(context.providers, *provider);
      if (known == nullptr || !known->enabled) {
        return std::unexpected(
            RestaurantError(ErrorCode::validation, fmt::format("unknown service provider {}", *provider)));
      }
    }
    header.set("source_platform", pos::json_or_null(provider));
  }

  JsonValue ops = JsonValue::array();
  // The header holds its "op" member from the start, so more than one member means the channel
  // really changes. It goes in ahead of the price ops.
  if (header.members().size() > 1) ops.push_back(std::move(header));
  for (const Line& line : order.lines) {
    if (line.status == "cancelled") continue;
    // Uses the requested channel, not the stored one. A line the new channel has no price for
    // keeps its rate, as does one whose price is already equal, so neither adds an op.
    TRY_ASSIGN(const auto price,
               resolve_menu_price(context, line.item_code, view_of(line.uom), order_type, view_of(provider)));
    if (!price || *price == line.rate) continue;
    JsonValue op = JsonValue::object();
    if (request.approver) op.set("approved_by", *request.approver);
    op.set("line_id", line.line_id);
    op.set("op", "price");
    op.set("rate", price->to_fixed_string(context.precision));
    ops.push_back(std::move(op));
  }
  if (ops.items().empty()) return std::nullopt;
  JsonValue event = JsonValue::object();
  event.set("local_id", request.local_id);
  event.set("ops", std::move(ops));
  return event;
}

}  // namespace restaurant
