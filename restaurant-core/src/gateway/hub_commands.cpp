/*
 * Decides which hub commands a caller may send and passes the permitted ones to the command
 * bodies. handle_command first takes the current bodies, then checks a paired device against the
 * lists for its confirmed type, then looks the name up, and last refuses callers without a device
 * where the entry demands one. The bodies are installed separately through set_bodies and shared
 * under a mutex, so commands can arrive before the restaurant is ready. Restaurant errors are
 * turned into the hub's form by hub_error_of.
 */
#include "restaurant-core/src/gateway/hub_commands.hpp"

#include <algorithm>
#include <array>
#include <span>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/hub/server/channel.hpp"
#include "restaurant-core/src/engine/order_write.hpp"
#include "restaurant-core/src/gateway/hub_extension.hpp"

namespace restaurant {

namespace {

using C = HubCommand;

// The flag at the end of each row is till_only. It asks for a paired device of some kind, not for
// a till: a waiter phone may send "get_bill", marked true, because the kWaiter list allows it.
// Keep the names unique, as the lookup takes the first match, and the array size equal to the
// rows, as spare entries would have an empty name.
constexpr std::array<HubCommandEntry, 28> kCommands = {{
    {"outlet_snapshot", C::outlet_snapshot, false},
    {"outlet_version", C::outlet_version, false},
    {"hub_status", C::hub_status, false},
    {"device_report", C::device_report, false},
    {"list_orders", C::list_orders, false},
    {"get_order", C::get_order, false},
    {"get_orders", C::get_orders, false},
    {"order_update", C::order_update, false},
    {"order_event", C::order_event, true},
    {"order_fire", C::order_fire, true},
    {"table_letter", C::table_letter, true},
    {"get_bill", C::get_bill, true},
    {"get_holds", C::get_holds, true},
    {"bill_reserve", C::bill_reserve, true},
    {"bill_release", C::bill_release, true},
    {"hold_override", C::hold_override, true},
    {"approve", C::approve, true},
    {"print_bill", C::print_bill, true},
    {"print_kots", C::print_kots, true},
    {"kot_queue", C::kot_queue, true},
    {"reprint_slip", C::reprint_slip, true},
    {"printer_settings", C::printer_settings, true},
    {"qr_list", C::qr_list, true},
    {"qr_approve", C::qr_approve, true},
    {"qr_reject", C::qr_reject, true},
    {"qr_done", C::qr_done, true},
    {"credit_invoice_outstanding", C::credit_invoice_outstanding, true},
    {"expense_photo", C::expense_photo, true},
}};

// Names a till alone may send, whether or not this hub has a command of
// that name.
constexpr std::array<std::string_view, 15> kTillOnly = {
    "credit_customers",       "bill_credit_customer",   "credit_account",
    "receive_credit_payment", "credit_receipts",        "approve_credit",
    "print_credit_receipt",   "credit_bills",           "cancel_credit_bill",
    "quote_credit_cancel",    "print_credit_cancel",    "create_credit_customer",
    "credit_candidates",      "enable_credit_customer", "credit_invoice_outstanding",
};

// Being listed here is what permits a command, so a new command stays closed to kitchen displays
// until it is added.
constexpr std::array<std::string_view, 8> kKitchenDisplay = {
    "device_report", "outlet_snapshot", "outlet_version", "hub_status",
    "list_orders",   "get_order",       "get_orders",     "order_update",
};

// Also used for a device whose confirmed type is not one this hub recognises. Compared with the
// kitchen display's list it has "printer_settings" in place of "order_update", so such a device
// cannot change an order by command.
constexpr std::array<std::string_view, 8> kUnconfirmed = {
    "device_report", "outlet_snapshot", "outlet_version", "hub_status",
    "list_orders",   "get_order",       "get_orders",     "printer_settings",
};

// A waiter phone opens orders at tables: a create that meets another
// order's letter asks the hub for the next one ("table_letter").
constexpr std::array<std::string_view, 19> kWaiter = {
    "device_report", "outlet_snapshot", "outlet_version",   "hub_status",  "list_orders", "get_order",    "get_orders",
    "get_bill",      "get_holds",       "printer_settings", "order_event", "order_fire",  "table_letter", "print_bill",
    "print_kots",    "qr_list",         "qr_approve",       "qr_reject",   "qr_done",
};

// What a waiter phone may send as its own changes of an order.
constexpr std::array<std::string_view, 5> kWaiterOrderOperations = {"create", "update", "fire", "transfer", "close"};

bool listed(std::span<const std::string_view> names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

// The refusal of a paired device's command by its type.
pos::HubError device_refusal(const std::optional<std::string>& confirmed_type, std::optional<DeviceType> type,
                             std::string_view command) {
  // Tested on the confirmed text, not on the parsed type, because an unrecognised type also leaves
  // the parsed one empty. Such a device passes this test and gets the last refusal below.
  if (!confirmed_type) {
    return pos::hub_unavailable_error(
        "A manager has not confirmed this device on the branch master yet; it can only set itself up until then");
  }
  if (type == DeviceType::kds) {
    return pos::hub_permission_error(fmt::format("A kitchen display cannot do this on the outlet hub ({})", command));
  }
  if (type == DeviceType::waiter) {
    return pos::hub_permission_error(fmt::format("A waiter phone cannot do this on the outlet hub ({})", command));
  }
  // A till is allowed every command, so what arrives here is a device with a confirmed type that
  // parse_device_type did not recognise.
  return pos::hub_permission_error(
      fmt::format("A manager has not confirmed this device on the outlet hub yet ({}): confirm it under Settings > "
                  "Devices on the hub till",
                  command));
}

}  // namespace

std::optional<HubCommandEntry> find_hub_command(std::string_view name) {
  const auto found = std::ranges::find(kCommands, name, &HubCommandEntry::name);
  if (found == kCommands.end()) return std::nullopt;
  return *found;
}

bool device_may_command(std::optional<DeviceType> type, std::string_view command) {
  // Comes before the per-type lists so that these names are refused to all but tills, even if one
  // is added to another list by mistake. An empty type compares unequal to restaurant_pos and is
  // refused too.
  if (listed(kTillOnly, command)) return type == DeviceType::restaurant_pos;
  if (!type) return listed(kUnconfirmed, command);
  switch (*type) {
    case DeviceType::restaurant_pos: return true;
    case DeviceType::waiter: return listed(kWaiter, command);
    case DeviceType::kds: return listed(kKitchenDisplay, command);
  }
  return false;
}

// Judges a change by its record type and operation, where device_may_command judges a command by
// name. For an order, a waiter phone may send "fire" but a kitchen display may not; on other
// record types both are refused.
bool device_may_send(DeviceType type, std::string_view aggregate_type, std::string_view operation) {
  switch (type) {
    case DeviceType::restaurant_pos: return true;
    case DeviceType::waiter: return aggregate_type == kOrderDocType && listed(kWaiterOrderOperations, operation);
    case DeviceType::kds: return aggregate_type == kOrderDocType && operation == "update";
  }
  return false;
}

pos::HubError hub_conflict_error(std::string message) {
  return pos::HubError{
      .message = std::move(message), .kind = "ValidationError", .code = "conflict", .status = 409, .retryable = false};
}

pos::HubError restaurant_starting_error() { return pos::hub_unavailable_error("The restaurant is starting"); }

pos::HubError hub_error_of(const RestaurantError& error) {
  switch (error.code) {
    case ErrorCode::conflict: return hub_conflict_error(error.message);
    case ErrorCode::not_found: return pos::hub_not_found_error(error.message);
    case ErrorCode::offline:
    case ErrorCode::server:
    case ErrorCode::needs_connection: return pos::hub_unavailable_error(error.message);
    case ErrorCode::auth:
      return pos::HubError{
          .message = error.message, .kind = "AuthenticationError", .code = "auth", .status = 401, .retryable = false};
    case ErrorCode::permission:
    case ErrorCode::approval_required: return pos::hub_permission_error(error.message);
    case ErrorCode::internal:
      // The busy test works on core errors, so the error is converted back first: internal becomes
      // the database kind with its message intact. A busy database is then answered as busy rather
      // than as an internal fault.
      if (pos::is_database_busy(core_error_from_restaurant(error))) return pos::hub_busy_error();
      return pos::hub_internal_error(error.message);
    case ErrorCode::pairing_code: return pos::hub_pairing_code_error(error.message);
    // Takes the remaining codes, among them not_configured, locked and cash_not_allowed. Because
    // of this default, a new ErrorCode lands here without a compiler warning.
    default: return pos::hub_validation_error(error.message);
  }
}

// Can be called while commands run: each holds its own reference to the set it started with. The
// old set may be destroyed here under the lock, so its destructor must not call back into this
// extension.
void RestaurantHubExtension::set_bodies(std::shared_ptr<const HubCommandBodies> bodies) const {
  const std::lock_guard lock(bodies_mutex_);
  bodies_ = std::move(bodies);
}

std::expected<pos::JsonValue, pos::HubError> RestaurantHubExtension::handle_command(
    pos::HubCtx& ctx, std::string_view command, const pos::JsonValue& arguments) const {
  // Copied under the lock and used outside it, so a long command does not block set_bodies or
  // other commands, and the set stays alive until the command returns.
  std::shared_ptr<const HubCommandBodies> bodies;
  {
    const std::lock_guard lock(bodies_mutex_);
    bodies = bodies_;
  }
  // Precedes the permission checks, so during start-up even a forbidden or unknown command gets
  // this answer.
  if (!bodies || !bodies->ready()) return std::unexpected(restaurant_starting_error());

  HubCommandSender sender;
  if (const pos::HubTerminalCaller* device = ctx.caller().terminal()) {
    sender.device_id = device->device_id;
    sender.confirmed_type = device->confirmed_type;
    if (device->confirmed_type) sender.device_type = parse_device_type(*device->confirmed_type);
    // Runs before the name is looked up: a waiter phone sending an unknown name is told it lacks
    // permission, while a till sending the same name learns that the command is unknown.
    if (!device_may_command(sender.device_type, command)) {
      pos::log_warn("hub command refused to a paired device",
                    {{"by", device->device_id},
                     {"access", device->confirmed_type.value_or("unconfirmed")},
                     {"command", command}});
      return std::unexpected(device_refusal(sender.confirmed_type, sender.device_type, command));
    }
  } else {
    sender.screen_settings = ctx.caller().client()->scope;
  }

  const std::optional<HubCommandEntry> entry = find_hub_command(command);
  if (!entry) return std::unexpected(pos::hub_not_found_error(fmt::format("Unknown command {}", command)));
  // An empty device id means the caller came in as a client rather than a paired device. Paired
  // devices have already passed their own list above.
  if (entry->till_only && !sender.device_id) {
    return std::unexpected(pos::hub_permission_error("Only a paired till may do this"));
  }
  return bodies->run(HubCommandCall{.ctx = ctx, .entry = *entry, .arguments = arguments, .sender = std::move(sender)});
}

}  // namespace restaurant
