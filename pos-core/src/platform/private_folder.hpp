#pragma once

// Folders that hold what only this user may read: backups and file-kept secrets.

#include <filesystem>
#include <system_error>

namespace pos {

// Creates the folder and any missing parents, then leaves it open to its
// owner alone (0700). The failure is returned for the caller to report in its
// own terms; an empty code is success.
std::error_code make_private_folder(const std::filesystem::path& folder);

}  // namespace pos
