/*
 * Maps an UpdaterFailure to the text shown to the user. Most kinds have a fixed sentence and leave
 * the failure's own text out; the refused download and the remaining kind show that text after
 * tidying it.
 */
#include "restaurant-pos/src/updates/update_errors.hpp"

#include <fmt/core.h>

namespace tovira {

namespace {

constexpr std::size_t kMaxShownBytes = 160;

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string shortened(std::string_view text) {
  if (text.size() <= kMaxShownBytes) return std::string(text);
  // text[end] is the first byte left out. While it continues a UTF-8 character, the cut moves back
  // to that character's start: a three-byte character at bytes 159 to 161 moves the cut from 160
  // to 159 and is dropped whole.
  std::size_t end = kMaxShownBytes;
  while (end > 0 && is_continuation_byte(text[end])) --end;
  return fmt::format("{}…", text.substr(0, end));
}

std::string_view without_backquotes(std::string_view text) {
  while (text.starts_with('`')) text.remove_prefix(1);
  while (text.ends_with('`')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string update_error_message(const UpdaterFailure& failure) {
  switch (failure.kind) {
    case UpdaterFailureKind::invalid_response: return "The server sent an invalid update response";
    case UpdaterFailureKind::no_release_info: return "The server did not return update information";
    case UpdaterFailureKind::timeout: return "The update server did not answer in time";
    case UpdaterFailureKind::unreachable: return "Update server not reachable (offline?)";
    case UpdaterFailureKind::interrupted: return "The download was interrupted";
    case UpdaterFailureKind::no_platform: return "No update is published for this platform";
    case UpdaterFailureKind::download_refused:
      return fmt::format("Download failed: {}", without_backquotes(failure.text));
    case UpdaterFailureKind::bad_signature: return "The update's signature is not valid, so it was rejected";
    case UpdaterFailureKind::not_https: return "Updates need an https:// server";
    case UpdaterFailureKind::other: break;
  }
  // Reached through `other`, whose text has no fixed length and is therefore capped.
  return shortened(failure.text);
}

}  // namespace tovira
