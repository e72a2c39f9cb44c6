#include "pos-core/src/escpos/layout.hpp"

#include <algorithm>
#include <string>

#include <spdlog/spdlog.h>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/utf8.hpp"
#include "pos-core/src/escpos/raster_shaping.hpp"

namespace pos {
namespace {

// Image text sizes in dots follow the width of one printer character.
struct TextSizes {
  float unit;

  static float clamp(float size) { return std::clamp(size, 8.0F, 96.0F); }
  float body() const { return clamp(unit); }
  float second() const { return clamp(0.9F * unit); }
  float heading(bool large) const { return clamp(large ? 2 * unit : unit); }
  float second_heading(bool large) const { return clamp(large ? 1.6F * unit : 1.1F * unit); }
};

TextSizes text_sizes(const EscposBuilder& builder) {
  return {2.2F * static_cast<float>(builder.dots()) / static_cast<float>(builder.chars())};
}

RasterTextStyle style(float size, TextAlign align, bool bold) {
  return {.size = size, .line_spacing = 1, .align = align, .bold = bold};
}

// Characters that draw nothing of their own, so no font needs them.
bool needs_no_glyph(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || is_white_space(c) || stays_in_current_font(c);
}

bool fonts_have_all(const PrintFonts& fonts, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t c = next_code_point_or_replacement(text, i);
    if (!needs_no_glyph(c) && !fonts.has_char(c)) return false;
  }
  return true;
}

Result<bool> left_off(std::string_view text) {
  spdlog::warn("text left off a print: no font for {}", text);
  return false;
}

// Every block starts and ends with the alignment at 0 and bold off.
class BlockPrinter {
 public:
  BlockPrinter(EscposBuilder& builder, const PrintFonts* fonts, bool bilingual)
      : b_(builder), fonts_(fonts), bilingual_(bilingual), sizes_(text_sizes(builder)) {}

  Result<void> operator()(const LayoutHeading& heading) {
    b_.align(1);
    b_.bold(heading.bold);
    if (heading.large) {
      const std::size_t n = code_point_count(trim(heading.text));
      b_.text_size(2 * n <= b_.chars() ? 2 : 1, 2);
    }
    if (b_.can_encode_text(heading.text)) {
      TRY(b_.wrapped_line(trim(heading.text)));
    } else {
      b_.reset_style();
      b_.align(1);
      TRY(image_text(heading.text, style(sizes_.heading(heading.large), TextAlign::centre, heading.bold)));
    }
    b_.reset_style();
    b_.align(1);
    TRY(second(heading.second_text, style(sizes_.second_heading(heading.large), TextAlign::centre, heading.bold)));
    b_.align(0);
    return {};
  }

  // A right text the code pages cannot print (a guest's name, say) is drawn
  // right-aligned under the label rather than ending the whole job; when it
  // cannot be drawn either, the job ends with the code pages' error, as a
  // bill missing a value must not print.
  Result<void> operator()(const LayoutRow& row) {
    b_.bold(row.bold);
    const bool right_prints = b_.can_encode_text(row.right);
    if (right_prints && b_.can_encode_text(row.left)) {
      TRY(b_.row(row.left, row.right));
    } else {
      TRY(body_text(b_, fonts_, row.left, row.bold, TextAlign::left));
      if (right_prints) {
        b_.align(2);
        TRY(b_.line(row.right));
        b_.align(0);
      } else {
        if (fonts_ == nullptr || !fonts_have_all(*fonts_, trim(row.right))) return b_.line(row.right);
        // Right-aligned too when only its trailing white space kept it from
        // the code pages; the drawn form is paper wide and ignores it.
        b_.align(2);
        TRY(image_text(row.right, style(sizes_.body(), TextAlign::right, row.bold)));
        b_.align(0);
      }
    }
    b_.bold(false);
    TRY(second(row.second_left, style(sizes_.second(), TextAlign::right, row.bold)));
    return {};
  }

  Result<void> operator()(const LayoutItem& item) {
    b_.bold(!item.sub_item);
    TRY(body_text(b_, fonts_, item.sub_item ? "  + " + item.name : item.name, !item.sub_item, TextAlign::left));
    b_.bold(false);
    TRY(second(item.second_name, style(sizes_.body(), TextAlign::right, false)));
    const std::string detail = (item.sub_item ? "    " : "  ") + item.detail;
    if (b_.can_encode_text(detail)) {
      TRY(b_.row(detail, item.amount));
    } else {
      b_.align(2);
      TRY(b_.line(item.amount));
      b_.align(0);
    }
    for (const std::string& note : item.notes) TRY(body_text(b_, fonts_, "    * " + note, false, TextAlign::left));
    return {};
  }

  Result<void> operator()(const LayoutCentered& centered) {
    b_.align(1);
    TRY(body_text(b_, fonts_, centered.text, false, TextAlign::centre));
    TRY(second(centered.second_text, style(sizes_.second(), TextAlign::centre, false)));
    b_.align(0);
    return {};
  }

  Result<void> operator()(const LayoutRule&) { return b_.rule(); }

  Result<void> operator()(const LayoutQr& qr) {
    return b_.qr_code(qr.data, QrOptions{.align = 1, .ec_level = 1, .module_size = 6});
  }

 private:
  Result<void> image_text(std::string_view text, const RasterTextStyle& text_style) {
    TRY(text_or_image(b_, fonts_, text, text_style));
    return {};
  }

  Result<void> second(const std::optional<std::string>& text, const RasterTextStyle& text_style) {
    if (!bilingual_ || !text) return {};
    return image_text(*text, text_style);
  }

  EscposBuilder& b_;
  const PrintFonts* fonts_;
  bool bilingual_;
  TextSizes sizes_;
};

}  // namespace

Result<std::vector<std::uint8_t>> render_escpos_document(const PrinterProfile& profile,
                                                         std::span<const PrintLayout> layouts,
                                                         const PrintFonts* fonts) {
  if (layouts.empty()) return std::unexpected(CoreError::validation("Nothing to print"));
  TRY_ASSIGN(EscposBuilder builder, EscposBuilder::create(profile));
  for (const PrintLayout& layout : layouts) {
    BlockPrinter print(builder, fonts, layout.bilingual);
    for (const LayoutBlock& block : layout.blocks) TRY(std::visit(print, block));
    builder.feed(1);
    builder.cut();
  }
  return std::move(builder).finish();
}

Result<bool> text_or_image(EscposBuilder& builder, const PrintFonts* fonts, std::string_view text,
                           const RasterTextStyle& style) {
  const std::string_view trimmed = trim(text);
  if (trimmed.empty()) return false;
  // trim answers a view into the text: up to its end is the text without its
  // trailing white space, leading indent kept.
  const std::string_view kept_lead =
      text.substr(0, static_cast<std::size_t>(trimmed.data() + trimmed.size() - text.data()));
  if (builder.can_encode_text(kept_lead)) {
    TRY(builder.wrapped_line(kept_lead));
    return true;
  }
  if (fonts == nullptr || !fonts_have_all(*fonts, trimmed)) return left_off(trimmed);
  TRY_ASSIGN(const MonoBitmap image,
             render_text_bitmap(*fonts, printable_text_filter(trimmed, true), style, builder.dots()));
  TRY(builder.raster_image(image));
  return true;
}

Result<bool> body_text(EscposBuilder& builder, const PrintFonts* fonts, std::string_view text, bool bold,
                       TextAlign align) {
  return text_or_image(builder, fonts, text, style(text_sizes(builder).body(), align, bold));
}

}  // namespace pos
