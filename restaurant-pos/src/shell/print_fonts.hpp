#pragma once

// The fonts the till prints text with when a printer cannot draw it itself,
// read from the resource folder's "fonts" folder at start-up.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pos-core/src/escpos/raster_text.hpp"

namespace tovira {

// A font file that parsed as a scalable TrueType or OpenType face.
struct PrintFont {
  std::vector<unsigned char> bytes;  // the whole file, for the rasteriser
  std::string family;                // as the face names it

  bool operator==(const PrintFont&) const = default;
};

// "NotoSansArabic-Regular.ttf", then "NotoSans-Regular.ttf", each only when
// it loaded; a font that did not is logged as a warning and left out.
std::vector<PrintFont> load_print_fonts(const std::filesystem::path& resources);

// The loaded fonts parsed once for every print job, in their order; none when
// none loaded, or, with a warning, when they cannot be used.
std::shared_ptr<const pos::PrintFonts> parse_print_fonts(const std::vector<PrintFont>& fonts);

}  // namespace tovira
