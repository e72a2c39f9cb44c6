#pragma once

// Turning a till back into an unconfigured one, its documents kept: the checks
// that hold a reset or an unpairing back, and the job that backs the database
// up and clears the setup in one transaction. PosApp::reset_device and
// PosApp::clear_setup are defined beside them.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/app/seams/reset_seam.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/platform/clock.hpp"

namespace pos {

// What the credential store still holds for the cleared setup.
struct ClearedSetup {
  std::optional<std::string> server_url;    // as it stood before
  std::vector<std::string> terminal_names;  // the cached profile's, trimmed, none empty

  bool operator==(const ClearedSetup&) const = default;
};

// A validation error while a shift is open or documents still wait to go
// out; blocked ones hold back an unpairing, not a reset.
Result<void> check_setup_clearable(Connection& connection, bool unpairing);

// The checks, a backup into `backups_dir`, then the core's setup and the
// product's (`seam`) cleared and audited in one transaction. A failure
// changes nothing, though a backup may stay.
Result<ClearedSetup> clear_setup_job(Connection& connection, const std::filesystem::path& backups_dir,
                                     const Clock& clock, bool unpairing, ResetSeam& seam);

}  // namespace pos
