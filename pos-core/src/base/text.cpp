/*
 * Trims, folds, collapses and filters UTF-8 text, stepping through it by code point so that a
 * multi-byte character is not split. Trimming removes one white-space character at a time from
 * each end and returns a view into the caller's text, which must outlive it. The functions that
 * build new strings copy bytes that do not decode through unchanged, except for the phone filter,
 * which keeps ASCII digits alone.
 */
#include "pos-core/src/base/text.hpp"

#include <cstddef>
#include <cstdint>
#include <locale.h>
#include <wctype.h>

#include "pos-core/src/base/utf8.hpp"

namespace pos {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

namespace {

// Bytes of the white-space character at the start of `text`, 0 when it starts
// otherwise; an ASCII byte is a character of its own.
std::size_t leading_space(std::string_view text) {
  // front() needs a non-empty text, which the loops in trim check before each call.
  if (const auto first = static_cast<unsigned char>(text.front()); first < 0x80) return is_white_space(first) ? 1 : 0;
  std::size_t end = 0;
  const auto c = next_code_point(text, end);
  return c && is_white_space(*c) ? end : 0;
}

// Bytes of the white-space character at the end of `text`, 0 when it ends otherwise.
std::size_t trailing_space(std::string_view text) {
  if (const auto last = static_cast<unsigned char>(text.back()); last < 0x80) return is_white_space(last) ? 1 : 0;
  // Backs up over continuation bytes (10xxxxxx) to the lead byte, looking at no more than the last
  // four bytes, the longest UTF-8 sequence.
  std::size_t start = text.size() - 1;
  while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80) --start;
  std::size_t end = start;
  const auto c = next_code_point(text, end);
  // The character must end exactly at the end of the text; otherwise stray continuation bytes
  // after a shorter space would be cut off with it.
  return c && end == text.size() && is_white_space(*c) ? text.size() - start : 0;
}

}  // namespace

std::string lower_case(std::string_view text) {
  // Made once, on first use, and kept for the life of the process. If it cannot be had, ASCII
  // letters are still lowered and other characters stay as they are.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = next_code_point(text, i);
    if (!c) {
      out += text[i++];
      continue;
    }
    char32_t lower = *c;
    if (*c < 0x80) {
      if (*c >= 'A' && *c <= 'Z') lower = *c + ('a' - 'A');
    } else if (utf8 != static_cast<locale_t>(nullptr)) {
      lower = static_cast<char32_t>(towlower_l(static_cast<wint_t>(*c), utf8));
    }
    append_utf8(lower, out);
  }
  return out;
}

std::string lower_hex(std::span<const unsigned char> bytes) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * bytes.size());
  for (const unsigned char b : bytes) {
    hex += kHex[b >> 4];
    hex += kHex[b & 0x0f];
  }
  return hex;
}

std::string_view trim(std::string_view text) {
  while (!text.empty()) {
    const std::size_t n = leading_space(text);
    if (n == 0) break;
    text.remove_prefix(n);
  }
  while (!text.empty()) {
    const std::size_t n = trailing_space(text);
    if (n == 0) break;
    text.remove_suffix(n);
  }
  return text;
}

std::optional<std::string> trimmed_or_none(std::optional<std::string_view> text) {
  if (!text || is_blank(*text)) return std::nullopt;
  return std::string(trim(*text));
}

std::string normalize_phone(std::string_view text) {
  std::string digits;
  // Bytes of other scripts' characters are never ASCII digits in UTF-8.
  for (const char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits;
}

CollapsedText collapse_white_space(std::string_view text, std::size_t max_characters) {
  CollapsedText out;
  bool blank_pending = false;
  for (std::size_t i = 0; i < text.size() && out.characters < max_characters;) {
    const std::size_t start = i;
    const std::optional<char32_t> code = next_code_point(text, i);
    // A failed decode leaves i where it was, so without this step the loop would never end; the
    // byte is then copied below like a character.
    if (!code) ++i;
    if (code && is_white_space(*code)) {
      // White space is held back until another character follows, which drops it at the end; at
      // the start nothing has been written yet, so none is held.
      blank_pending = !out.text.empty();
      continue;
    }
    if (blank_pending) {
      out.text.push_back(' ');
      blank_pending = false;
      // The blank counts toward the limit as well, so the limit is tested again before the next
      // character goes in.
      if (++out.characters == max_characters) break;
    }
    out.text.append(text.substr(start, i - start));
    ++out.characters;
  }
  return out;
}

}  // namespace pos
