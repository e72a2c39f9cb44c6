#pragma once

// The outlet hub's restaurant commands as they arrive off the hub channel:
// who may send which command, the one table of commands, and the hub's error
// reply for a restaurant failure. The bodies run in the restaurant service,
// reached through `HubCommandBodies`.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/hub/push/extension_channel.hpp"
#include "pos-core/src/hub/server/error.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/setup/device_type.hpp"

namespace restaurant {

enum class HubCommand {
  outlet_snapshot,
  outlet_version,
  hub_status,
  device_report,
  list_orders,
  get_order,
  get_orders,
  order_update,
  order_event,
  order_fire,
  table_letter,
  get_bill,
  get_holds,
  bill_reserve,
  bill_release,
  hold_override,
  approve,
  print_bill,
  print_kots,
  kot_queue,
  reprint_slip,
  printer_settings,
  qr_list,
  qr_approve,
  qr_reject,
  qr_done,
  credit_invoice_outstanding,
  expense_photo,
};

struct HubCommandEntry {
  std::string_view name;
  HubCommand command;
  bool till_only;  // a screen is refused before any argument is read
};

// The command of that exact name; none for a name no command has.
std::optional<HubCommandEntry> find_hub_command(std::string_view name);

// Whether a paired device of this confirmed type (none: unconfirmed) may send
// the command name, known or not.
bool device_may_command(std::optional<DeviceType> type, std::string_view command);

// Whether a confirmed device of this type may send this change of a document.
bool device_may_send(DeviceType type, std::string_view aggregate_type, std::string_view operation);

// Who sent a command, as the hub's registry names it.
struct HubCommandSender {
  std::optional<std::string> device_id;  // set for a paired device, none for a screen
  std::optional<std::string> confirmed_type;
  std::optional<DeviceType> device_type;  // from the confirmed type
  pos::JsonValue screen_settings;         // a screen's settings
};

struct HubCommandCall {
  pos::HubCtx& ctx;
  HubCommandEntry entry;
  const pos::JsonValue& arguments;
  HubCommandSender sender;
};

// The restaurant service's side of the commands; the outlet hub's handler
// holds it from start-up on.
class HubCommandBodies {
 public:
  virtual ~HubCommandBodies() = default;
  // Whether the restaurant service is there to run commands.
  virtual bool ready() const = 0;
  // One command the access rule let through.
  virtual pos::HubResult<pos::JsonValue> run(const HubCommandCall& call) const = 0;
};

// The hub's reply for a restaurant failure, with the same message; a busy
// database is the hub's busy reply.
pos::HubError hub_error_of(const RestaurantError& error);

// A conflict: "ValidationError", code "conflict", 409.
pos::HubError hub_conflict_error(std::string message);

// "The restaurant is starting", 503 and retryable.
pos::HubError restaurant_starting_error();

}  // namespace restaurant
