#pragma once

// Folders that hold what only this user may read: the data and log folders,
// backups and file-kept secrets.

#include <filesystem>
#include <system_error>

namespace pos {

// Creates the folder and any missing parents, each open to its owner alone
// (0700), and leaves the folder itself so too. The failure is returned for the caller to report in its
// own terms; an empty code is success.
std::error_code make_private_folder(const std::filesystem::path& folder);

}  // namespace pos
