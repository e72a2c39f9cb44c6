#pragma once

// The two Noto fonts the tests and benchmarks draw print text with, parsed
// in the till's fallback order: Arabic first, then Latin.

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "pos-core/src/escpos/raster_text.hpp"

namespace pos::testing {

inline constexpr const char* kNotoArabicFont = "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf";
inline constexpr const char* kNotoLatinFont = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";

// The file's bytes; none when it cannot be read.
inline std::vector<unsigned char> font_file_bytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Null when a font file is missing or does not parse.
inline std::shared_ptr<const PrintFonts> noto_print_fonts() {
  auto parsed = PrintFonts::parse({{font_file_bytes(kNotoArabicFont), 0}, {font_file_bytes(kNotoLatinFont), 0}});
  return parsed ? std::move(*parsed) : nullptr;
}

}  // namespace pos::testing
