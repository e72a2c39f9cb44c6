/*
 * Works out the shell's folders from the environment and the running executable's link, without
 * creating any. The log and data folders share one rule, the XDG variable first and HOME second,
 * and fail independently of one another. The resource folder found here is the kind of path
 * kds_pages_folder then looks into.
 */
#include "restaurant-pos/src/shell/folders.hpp"

#include <cstdlib>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "restaurant-pos/src/shell/app_info.hpp"

namespace tovira {

namespace {

std::optional<std::filesystem::path> absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path path(value);
  // A relative value would depend on the working directory, so it counts as unset.
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

// The XDG base folder named by `variable`, else `fallback` under the home folder.
std::expected<std::filesystem::path, std::string> base_folder(const char* variable, std::string_view fallback,
                                                              std::string_view what) {
  if (auto set = absolute_variable(variable)) return *set;
  const auto home = absolute_variable("HOME");
  if (!home) {
    return std::unexpected(fmt::format("no {} folder: neither {} nor HOME is set to an absolute path", what, variable));
  }
  return *home / fallback;
}

}  // namespace

ShellFolders shell_folders() {
  ShellFolders folders{
      .log = base_folder("XDG_STATE_HOME", ".local/state", "log"),
      .data = base_folder("XDG_DATA_HOME", ".local/share", "data"),
      .resources = std::nullopt,
  };
  // With XDG_STATE_HOME unset and HOME=/home/till, this is /home/till/.local/state, then the
  // identifier, then logs. An error is left as it stands.
  if (folders.log) *folders.log = *folders.log / kAppIdentifier / "logs";
  if (folders.data) *folders.data /= kAppIdentifier;
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error && executable.has_parent_path()) folders.resources = executable.parent_path();
  return folders;
}

std::optional<std::filesystem::path> kds_pages_folder(const std::filesystem::path& resources) {
  const std::filesystem::path folder = resources / "kds";
  std::error_code error;
  // The error_code overload answers false for a missing or unreadable path instead of throwing.
  if (!std::filesystem::is_regular_file(folder / "index.html", error)) return std::nullopt;
  return folder;
}

}  // namespace tovira
