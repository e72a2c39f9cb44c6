/*
 * Loads the print fonts in two stages. The first reads a file whole and opens it with FreeType to
 * prove it scalable and learn its family; a font that fails is logged and skipped without stopping
 * the others. The second passes the surviving bytes to the core's parser, and a null result means
 * there are no fonts to draw with.
 */
#include "restaurant-pos/src/shell/print_fonts.hpp"

#include <array>
#include <cerrno>
#include <expected>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <unistd.h>

#include <fmt/format.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "pos-core/src/base/log.hpp"

namespace tovira {

namespace {

// The order is kept through loading and parsing.
constexpr std::array<std::string_view, 2> kPrintFontFiles = {"NotoSansArabic-Regular.ttf", "NotoSans-Regular.ttf"};

std::string system_error_text(int error) { return std::system_category().message(error); }

// The file's bytes, or the system's reason it could not be read.
std::expected<std::vector<unsigned char>, std::string> read_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(system_error_text(errno));
  std::vector<unsigned char> bytes;
  std::array<unsigned char, 65536> chunk{};
  for (;;) {
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    // A signal interrupted the read before any data came; trying again loses nothing.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Saved first, because close may overwrite errno.
      const int error = errno;
      ::close(fd);
      return std::unexpected(system_error_text(error));
    }
    if (got == 0) break;
    // Appends just what this read returned: in full reads, a 150000-byte file adds 65536, 65536
    // and 18928 bytes, and the next read returns 0 and ends the loop.
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
  }
  ::close(fd);
  return bytes;
}

struct LibraryDone {
  void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceDone {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};

// The family name when the bytes hold a scalable face FreeType can open.
std::optional<std::string> scalable_face_family(const std::vector<unsigned char>& bytes) {
  FT_Library raw_library = nullptr;
  if (FT_Init_FreeType(&raw_library) != 0) return std::nullopt;
  const std::unique_ptr<FT_LibraryRec_, LibraryDone> library(raw_library);
  FT_Face raw_face = nullptr;
  // FreeType does not copy the buffer, so the bytes must stay unchanged until the face is closed.
  if (FT_New_Memory_Face(raw_library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &raw_face) != 0) {
    return std::nullopt;
  }
  // Declared after the library, so it is destroyed first; FT_Done_FreeType also frees the faces
  // still open, and closing one afterwards would touch freed memory.
  const std::unique_ptr<FT_FaceRec_, FaceDone> face(raw_face);
  if (!FT_IS_SCALABLE(raw_face)) return std::nullopt;
  // A face may carry no family name; the font is still accepted, with an empty one.
  return std::string(raw_face->family_name != nullptr ? raw_face->family_name : "");
}

std::expected<PrintFont, std::string> load_print_font(const std::filesystem::path& path, std::string_view name) {
  auto bytes = read_file(path);
  if (!bytes) return std::unexpected(fmt::format("Font {} not readable: {}", name, bytes.error()));
  auto family = scalable_face_family(*bytes);
  if (!family) return std::unexpected(std::string("Not a usable TrueType/OpenType font"));
  // The face is closed by now and the family is its own string, so the bytes can be moved.
  return PrintFont{.bytes = std::move(*bytes), .family = std::move(*family)};
}

}  // namespace

std::vector<PrintFont> load_print_fonts(const std::filesystem::path& resources) {
  std::vector<PrintFont> fonts;
  for (const std::string_view name : kPrintFontFiles) {
    auto font = load_print_font(resources / "fonts" / name, name);
    if (!font) {
      pos::log_warn(fmt::format("print font {} not loaded: {}", name, font.error()));
      continue;
    }
    fonts.push_back(std::move(*font));
  }
  return fonts;
}

std::shared_ptr<const pos::PrintFonts> parse_print_fonts(const std::vector<PrintFont>& fonts) {
  if (fonts.empty()) return nullptr;
  std::vector<pos::PrintFontFile> files;
  for (const PrintFont& font : fonts) files.push_back({.bytes = font.bytes, .face_index = 0});
  auto parsed = pos::PrintFonts::parse(std::move(files));
  // All fonts are parsed as one set, so a failure here leaves none, not a shorter list.
  if (!parsed) {
    pos::log_warn(fmt::format("print fonts not used: {}", parsed.error().message));
    return nullptr;
  }
  return std::move(*parsed);
}

}  // namespace tovira
