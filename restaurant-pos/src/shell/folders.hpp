#pragma once

// The folders the shell works in, found from the environment the way desktop
// applications on Linux find theirs. Nothing is created here: the logging
// start makes the log folder and the core's open the data folder.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace tovira {

struct ShellFolders {
  // $XDG_STATE_HOME/com.tovira.restaurant/logs; the error says why there is none.
  std::expected<std::filesystem::path, std::string> log;
  // $XDG_DATA_HOME/com.tovira.restaurant.
  std::expected<std::filesystem::path, std::string> data;
  // The folder holding the running executable; none when it cannot be read.
  std::optional<std::filesystem::path> resources;
};

// An XDG variable that is unset, empty or not an absolute path gives way to
// its default under $HOME (~/.local/state and ~/.local/share); without an
// absolute HOME that folder is an error.
ShellFolders shell_folders();

// The resource folder's "kds" folder when its "index.html" is a regular file:
// the kitchen display pages the branch hub serves. None otherwise.
std::optional<std::filesystem::path> kds_pages_folder(const std::filesystem::path& resources);

}  // namespace tovira
