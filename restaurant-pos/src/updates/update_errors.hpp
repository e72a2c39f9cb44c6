#pragma once

// The updater's failures by kind, and the message the user sees for each.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tovira {

enum class UpdaterFailureKind : std::uint8_t {
  invalid_response,  // the answer is no readable release description
  no_release_info,   // the server answered without release information
  timeout,           // the request timed out
  unreachable,       // the request could not be sent, or no connection made
  interrupted,       // the body broke off or could not be decoded
  no_platform,       // nothing published for this system and architecture
  download_refused,  // the package request was answered with a failure status
  bad_signature,     // the signature does not verify or cannot be read
  not_https,         // an address that is not https
  other,
};

struct UpdaterFailure {
  UpdaterFailureKind kind = UpdaterFailureKind::other;
  std::string text;  // what went wrong, for the log (and the message of the last two kinds)
};

template <class T>
using UpdaterResult = std::expected<T, UpdaterFailure>;

// The user's message: a fixed text per kind; a refused download's text,
// stripped of backquotes at both ends, after "Download failed: "; anything
// else its own text cut to 160 bytes at a character boundary and "…" added.
std::string update_error_message(const UpdaterFailure& failure);

}  // namespace tovira
