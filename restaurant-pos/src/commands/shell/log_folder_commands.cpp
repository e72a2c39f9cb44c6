#include <cerrno>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>

#include <fmt/core.h>

#include "pos-core/src/platform/private_folder.hpp"
#include "restaurant-pos/src/commands/handlers.hpp"

extern char** environ;

namespace tovira::commands {

namespace {

// The desktop's opener for a folder, found on PATH.
constexpr const char* kFolderOpener = "xdg-open";

restaurant::RestaurantError not_opened(std::string_view reason) {
  return {restaurant::ErrorCode::internal, fmt::format("Could not open the log folder: {}", reason)};
}

// Starts the opener with the folder as its one argument, without a shell. The
// child is not waited for here; a detached thread reaps it when it ends.
restaurant::Result<void> start_opener(const std::filesystem::path& folder) {
  std::string program = kFolderOpener;
  std::string argument = folder.string();
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t child = 0;
  const int failed = posix_spawnp(&child, kFolderOpener, nullptr, nullptr, argv, environ);
  if (failed != 0) return std::unexpected(not_opened(std::error_code(failed, std::system_category()).message()));
  try {
    std::thread([child] {
      int status = 0;
      while (waitpid(child, &status, 0) == -1 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to reap it: the opener was started all the same, and its
    // exit status stays with the system until this process ends.
  }
  return {};
}

}  // namespace

Answer log_folder(const CommandInput& input) { return value_answer(input.log_dir().path.string()); }

Answer open_log_folder(const CommandInput& input) {
  const std::filesystem::path& folder = input.log_dir().path;
  if (const std::error_code error = pos::make_private_folder(folder)) {
    return std::unexpected(not_opened(error.message()));
  }
  if (auto started = start_opener(folder); !started) return std::unexpected(std::move(started).error());
  return null_answer();
}

}  // namespace tovira::commands
