#pragma once

// The kitchen screens' pages: a request path under a mount turned into a file
// inside the mount's folder and never outside it, read whole (at most 32 MiB),
// with its content type.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pos {

inline constexpr std::uintmax_t kLargestStaticFile = 33554432;

struct StaticFile {
  std::filesystem::path path;  // canonical
  std::string bytes;
};

// "%xx" decoded to its byte, "+" to a space, any other "%" kept; then invalid
// UTF-8 replaced by U+FFFD.
std::string percent_decode_path(std::string_view text);

// By the extension after the last dot, in any case; "application/octet-stream"
// for anything else.
std::string_view content_type_for_path(const std::filesystem::path& path);

// The file the rest of a request path (still percent-encoded) names inside
// `folder`, or nothing: a piece starting with "." or holding "\", ":" or NUL,
// a path leaving the folder by a link, anything but a regular file of at most
// 32 MiB, and a read error all give nothing. Blocking: run it on the pool.
std::optional<StaticFile> read_static_file(const std::filesystem::path& folder, std::string_view rest);

}  // namespace pos
