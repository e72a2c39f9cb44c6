#pragma once

// The updater itself: the check request to the update endpoint, the package
// download with its progress, the signature check and the install, which
// puts the new executable in place of the running one.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/erp/tls.hpp"
#include "pos-core/src/sync/update.hpp"
#include "restaurant-pos/src/updates/release.hpp"
#include "restaurant-pos/src/updates/update_errors.hpp"

namespace tovira {

// Starts the installed executable in this process's place; it returns only
// when it could not, with the reason.
using RestartHook = std::function<std::expected<void, std::string>()>;

struct UpdaterConfig {
  std::string public_key;  // Base64 of the minisign public key file
  std::string current_version;
  std::filesystem::path executable;  // the file an install replaces
  RestartHook restart;
  // Roots that vouch for the update server instead of the system's.
  std::optional<std::filesystem::path> ca_file{};
};

// The settings a check sets up and the download of its package reuses.
struct UpdateRequest {
  std::string origin;         // "https://host[:port]" of the check endpoint
  std::string authorization;  // sent only to that origin
  std::optional<pos::TlsConfig> tls;
};

struct FoundUpdate {
  Release release;
  UpdateRequest request;
};

inline constexpr std::chrono::seconds kCheckTimeout{30};
inline constexpr std::chrono::seconds kDownloadTimeout{1800};

// One check: the endpoint's URL filled in and sent with its Authorization
// (the hub's certificate pinned on a terminal). None when no newer version
// is published: a 204, or a version not above the running one.
UpdaterResult<std::optional<FoundUpdate>> check_release(const pos::UpdateEndpoint& endpoint,
                                                        const UpdaterConfig& config);

// Told the bytes received so far and the announced length (0: none).
using DownloadProgress = std::function<void(std::uint64_t received, std::uint64_t announced)>;

// The package's bytes, only once their signature verifies.
UpdaterResult<std::string> download_package(const FoundUpdate& update, const UpdaterConfig& config,
                                            const DownloadProgress& progress);

// Verifies the bytes again, writes them to "{executable}.new" (0755) beside
// the executable and renames that over it. Nothing is left behind on failure.
UpdaterResult<void> install_package(std::string_view package, const FoundUpdate& update, const UpdaterConfig& config);

// The file this process runs from; the system's error text when it cannot be
// read.
std::expected<std::filesystem::path, std::string> running_executable();

// Re-executes `executable` with `arguments` (the first one the program name).
RestartHook reexecute(std::filesystem::path executable, std::vector<std::string> arguments);

}  // namespace tovira
