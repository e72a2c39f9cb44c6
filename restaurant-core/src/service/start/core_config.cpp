/*
 * Assembles the configuration the core is opened with, and answers the core's questions about
 * paired devices and refused returns. The services given at start-up are copied, their profile and
 * extensions are replaced by the restaurant's, and a few services are filled in where none was
 * given. The access and return rules are registered as extension objects and decide from their
 * arguments alone. One clock and one shared state run through the handlers, so these see the same
 * time and the same pending changes.
 */
#include "restaurant-core/src/service/start/core_config.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <iterator>
#include <span>
#include <string_view>

#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/hub/client/discovery.hpp"
#include "pos-core/src/hub/client/master_finder.hpp"
#include "pos-core/src/hub/client/status.hpp"
#include "pos-core/src/json/lenient.hpp"
#include "pos-core/src/payment_terminal/profile_view.hpp"
#include "pos-core/src/service/house_account.hpp"
#include "pos-core/src/sync/sync_retry.hpp"
#include "restaurant-core/src/day/day_open_event.hpp"
#include "restaurant-core/src/day/restaurant_expense_host.hpp"
#include "restaurant-core/src/engine/pulled_orders.hpp"
#include "restaurant-core/src/gateway/hub_extension.hpp"
#include "restaurant-core/src/gateway/order_document.hpp"
#include "restaurant-core/src/migrations.hpp"
#include "restaurant-core/src/outlet_edit.hpp"
#include "restaurant-core/src/qr/qr_push.hpp"
#include "restaurant-core/src/qr/qr_store.hpp"
#include "restaurant-core/src/records/setup/device_type.hpp"
#include "restaurant-core/src/service/setup/till_reset.hpp"

namespace restaurant {

namespace {

using namespace std::chrono_literals;

// TerminalAccess::device_types() returns a span over this array, so it has to outlive every
// caller; a local array would leave the span dangling.
constexpr std::array<std::string_view, 3> kDeviceTypes = {"restaurant_pos", "waiter", "kds"};

// Methods that may_call() answers for restaurant_pos alone, before its general rule is reached.
constexpr std::array<std::string_view, 4> kHouseAccountMethods = {"credit.get_status", "credit.get_invoice_outstanding",
                                                                  "credit.get_open_invoices", "hub.credit_unsynced"};

bool listed(std::span<const std::string_view> names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

// A number through its literal, a text trimmed; nothing else is a decimal.
std::optional<pos::Decimal> decimal_of(const pos::JsonValue* value) {
  if (value == nullptr) return std::nullopt;
  // Blank text counts as no value and never reaches the parser. A missing field, another JSON type
  // and unreadable text give the same empty result, so callers need one check for all of them.
  if (value->is_string() && pos::is_blank(value->as_string())) return std::nullopt;
  if (!value->is_number() && !value->is_string()) return std::nullopt;
  auto read = pos::json_to_decimal(*value);
  if (!read) return std::nullopt;
  return *read;
}

// Accepts true or a non-zero integer: 1 counts as a return, while 0, a missing field and the text
// "1" do not.
bool is_return(const pos::JsonValue* value) {
  if (value == nullptr) return false;
  if (value->is_bool()) return value->as_bool();
  return value->is_integer() && value->as_int64() != 0;
}

}  // namespace

// open_restaurant_core() joins database_file_name to the data folder, so another name here makes
// the next start open a different database. product_device_type has to be one of kDeviceTypes for
// the rules below to recognise it.
pos::ApplicationProfile restaurant_profile() {
  return {
      .primary_method_prefix = "tovira_pos_api.api.",
      .extra_method_prefixes = {std::string(kRestaurantMethodPrefix)},
      .app_identifier = "com.tovira.restaurant",
      .database_file_name = "tovira-restaurant.db",
      .mdns_service_type = "_tovira-restaurant._tcp.local.",
      .update_check_method = "tovira_restaurant.api.update.check",
      .update_download_method = "tovira_restaurant.api.update.download",
      .product_device_type = "restaurant_pos",
  };
}

std::span<const std::string_view> TerminalAccess::device_types() const { return kDeviceTypes; }

// A type that cannot be parsed may call nothing here. A waiter asking for "credit.get_status" is
// refused at the House Account check, its "sync.push_batch" passes the last line, and a
// restaurant_pos passes both.
bool TerminalAccess::may_call(std::string_view device_type, std::string_view method) const {
  const auto type = parse_device_type(device_type);
  if (!type) return false;
  if (listed(kHouseAccountMethods, method)) return type == DeviceType::restaurant_pos;
  return type == DeviceType::restaurant_pos || method == "sync.push_batch";
}

bool TerminalAccess::may_send(std::string_view device_type, std::string_view aggregate_type,
                              std::string_view operation) const {
  const auto type = parse_device_type(device_type);
  return type && device_may_send(*type, aggregate_type, operation);
}

// An empty result lets the confirmation go on; a text is the refusal. A device that reports no
// platform is not refused. For a restaurant_pos, " Android " is trimmed, matches whatever its
// letter case and is refused, while "windows" goes through.
std::optional<std::string> TerminalAccess::confirm_refusal(std::string_view device_type,
                                                           std::optional<std::string_view> /*claimed_type*/,
                                                           std::optional<std::string_view> platform) const {
  if (!platform || parse_device_type(device_type) != DeviceType::restaurant_pos) return std::nullopt;
  const std::string_view reported = pos::trim(*platform);
  if (!pos::equals_ignoring_ascii_case(reported, "android") && !pos::equals_ignoring_ascii_case(reported, "ios"))
    return std::nullopt;
  return "A phone or tablet cannot be confirmed as a restaurant till: confirm it as a waiter phone";
}

bool RefusedReturnRule::settles(const pos::RefusedReturn& refusal) const {
  if (refusal.doctype != "Sales Invoice") return false;
  // The cancelled bill shows either in its own error code or, under the broader
  // return_not_allowed, only in the message text. Without the text check, returns refused for
  // other reasons would count as settled.
  const bool cancelled = refusal.error_code == "return_already_cancelled" ||
                         (refusal.error_code == "return_not_allowed" &&
                          refusal.error_message.find("is already cancelled") != std::string_view::npos);
  if (!cancelled || !is_return(refusal.payload.find("is_return"))) return false;
  const auto offset = decimal_of(refusal.payload.find("credit_offset"));
  // A missing, unreadable, zero or negative offset means no House Account amount was credited
  // back, so the refusal stands.
  if (!offset || *offset <= pos::Decimal()) return false;
  const pos::JsonValue* payments = refusal.payload.find("payments");
  // Without a payment list no money was handed back, so the offset alone decides.
  if (payments == nullptr || !payments->is_array()) return true;
  // Each row must hold a readable zero; an empty list passes. With credit_offset 250, a payment of
  // 0 settles the refusal, while a payment of 50 or a row without an amount does not.
  return std::ranges::all_of(payments->items(), [](const pos::JsonValue& payment) {
    const auto amount = decimal_of(payment.find("amount"));
    return amount && amount->is_zero();
  });
}

// Braced initialisers run left to right, so shared is copied for the order handler before it is
// moved into the QR handler. Moving the QR entry above the order entry would hand the order
// handler a null state.
std::vector<std::shared_ptr<const pos::OutboxPushHandler>> restaurant_document_kinds(
    std::shared_ptr<RestaurantSharedState> shared, std::shared_ptr<const pos::Clock> clock) {
  const auto steps = std::make_shared<const OutletEditApplySteps>();
  return {
      std::make_shared<OrderPushHandler>(shared),
      std::make_shared<OutletEditPushHandler>("Tovira Table", steps, clock),
      std::make_shared<OutletEditPushHandler>("Tovira Menu Item", steps, clock),
      std::make_shared<OutletEditPushHandler>("Tovira Service Provider", steps, clock),
      std::make_shared<QrRequestPushHandler>(std::move(shared)),
      std::make_shared<DayOpenPushHandler>(),
  };
}

pos::CoreConfig restaurant_core_config(const AppConfig& config) {
  pos::Extensions extensions;
  // The back office's retry requests come first, then the outlet's masters,
  // then the orders.
  extensions.pull_entities.push_back(std::make_shared<pos::SyncRetryPullHandler>());
  if (config.master_pull)
    std::ranges::move(master_pull_handlers(config.master_pull), std::back_inserter(extensions.pull_entities));
  extensions.pull_entities.push_back(std::make_shared<PulledOrdersHandler>(config.shared));
  extensions.pull_entities.push_back(
      std::make_shared<PulledQrRequestsHandler>(config.shared, std::make_shared<const QrRecordStore>()));
  // The same clock goes to the outlet edit handlers and, further down, into the core, so the
  // fallback is one object for both and a clock given by the caller governs both.
  const std::shared_ptr<const pos::Clock> clock =
      config.services.clock ? config.services.clock : std::make_shared<pos::SystemClock>();
  extensions.document_kinds = restaurant_document_kinds(config.shared, clock);
  extensions.expense_host = std::make_shared<RestaurantExpenseHost>();
  extensions.module_migrations = {restaurant_module()};
  extensions.hub_extensions = {std::make_shared<RestaurantHubExtension>(config.master_pull)};
  extensions.invoice_extenders = {config.settle_hook};
  extensions.invoice_relays = {std::make_shared<SettleRelayHook>(config.shared)};
  extensions.terminal_access = std::make_shared<TerminalAccess>();
  extensions.return_rules = std::make_shared<RefusedReturnRule>();
  extensions.device_pin_cap = pos::DevicePinCap{.window = 900s, .max_wrong_pins = 20};
  extensions.branch_duration = 60s;
  if (config.kds_folder) extensions.static_paths.push_back({"/kds/", *config.kds_folder});
  // The reset stands on the core's own cashier session; a till opened with
  // another session cannot be reset.
  if (auto session = std::dynamic_pointer_cast<pos::Session>(config.services.session)) {
    // Left out as well when no session was given, since casting a null pointer yields null.
    extensions.device_reset = std::make_shared<TillReset>(std::move(session));
  }

  // The copy comes first because the profile and extensions assigned next would otherwise be
  // overwritten by the ones in config.services.
  pos::CoreConfig core = config.services;
  core.profile = restaurant_profile();
  core.extensions = std::move(extensions);
  core.clock = clock;
  if (!core.house_account) core.house_account = std::make_shared<pos::HouseAccount>();
  core.bootstrap_viewer = pos::profile_viewer();
  if (!core.hub_status) core.hub_status = std::make_shared<pos::StoredHubStatus>();
  // Needs the restaurant profile already in place: the browser searches for the service type taken
  // from it.
  if (!core.branch_master_finder) {
    core.branch_master_finder =
        std::make_shared<pos::MdnsMasterFinder>(std::make_shared<pos::HubBrowser>(core.profile.mdns_service_type));
  }
  core.payment_terminal = pos::payment_terminal_settings(config.payment_terminal_hosts);
  // New PIN hashes are always hardened here, at a cost measured on this till.
  if (core.pin_hardening.mode == pos::PinHardening::Mode::off) {
    core.pin_hardening = pos::PinHardening{.mode = pos::PinHardening::Mode::calibrated};
  }
  return core;
}

}  // namespace restaurant
