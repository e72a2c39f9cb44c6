/*
 * Turns the rest of a request path into the bytes of one regular file under a folder, and picks a
 * content type from a file name. read_static_file decodes the text first, checks and joins it
 * piece by piece, then resolves links and compares the result with the resolved folder. The piece
 * checks follow the decoding because an escape can hide a dot or a slash. A refused path and a
 * failed file call look the same to the caller: no value.
 */
#include "pos-core/src/hub/server/static_files.hpp"

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/utf8.hpp"

namespace pos {

namespace {

struct TypeByExtension {
  std::string_view extension;
  std::string_view type;
};

// Extensions stand without their dot. The last, empty pair only fills the array up to 24 entries,
// and the lookup passes over it.
constexpr std::array<TypeByExtension, 24> kTypes{{
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"ico", "image/x-icon"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
    {"txt", "text/plain; charset=utf-8"},
    {"wasm", "application/wasm"},
    {"webmanifest", "application/manifest+json"},
    {"", ""},
}};

// The canonical path when it lies inside the canonical folder, by components.
bool inside(const std::filesystem::path& folder, const std::filesystem::path& candidate) {
  // As text "/srv/app2/x" starts with "/srv/app", but its component "app2" differs from "app", so
  // it is refused.
  auto f = folder.begin();
  auto c = candidate.begin();
  for (; f != folder.end(); ++f, ++c) {
    if (c == candidate.end() || *f != *c) return false;
  }
  return true;
}

}  // namespace

std::string percent_decode_path(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Both digits must be there, so a final "%4" stays as typed; "%2F" gives 2 * 16 + 15 = 47, a
    // slash.
    if (c == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 && hex_digit_value(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
      i += 2;
    } else if (c == '+') {
      bytes += ' ';
    } else {
      bytes += c;
    }
  }
  // UTF-8 is judged only over the whole byte string, since one character can span escapes:
  // "%C3%A9" is the single U+00E9.
  std::string decoded;
  decoded.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) append_utf8(next_code_point_or_replacement(bytes, i), decoded);
  return decoded;
}

std::string_view content_type_for_path(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (!is_valid_utf8(name)) return "application/octet-stream";
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return "application/octet-stream";
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  for (const auto& entry : kTypes) {
    if (!entry.extension.empty() && equals_ignoring_ascii_case(entry.extension, extension)) return entry.type;
  }
  return "application/octet-stream";
}

std::optional<StaticFile> read_static_file(const std::filesystem::path& folder, std::string_view rest) {
  const std::string decoded = percent_decode_path(rest);
  std::filesystem::path candidate = folder;
  bool appended = false;
  std::size_t start = 0;
  // A start equal to the size is still a valid, empty piece; the step to size + 1 ends the loop.
  while (start <= decoded.size()) {
    const auto slash = decoded.find('/', start);
    const std::string_view piece =
        std::string_view(decoded).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    start = slash == std::string::npos ? decoded.size() + 1 : slash + 1;
    // Skipping empty pieces also keeps a leading slash from making an absolute path, which would
    // replace the folder when joined.
    if (piece.empty()) continue;
    // Catches ".." as well as hidden names. The explicit length 3 keeps the NUL in the set.
    if (piece.front() == '.' || piece.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) {
      return std::nullopt;
    }
    candidate /= std::filesystem::path(std::string(piece));
    appended = true;
  }
  if (!appended || decoded.ends_with('/')) candidate /= "index.html";
  std::error_code error;
  // The folder is resolved too; otherwise a mount reached through a link would never match its own
  // files.
  const auto canonical_folder = std::filesystem::canonical(folder, error);
  if (error) return std::nullopt;
  const auto canonical = std::filesystem::canonical(candidate, error);
  if (error || !inside(canonical_folder, canonical)) return std::nullopt;
  const auto status = std::filesystem::status(canonical, error);
  if (error || !std::filesystem::is_regular_file(status)) return std::nullopt;
  // The size is checked before reading, so a file found too large is not loaded.
  const auto size = std::filesystem::file_size(canonical, error);
  if (error || size > kLargestStaticFile) return std::nullopt;
  std::ifstream in(canonical, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return StaticFile{canonical, std::move(bytes)};
}

}  // namespace pos
