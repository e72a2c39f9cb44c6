/*
 * Turns texts, rows, pictures and QR codes into printer command bytes, appended in call order to
 * one growing buffer. The wrapping and column methods count characters on decoded code points,
 * then hand finished lines to line, which encodes them and moves the code-page state on. Pictures
 * and drawn QR codes end in raster_image instead. Code-page state, alignment and width factor
 * mirror what the bytes so far tell the printer, so a command and its member change together.
 * Texts of several lines take a mark first and roll back to it on failure.
 */
#include "pos-core/src/escpos/builder.hpp"

#include <algorithm>
#include <exception>
#include <string>

#include <fmt/core.h>
#include <qrcodegen/qrcodegen.hpp>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/utf8.hpp"

namespace pos {
namespace {

std::string utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t c : text) append_utf8(c, out);
  return out;
}

// The result is a view into the caller's text, which must outlive it.
std::u32string_view trim_end(std::u32string_view text) {
  while (!text.empty() && is_white_space(text.back())) text.remove_suffix(1);
  return text;
}

std::u32string_view trim_both(std::u32string_view text) {
  text = trim_end(text);
  while (!text.empty() && is_white_space(text.front())) text.remove_prefix(1);
  return text;
}

std::u32string_view first_chars(std::u32string_view text, std::size_t n) { return text.substr(0, n); }

constexpr std::size_t kQrMaxBytes = 2953;  // the largest symbol in byte mode at level L
constexpr std::uint32_t kQrQuietModules = 4;

// Lengths go out low byte first: 300 gives 0x2C from low and 0x01 from high.
std::uint8_t low(std::size_t n) { return static_cast<std::uint8_t>(n & 0xFF); }
std::uint8_t high(std::size_t n) { return static_cast<std::uint8_t>((n >> 8) & 0xFF); }

// The smallest model 2 symbol for the data at exactly the level asked, with
// the modes and mask the standard's rules choose.
Result<qrcodegen::QrCode> encode_qr(std::string_view data, std::uint8_t ec_level) {
  // Indexed by ec_level, so the order must stay L, M, Q, H; qr_code has already capped the index
  // at 3.
  static constexpr qrcodegen::QrCode::Ecc kLevels[] = {qrcodegen::QrCode::Ecc::LOW, qrcodegen::QrCode::Ecc::MEDIUM,
                                                       qrcodegen::QrCode::Ecc::QUARTILE, qrcodegen::QrCode::Ecc::HIGH};
  const std::string text(data);
  try {
    // The mode chooser reads a C string, so data holding a NUL goes whole in
    // byte mode, the mode it would pick for such bytes anyway.
    const std::vector<qrcodegen::QrSegment> segments =
        text.find('\0') == std::string::npos ? qrcodegen::QrSegment::makeSegments(text.c_str())
                                             : std::vector<qrcodegen::QrSegment>{qrcodegen::QrSegment::makeBytes(
                                                   std::vector<std::uint8_t>(text.begin(), text.end()))};
    // The -1 leaves the mask to the library, and false keeps it from raising the level when the
    // symbol has spare room. Data too long for the largest symbol at this level throws, which
    // becomes the validation error below.
    return qrcodegen::QrCode::encodeSegments(segments, kLevels[ec_level], qrcodegen::QrCode::MIN_VERSION,
                                             qrcodegen::QrCode::MAX_VERSION, -1, false);
  } catch (const std::exception& failure) {
    return std::unexpected(CoreError::validation(fmt::format("QR code: {}", failure.what())));
  }
}

}  // namespace

Result<void> validate_printer_geometry(const PrinterProfile& profile) {
  // The upper bound keeps a paper-wide bitmap within MonoBitmap::kMaxSide, and the multiple of 8
  // makes each of its rows whole bytes.
  if (profile.dots < 8 || profile.dots > 2048 || profile.dots % 8 != 0) {
    return std::unexpected(CoreError::validation("Printer dots per line must be a multiple of 8 up to 2048"));
  }
  if (profile.chars < 1 || profile.chars > 255) {
    return std::unexpected(CoreError::validation("Printer characters per line must be 1 to 255"));
  }
  // raster_image steps down the picture by this number, so 0 would never reach the end.
  if (profile.raster_band_rows < 1) {
    return std::unexpected(CoreError::validation("Raster band height must be at least 1 row"));
  }
  if (profile.paper_mm == 0) return std::unexpected(CoreError::validation("Paper width is required"));
  return {};
}

EscposBuilder::EscposBuilder(const PrinterProfile& profile)
    : codepages_(profile.codepages),
      paper_mm_(profile.paper_mm),
      dots_(profile.dots),
      chars_(profile.chars),
      raster_band_rows_(profile.raster_band_rows),
      native_qr_(profile.native_qr),
      cut_feed_lines_(profile.cut_feed_lines),
      bytes_{0x1B, 0x40} {}

Result<EscposBuilder> EscposBuilder::create(const PrinterProfile& profile) {
  // The constructor checks nothing, so the geometry is settled here, before the divisions and
  // loops that rely on it.
  TRY(validate_printer_geometry(profile));
  return EscposBuilder(profile);
}

void EscposBuilder::push(std::initializer_list<std::uint8_t> bytes) { bytes_.insert(bytes_.end(), bytes); }

// Bytes are only ever appended after a mark, so the resize just cuts off the tail. The width
// factor is not in the mark because no method that restores one changes it.
void EscposBuilder::restore(const Mark& mark) {
  bytes_.resize(mark.size);
  codepage_state_ = mark.state;
  alignment_ = mark.alignment;
}

void EscposBuilder::align(std::uint8_t n) {
  push({0x1B, 0x61, n});
  alignment_ = n;
}

void EscposBuilder::bold(bool on) { push({0x1B, 0x45, static_cast<std::uint8_t>(on ? 1 : 0)}); }

void EscposBuilder::text_size(std::uint8_t width, std::uint8_t height) {
  // Width goes in the high four bits and height in the low four, each less one: 2 by 1 gives 0x10,
  // 2 by 2 gives 0x11. A factor of 0 would wrap.
  push({0x1D, 0x21, static_cast<std::uint8_t>(((width - 1) << 4) | (height - 1))});
  width_multiplier_ = width;
}

void EscposBuilder::feed(std::uint8_t lines) { push({0x1B, 0x64, lines}); }

void EscposBuilder::reset_style() {
  // Sent as one run; the two members below must follow it, or line_width and a later alignment
  // restore would work from stale values.
  push({0x1D, 0x21, 0x00, 0x1B, 0x45, 0x00, 0x1B, 0x2D, 0x00, 0x1B, 0x61, 0x00});
  width_multiplier_ = 1;
  alignment_ = 0;
}

void EscposBuilder::cut() { push({0x1B, 0x64, cut_feed_lines_, 0x1D, 0x56, 0x01}); }

std::size_t EscposBuilder::line_width() const {
  // The multiplier is 1 or 2; a 0 is read as 1 rather than divided by.
  const std::size_t multiplier = std::max<std::size_t>(width_multiplier_, 1);
  // Whole characters only: 33 per line at double width leaves 16, and 1 per line still gives 1, so
  // wrapping can always place something.
  return std::max<std::size_t>(chars_ / multiplier, 1);
}

Result<EncodedText> EscposBuilder::encode_text(std::string_view text) const {
  return encode_codepage_text(codepages_, codepage_state_, text);
}

// Uses the same filter, encoder and state as line, so the answer holds for a line call made before
// anything else is printed.
bool EscposBuilder::can_encode_text(std::string_view text) const {
  return encode_text(printable_text_filter(text, true)).has_value();
}

Result<void> EscposBuilder::line(std::string_view text) {
  TRY_ASSIGN(EncodedText encoded, encode_text(printable_text_filter(text, true)));
  bytes_.insert(bytes_.end(), encoded.bytes.begin(), encoded.bytes.end());
  bytes_.push_back(0x0A);
  // The new state is stored only once the bytes are in, so a failed encoding above leaves both
  // untouched.
  codepage_state_ = encoded.state;
  return {};
}

Result<void> EscposBuilder::wrapped_line(std::string_view text) {
  const Mark before = mark();
  Result<void> done = wrapped_pieces(text);
  if (!done) restore(before);
  return done;
}

// Splits the whole text first and prints after, so a failure can leave earlier pieces in the
// buffer; callers take the mark. At width 16, "    * no onions, extra cheese" gives "    * no
// onions,", then "extra" and "cheese" on lines of their own, each indented by 6.
Result<void> EscposBuilder::wrapped_pieces(std::string_view text) {
  const std::u32string all = decode_utf8(text);
  const std::u32string_view trimmed = trim_end(all);
  const std::size_t w = line_width();
  // A text that fits keeps its inner spacing; only a wrapped one has runs of spaces reduced to
  // one.
  if (trimmed.size() <= w) return line(utf8(trimmed));

  std::size_t lead_size = 0;
  while (lead_size < trimmed.size() && is_white_space(trimmed[lead_size])) ++lead_size;
  const std::u32string_view lead = trimmed.substr(0, lead_size);
  const std::u32string_view rest = trimmed.substr(lead_size);
  const bool marked = rest.starts_with(U"* ") || rest.starts_with(U"+ ") || rest.starts_with(U"- ");
  std::u32string indent(lead.size() + (marked ? 2 : 0), U' ');
  // An indent of more than half the line would leave too little room for words, so continuation
  // lines then start at the margin.
  if (2 * indent.size() > w) indent.clear();

  std::vector<std::u32string> lines;
  std::u32string current(lead);
  bool holds_word = false;
  auto finish_line = [&] {
    lines.push_back(std::move(current));
    current = indent;
    holds_word = false;
  };
  std::size_t start = 0;
  while (start < rest.size()) {
    std::size_t end = rest.find(U' ', start);
    if (end == std::u32string_view::npos) end = rest.size();
    std::u32string_view word = rest.substr(start, end - start);
    // Steps over the space; two spaces in a row give an empty word, which the inner loop skips.
    start = end + 1;
    while (!word.empty()) {
      const std::size_t need = current.size() + (holds_word ? 1 : 0) + word.size();
      if (need <= w) {
        if (holds_word) current.push_back(U' ');
        current.append(word);
        holds_word = true;
        break;
      }
      // Only a word too long for a line without other words is cut; after another word it moves to
      // the next line whole and is tried again there.
      if (!holds_word) {
        // Room is at least 1 even when the leading white space fills the line, so each cut
        // shortens the word and the loop ends.
        const std::size_t room = std::max<std::size_t>(w > current.size() ? w - current.size() : 0, 1);
        current.append(first_chars(word, room));
        word.remove_prefix(std::min(room, word.size()));
      }
      finish_line();
    }
  }
  // Without a word, current is just the indent left by finish_line and would print as a blank
  // line.
  if (holds_word) lines.push_back(std::move(current));
  for (const std::u32string& piece : lines) TRY(line(utf8(piece)));
  return {};
}

Result<void> EscposBuilder::two_columns(std::string_view left, std::string_view right) {
  const std::size_t w = line_width();
  const std::u32string right_all = decode_utf8(printable_text_filter(right, false));
  const std::u32string_view right_kept = first_chars(right_all, w);
  const std::size_t r = right_kept.size();
  // One column is kept free between the texts: at width 32 a right text of 8 leaves 23 for the
  // left, which is cut to fit. The right text has priority and may take the full width.
  const std::size_t left_room = r > 0 ? (w > r ? w - r - 1 : 0) : w;
  const std::u32string left_all = decode_utf8(printable_text_filter(left, false));
  const std::u32string_view left_kept = first_chars(left_all, left_room);
  std::u32string out(left_kept);
  // The subtraction cannot wrap, since left_room already allows for the right text; the line comes
  // out exactly w characters long.
  out.append(w - left_kept.size() - r, U' ');
  out.append(right_kept);
  return line(utf8(out));
}

Result<void> EscposBuilder::row(std::string_view left, std::string_view right) {
  const std::u32string left_all = decode_utf8(left);
  const std::u32string right_all = decode_utf8(right);
  const std::u32string label(trim_end(left_all));
  const std::u32string value(trim_both(right_all));
  // Strictly less, so at least one space separates them: at width 32, 20 and 11 characters share a
  // line, while 20 and 12 do not.
  if (label.size() + value.size() < line_width()) return two_columns(utf8(label), utf8(value));
  const Mark before = mark();
  Result<void> done = wrapped_pieces(utf8(label));
  if (done) {
    align(2);
    done = wrapped_pieces(utf8(value));
  }
  if (!done) {
    // Takes back the label as well as the value, along with any alignment command, so no label is
    // left without its value.
    restore(before);
    return done;
  }
  // The two-part form ends left-aligned whatever was set before; the one-line form leaves the
  // alignment alone.
  align(0);
  return {};
}

Result<void> EscposBuilder::rule() { return line(std::string(line_width(), '-')); }

Result<void> EscposBuilder::raster_image(const MonoBitmap& image) {
  if (image.width() > dots_) {
    return std::unexpected(
        CoreError::validation(fmt::format("Image is {} dots wide; this printer prints {}", image.width(), dots_)));
  }
  const std::size_t row_bytes = image.row_bytes();
  const std::vector<std::uint8_t>& data = image.data();
  for (std::uint32_t top = 0; top < image.height(); top += raster_band_rows_) {
    // The last band takes what is left: 600 rows in bands of 256 go out as 256, 256 and 88.
    const std::uint32_t rows = std::min<std::uint32_t>(raster_band_rows_, image.height() - top);
    // The width is given in bytes and the height in dots, so the printer reads exactly rows *
    // row_bytes bytes of picture after this header.
    push({0x1D, 0x76, 0x30, 0x00, low(row_bytes), high(row_bytes), low(rows), high(rows)});
    const auto first = data.begin() + static_cast<std::ptrdiff_t>(top * row_bytes);
    bytes_.insert(bytes_.end(), first, first + static_cast<std::ptrdiff_t>(rows * row_bytes));
  }
  return {};
}

Result<void> EscposBuilder::image_aligned(const MonoBitmap& image, std::uint8_t align) {
  // Checked before the subtraction below, which would wrap for a picture wider than the paper.
  if (image.width() > dots_) {
    return std::unexpected(
        CoreError::validation(fmt::format("Image is {} dots wide; the paper takes {}", image.width(), dots_)));
  }
  const std::uint32_t room = dots_ - image.width();
  // White dots on the left do the placing, as raster_image ignores the alignment: 200 dots on 384
  // leave 184, so centring shifts by 92.
  const std::uint32_t shift = align == 0 ? 0 : align == 1 ? room / 2 : room;
  TRY_ASSIGN(MonoBitmap line_wide, MonoBitmap::create(dots_, image.height()));
  for (std::uint32_t y = 0; y < image.height(); ++y) {
    for (std::uint32_t x = 0; x < image.width(); ++x) {
      if (image.get(x, y)) line_wide.set(x + shift, y);
    }
  }
  return raster_image(line_wide);
}

Result<void> EscposBuilder::qr_code(std::string_view data, const QrOptions& options) {
  // Applies to both ways of printing. A higher level holds fewer bytes, so data within this limit
  // can still be refused when drawn.
  if (data.empty() || data.size() > kQrMaxBytes) {
    return std::unexpected(CoreError::validation("QR data must be 1 to 2953 bytes"));
  }
  const std::uint8_t module_size = std::clamp<std::uint8_t>(options.module_size, 1, 16);
  const std::uint8_t ec_level = std::min<std::uint8_t>(options.ec_level, 3);
  if (native_qr_) {
    native_qr_code(data, options.align, ec_level, module_size);
    return {};
  }
  return drawn_qr_code(data, options.align, ec_level, module_size);
}

void EscposBuilder::native_qr_code(std::string_view data, std::uint8_t align, std::uint8_t ec_level,
                                   std::uint8_t module_size) {
  const std::uint8_t before = alignment_;
  this->align(align);
  push({0x1D, 0x28, 0x6B, 0x04, 0x00, 0x31, 0x41, 0x32, 0x00});
  push({0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x43, module_size});
  push({0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x45, static_cast<std::uint8_t>(0x30 + ec_level)});
  // The length counts the three bytes after it as well as the data: 2953 bytes give 2956, sent as
  // 0x8C 0x0B.
  const std::size_t stored = data.size() + 3;
  push({0x1D, 0x28, 0x6B, low(stored), high(stored), 0x31, 0x50, 0x30});
  bytes_.insert(bytes_.end(), data.begin(), data.end());
  push({0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x51, 0x30});
  // Puts the caller's alignment back, so a QR code leaves it unchanged here as in the drawn form.
  this->align(before);
}

Result<void> EscposBuilder::drawn_qr_code(std::string_view data, std::uint8_t align, std::uint8_t ec_level,
                                          std::uint8_t module_size) {
  TRY_ASSIGN(const qrcodegen::QrCode code, encode_qr(data, ec_level));
  const auto modules = static_cast<std::uint32_t>(code.getSize());
  const std::uint32_t side = modules + 2 * kQrQuietModules;
  if (dots_ < side) return std::unexpected(CoreError::validation("The QR code is too large for this paper"));
  // The module size is a wish, reduced until the symbol fits: 21 modules make a side of 29, so 384
  // dots allow up to 13 and a request for 6 stays 6, 174 dots wide. The check above keeps the
  // scale at 1 or more.
  const std::uint32_t scale = std::min<std::uint32_t>(module_size, dots_ / side);
  // Each module drawn as a scale-by-scale square: the nearest-neighbour
  // enlargement of the symbol with its quiet zone.
  TRY_ASSIGN(MonoBitmap image, MonoBitmap::create(scale * side, scale * side));
  for (std::uint32_t my = 0; my < modules; ++my) {
    for (std::uint32_t mx = 0; mx < modules; ++mx) {
      if (!code.getModule(static_cast<int>(mx), static_cast<int>(my))) continue;
      // The offset leaves the quiet zone white on the left and top; the bitmap's size leaves the
      // same on the right and bottom.
      const std::uint32_t left = (mx + kQrQuietModules) * scale;
      const std::uint32_t top = (my + kQrQuietModules) * scale;
      for (std::uint32_t y = top; y < top + scale; ++y) {
        for (std::uint32_t x = left; x < left + scale; ++x) image.set(x, y);
      }
    }
  }
  // Nothing has been appended before this point, so a symbol that fails leaves the job as it was.
  return image_aligned(image, align);
}

}  // namespace pos
