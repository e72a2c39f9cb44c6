/*
 * Fetches a terminal's bootstrap over the hub's own link, checks it, takes the payment terminals'
 * tokens out and stores the result for that device. The same cleaned document is stored and
 * returned, so the terminal gets what the hub keeps.
 */
#include "pos-core/src/sync/hub_bootstrap.hpp"

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/erp/device_methods.hpp"
#include "pos-core/src/records/bootstrap/terminal_tokens.hpp"
#include "pos-core/src/repo/branch/branch_terminal_bootstrap.hpp"
#include "pos-core/src/repo/profile.hpp"

namespace pos {

ErpResult<JsonValue> hub_fetch_bootstrap(PosApp& hub, std::string_view device_id) {
  const std::optional<ErpClient> link = hub.erp_link();
  if (!link) return std::unexpected(ErpError::offline("not connected"));
  TRY_ASSIGN(Bootstrap bootstrap, get_bootstrap(*link, device_id));
  // Set before the checks below: an answer shows the server is reachable even if the profile in it
  // is then rejected.
  hub.set_server_online(true);
  if (auto checked = check_pos_profile(bootstrap); !checked) {
    return std::unexpected(ErpError::decode(checked.error().message));
  }
  // Guards against keeping one device's profile under another's id.
  if (bootstrap.device.device_id != device_id) {
    return std::unexpected(ErpError::decode(
        fmt::format("tovira erp answered with the bootstrap of device {}", bootstrap.device.device_id)));
  }

  JsonValue cleaned = bootstrap.document.value();
  const std::vector<TerminalToken> taken = take_terminal_tokens(bootstrap.payment_terminals, cleaned);
  TerminalNames stored;
  for (const TerminalToken& terminal : taken) {
    // Only terminals that came with a token are marked as stored; the others must not look as if
    // they had one.
    if (terminal.token) stored.insert(terminal.name);
  }
  mark_terminal_tokens_stored(bootstrap.payment_terminals, cleaned, stored);

  const Instant now = hub.clock().now();
  const auto kept = hub.db_task(
      [&](Connection& connection) { return store_terminal_bootstrap(connection, device_id, cleaned, now); });
  if (!kept) return std::unexpected(ErpError::decode(kept.error().message));
  return cleaned;
}

}  // namespace pos
