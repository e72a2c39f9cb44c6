/*
 * Keeps a terminal's revoked mark in step with its branch master: a removal sets it, a later
 * answer clears it. Both functions read the mark and write it within one database task, whose bool
 * says whether anything changed and the hub status needs a refresh. Callers get no error back.
 */
#include "pos-core/src/app/services/terminal_refusal.hpp"

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/repo/branch/hub_link.hpp"
#include "pos-core/src/repo/device.hpp"

namespace pos {

bool is_terminal_removal(const ErpError& error) {
  // A demand to exchange the key counts whatever its status; the 403 needs the exception type too.
  if (error.kind == ErpErrorKind::rekey_required) return true;
  return error.status == 403 && error.exception_type == "TerminalRemovedError";
}

void note_terminal_refusal(PosApp& app, const ErpError& error) {
  if (!is_terminal_removal(error)) return;
  const Instant now = app.clock().now();
  const auto marked = app.db_task([&](Connection& connection) -> Result<bool> {
    TRY_ASSIGN(const DeviceRole role, load_device_role(connection));
    TRY_ASSIGN(const bool revoked, terminal_revoked(connection));
    // A till that is not a terminal is never marked, and a repeated refusal keeps the time of the
    // first mark and causes no second refresh.
    if (role != DeviceRole::terminal || revoked) return false;
    TRY(mark_terminal_revoked(connection, now));
    return true;
  });
  if (!marked) {
    log_warn("the branch master's removal of this till was not recorded", {{"error", marked.error().message}});
  } else if (*marked) {
    // The hub status shows the removal.
    if (const auto& seam = app.config().extensions.device_reset) seam->refresh_hub_status(app);
  }
}

void note_terminal_answered(PosApp& app, RevokedBefore before) {
  // Spares a database task on answers to calls that began with the mark clear.
  if (before == RevokedBefore::clear) return;
  const auto cleared = app.db_task([](Connection& connection) -> Result<bool> {
    TRY_ASSIGN(const bool revoked, terminal_revoked(connection));
    if (!revoked) return false;
    TRY(clear_terminal_revoked(connection));
    return true;
  });
  if (!cleared) {
    log_warn("the branch master's answer did not clear this till's removal", {{"error", cleared.error().message}});
  } else if (*cleared) {
    if (const auto& seam = app.config().extensions.device_reset) seam->refresh_hub_status(app);
  }
}

}  // namespace pos
