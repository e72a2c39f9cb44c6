/*
 * Runs both ends of the link between an outlet's hub and its terminals. On the hub's side,
 * commands show, enable and disable the hub and issue codes for pairing or repairing a device. On
 * the joining side, commands pair with a hub, repair the link, or undo it. The first group answers
 * with the hub view or a code, the second with the setup status, so the page learns the new state
 * from the answer itself.
 */
#include <cstdint>
#include <optional>

#include "pos-core/src/base/try.hpp"
#include "restaurant-core/src/service/admin/hub_setup.hpp"
#include "restaurant-core/src/service/admin/settings_access.hpp"
#include "restaurant-pos/src/commands/handlers.hpp"

namespace tovira::commands {

Answer outlet_hub(const CommandInput& input) {
  // Comes before the view is loaded, so a caller who is not a settings manager gets the error and
  // no hub data.
  TRY(restaurant::require_settings_manager(input.service()));
  TRY_ASSIGN(const restaurant::OutletHubView view, restaurant::outlet_hub_view(input.service()));
  return record_answer(restaurant::outlet_hub_json(view));
}

Answer hub_enable(const CommandInput& input) {
  // Left empty when the page sends no port, which keeps "not given" apart from a given 0.
  std::optional<std::uint16_t> port;
  if (input.has("port")) {
    const std::int64_t given = input.whole("port");
    // Past 16 bits a number is no port: refused as every port out of range is.
    if (given < 0 || given > 65535) {
      return std::unexpected(
          restaurant::RestaurantError(restaurant::ErrorCode::validation, "Choose a port between 1024 and 65535"));
    }
    // The check above makes this cast lossless: without it 70000 would wrap to 4464 and -1 to
    // 65535. Numbers from 0 to 1023 do reach this line and are passed to hub_enable.
    port = static_cast<std::uint16_t>(given);
  }
  TRY_ASSIGN(const restaurant::OutletHubView view, restaurant::hub_enable(input.service(), port));
  return record_answer(restaurant::outlet_hub_json(view));
}

Answer hub_disable(const CommandInput& input) {
  // Must run before the view is read, so that the answer shows the hub after the change; if it
  // fails, no view is read.
  TRY(restaurant::hub_disable(input.service()));
  TRY_ASSIGN(const restaurant::OutletHubView view, restaurant::outlet_hub_view(input.service()));
  return record_answer(restaurant::outlet_hub_json(view));
}

Answer device_pairing_code(const CommandInput& input) {
  TRY_ASSIGN(const restaurant::PairingCodeView code, restaurant::device_pairing_code(input.service()));
  return record_answer(restaurant::pairing_code_json(code));
}

Answer device_repair_code(const CommandInput& input) {
  TRY_ASSIGN(const restaurant::PairingCodeView code,
             restaurant::device_repair_code(input.service(), input.text("terminalId")));
  return record_answer(restaurant::pairing_code_json(code));
}

Answer pair_with_hub(const CommandInput& input) {
  TRY_ASSIGN(const restaurant::SetupStatusView status,
             restaurant::pair_with_hub(input.service(), input.text("address"), input.text("code"),
                                       input.text("fingerprint"), input.text("deviceName")));
  return status.to_json();
}

// Needs only a new code: unlike pair_with_hub it takes no address, fingerprint or device name.
Answer repair_hub_link(const CommandInput& input) {
  TRY_ASSIGN(const restaurant::SetupStatusView status,
             restaurant::repair_hub_link(input.service(), input.text("code")));
  return status.to_json();
}

Answer unpair_from_hub(const CommandInput& input) {
  TRY_ASSIGN(const restaurant::SetupStatusView status, restaurant::unpair_from_hub(input.service()));
  return status.to_json();
}

Answer reset_to_pair(const CommandInput& input) {
  TRY_ASSIGN(const restaurant::SetupStatusView status, restaurant::reset_to_pair(input.service()));
  return status.to_json();
}

}  // namespace tovira::commands
