#pragma once

// Bills, receipts, reports and slips as the printer-independent blocks they
// are composed of, with optional texts in a second print language, and their
// rendering into the ESC/POS bytes of one job for one printer.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/escpos/builder.hpp"
#include "pos-core/src/escpos/raster_text.hpp"
#include "pos-core/src/records/device/printer_profile.hpp"

namespace pos {

struct LayoutHeading {
  std::string text;
  std::optional<std::string> second_text;
  bool large = false;
  bool bold = false;
  bool operator==(const LayoutHeading&) const = default;
};

// A label and its value on one line.
struct LayoutRow {
  std::string left;
  std::optional<std::string> second_left;
  std::string right;
  bool bold = false;
  bool operator==(const LayoutRow&) const = default;
};

struct LayoutItem {
  std::string name;
  std::string detail;  // quantity and price, such as "2 x 5.50"
  std::string amount;
  std::vector<std::string> notes;
  std::optional<std::string> second_name;
  bool sub_item = false;  // a modifier under its line
  bool operator==(const LayoutItem&) const = default;
};

struct LayoutCentered {
  std::string text;
  std::optional<std::string> second_text;
  bool operator==(const LayoutCentered&) const = default;
};

struct LayoutRule {
  bool operator==(const LayoutRule&) const = default;
};

struct LayoutQr {
  std::string data;  // encoded as its UTF-8 bytes
  bool operator==(const LayoutQr&) const = default;
};

using LayoutBlock = std::variant<LayoutHeading, LayoutRow, LayoutItem, LayoutCentered, LayoutRule, LayoutQr>;

struct PrintLayout {
  std::vector<LayoutBlock> blocks;
  bool bilingual = false;  // false: every second-language text is left out
  bool operator==(const PrintLayout&) const = default;
};

// One job for the printer: ESC @, then each layout's blocks, a feed and a cut.
// A block prints as code-page text where the printer can, else as an image
// drawn with the fonts (none loaded: such texts are left off with a warning).
// The first builder or drawing error ends the rendering. An empty list is
// refused: callers with nothing to print say so themselves.
Result<std::vector<std::uint8_t>> render_escpos_document(const PrinterProfile& profile,
                                                         std::span<const PrintLayout> layouts, const PrintFonts* fonts);

// The text as a wrapped code-page line when the printer has its characters
// (in the builder's alignment and boldness), else drawn with the fonts in the
// style, paper-wide. False when nothing was printed: a blank text, or a text
// left off with the warning "text left off a print: no font for {}" because
// no fonts are loaded or one of its characters is in none of them.
Result<bool> text_or_image(EscposBuilder& builder, const PrintFonts* fonts, std::string_view text,
                           const RasterTextStyle& style);

// text_or_image at the body size for the printer's geometry.
Result<bool> body_text(EscposBuilder& builder, const PrintFonts* fonts, std::string_view text, bool bold,
                       TextAlign align);

}  // namespace pos
