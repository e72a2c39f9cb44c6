#pragma once

// The ESC/POS bytes of one print job for one printer: created from the
// printer's profile, filled with lines, rows, rules, raster images, QR codes,
// style changes and the cut, and consumed when its bytes are taken. Lines
// fail, leaving the builder as it was, when a character is in none of the
// printer's code pages.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/escpos/bitmap.hpp"
#include "pos-core/src/escpos/text.hpp"
#include "pos-core/src/records/device/printer_profile.hpp"

namespace pos {

// The first failing check of dots (a multiple of 8 from 8 to 2048), characters
// per line (1 to 255), raster band rows (at least 1) and paper width (not 0).
Result<void> validate_printer_geometry(const PrinterProfile& profile);

struct QrOptions {
  std::uint8_t align = 0;        // 0 left, 1 centre, any other value right
  std::uint8_t ec_level = 0;     // 0 L, 1 M, 2 Q, 3 H (above 3 reads as H)
  std::uint8_t module_size = 0;  // dots per module; 0 reads as 1, above 16 as 16
};

class EscposBuilder {
 public:
  // Checks the geometry and starts the job with ESC @.
  static Result<EscposBuilder> create(const PrinterProfile& profile);

  void align(std::uint8_t n);
  void bold(bool on);
  // Width and height factors 1 or 2; the width sets the line width.
  void text_size(std::uint8_t width, std::uint8_t height);
  void feed(std::uint8_t lines);
  // Normal size, bold and underline off, left alignment; the code page stays.
  void reset_style();

  // One line of printable text and LF.
  Result<void> line(std::string_view text);
  // Word-wrapped to the line width, continuation lines hanging under the text
  // after the leading white space and a list marker ("* ", "+ ", "- ").
  Result<void> wrapped_line(std::string_view text);
  // The left text at the start, the right text ending at the margin.
  Result<void> two_columns(std::string_view left, std::string_view right);
  // A label and its value on one line when they fit, else the label wrapped
  // and the value wrapped and right-aligned under it.
  Result<void> row(std::string_view left, std::string_view right);
  // '-' across the line.
  Result<void> rule();
  // Feeds the profile's cut feed lines, then cuts.
  void cut();

  // The bitmap unchanged, in GS v 0 bands of raster_band_rows rows; the
  // alignment does not apply. Refused when wider than the printer's dots.
  Result<void> raster_image(const MonoBitmap& image);
  // The picture placed left (0), centred (1) or right (other) on a bitmap one
  // paper line wide, sent as a raster image.
  Result<void> image_aligned(const MonoBitmap& image, std::uint8_t align);
  // 1 to 2953 bytes as a QR code: drawn by the printer (GS ( k) when the
  // profile says it can, else encoded here and sent as an aligned image with
  // a quiet zone of 4 modules.
  Result<void> qr_code(std::string_view data, const QrOptions& options);

  // The text's bytes from the current code-page state; the builder is unchanged.
  Result<EncodedText> encode_text(std::string_view text) const;
  // Whether the text, newlines kept, prints as characters from here on.
  bool can_encode_text(std::string_view text) const;

  // Characters per line at the current width, at least 1.
  std::size_t line_width() const;
  std::uint16_t paper_mm() const { return paper_mm_; }
  std::uint16_t dots() const { return dots_; }
  std::uint16_t chars() const { return chars_; }
  std::uint16_t raster_band_rows() const { return raster_band_rows_; }
  bool native_qr() const { return native_qr_; }
  std::uint8_t alignment() const { return alignment_; }
  std::uint8_t width_multiplier() const { return width_multiplier_; }

  // The job's bytes; the builder is not used after.
  std::vector<std::uint8_t> finish() && { return std::move(bytes_); }

 private:
  explicit EscposBuilder(const PrinterProfile& profile);

  // Sets back bytes, code page and alignment when a multi-line text fails.
  struct Mark {
    std::size_t size;
    CodepageState state;
    std::uint8_t alignment;
  };
  Mark mark() const { return {bytes_.size(), codepage_state_, alignment_}; }
  void restore(const Mark& mark);
  Result<void> wrapped_pieces(std::string_view text);

  void push(std::initializer_list<std::uint8_t> bytes);
  void native_qr_code(std::string_view data, std::uint8_t align, std::uint8_t ec_level, std::uint8_t module_size);
  Result<void> drawn_qr_code(std::string_view data, std::uint8_t align, std::uint8_t ec_level,
                             std::uint8_t module_size);

  CodepageState codepage_state_;
  std::vector<CodepageSlot> codepages_;
  std::uint16_t paper_mm_ = 0;
  std::uint16_t dots_ = 0;
  std::uint16_t chars_ = 0;
  std::uint16_t raster_band_rows_ = 0;
  bool native_qr_ = false;
  std::uint8_t cut_feed_lines_ = 0;
  std::vector<std::uint8_t> bytes_;
  std::uint8_t alignment_ = 0;
  std::uint8_t width_multiplier_ = 1;
};

}  // namespace pos
