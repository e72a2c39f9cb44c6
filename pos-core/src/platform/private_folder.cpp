#include "pos-core/src/platform/private_folder.hpp"

namespace pos {

std::error_code make_private_folder(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  // Each missing parent is made private too: create_directories would leave
  // them as open as the umask allows.
  fs::path made;
  for (const fs::path& part : folder) {
    made /= part;
    if (fs::exists(made, error) || error) continue;
    if (fs::create_directory(made, error))
      fs::permissions(made, fs::perms::owner_all, fs::perm_options::replace, error);
    if (error) return error;
  }
  if (!fs::is_directory(folder, error) && !error) {
    return std::make_error_code(std::errc::not_a_directory);
  }
  if (!error) fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
  return error;
}

}  // namespace pos
