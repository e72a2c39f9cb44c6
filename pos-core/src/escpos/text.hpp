#pragma once

// Printer text: what of a text may reach the printer as characters, and its
// bytes in the printer's code pages, switching pages with ESC t only in front
// of a character the selected page lacks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/records/device/printer_profile.hpp"

namespace pos {

// A page's characters for the bytes 80 to FF, in byte order; 0 where the page
// has none (cp1252's 81, 8D, 8F, 90 and 9D).
using CodepageTable = std::array<char16_t, 128>;
const CodepageTable& codepage_upper_half(Codepage page);

// The byte of the first position in the page's upper half holding `c`.
std::optional<std::uint8_t> codepage_byte_for(Codepage page, char32_t c);

// TAB becomes a space; LF stays only when `keep_newlines`; every other
// control character (U+0000 to U+001F, U+007F to U+009F) is dropped. A byte
// that starts no UTF-8 character becomes U+FFFD, which no page prints.
std::string printable_text_filter(std::string_view text, bool keep_newlines);

// The index into the slot list of the page last selected in a job; none
// before the first selection.
using CodepageState = std::optional<std::size_t>;

struct EncodedText {
  std::vector<std::uint8_t> bytes;
  CodepageState state;

  bool operator==(const EncodedText&) const = default;
};

// The text's bytes from `state` on: ASCII as itself, other characters from
// the selected page, else from the first slot whose page has them, selected
// with 1B 74 number. A character no slot's page has fails the whole text:
// "The printer cannot print \"{}\" as text; print it as an image".
Result<EncodedText> encode_codepage_text(std::span<const CodepageSlot> slots, CodepageState state,
                                         std::string_view text);

}  // namespace pos
