#include "pos-core/src/json/write.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace pos {
namespace {

// Bytes that escape_json_string must replace: 0 keeps the byte, 'u' asks for
// a \u00XX escape, anything else is the letter after the backslash.
constexpr std::array<char, 256> kEscapes = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 'u';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}();

// The length of the prefix that needs no escape, taken eight bytes at a time
// while no byte of the word is a quote, a backslash or a control character.
std::size_t plain_prefix(std::string_view text, std::size_t from) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  std::size_t i = from;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    const std::uint64_t quote = word ^ (kOnes * '"');
    const std::uint64_t backslash = word ^ (kOnes * '\\');
    // The high bit of a byte that is zero, or below 0x20, ends up set.
    const std::uint64_t stops =
        ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | ((word - kOnes * 0x20) & ~word);
    if ((stops & kHighs) != 0) break;
  }
  while (i < text.size() && kEscapes[static_cast<unsigned char>(text[i])] == 0) ++i;
  return i;
}

}  // namespace

void escape_json_string(std::string_view text, std::string& out) {
  std::size_t plain_end = plain_prefix(text, 0);
  if (plain_end == text.size()) {
    // Nothing to escape, as in nearly every text: the quoted text in one write.
    // The size handed to the writer is not used: GCC 12's library can pass
    // the capacity it grew to instead of the size asked for.
    const std::size_t at = out.size();
    const std::size_t size = at + text.size() + 2;
    out.resize_and_overwrite(size, [&](char* data, std::size_t) {
      data[at] = '"';
      std::copy(text.begin(), text.end(), data + at + 1);
      data[size - 1] = '"';
      return size;
    });
    return;
  }
  out += '"';
  std::size_t i = 0;
  while (true) {
    out.append(text.data() + i, plain_end - i);
    if (plain_end == text.size()) break;
    const auto byte = static_cast<unsigned char>(text[plain_end]);
    const char escape = kEscapes[byte];
    out += '\\';
    out += escape;
    if (escape == 'u') {
      constexpr char kHex[] = "0123456789abcdef";
      out += "00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
    i = plain_end + 1;
    plain_end = plain_prefix(text, i);
  }
  out += '"';
}

void write_json(const JsonValue& value, std::string& out) {
  switch (value.kind()) {
    case JsonKind::null: out += "null"; break;
    case JsonKind::boolean: out += value.as_bool() ? "true" : "false"; break;
    case JsonKind::number: out += value.number_literal(); break;
    case JsonKind::string: escape_json_string(value.as_string(), out); break;
    case JsonKind::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value.items()) {
        if (!first) out += ',';
        first = false;
        write_json(item, out);
      }
      out += ']';
      break;
    }
    case JsonKind::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.members()) {
        if (!first) out += ',';
        first = false;
        escape_json_string(key, out);
        out += ':';
        write_json(member, out);
      }
      out += '}';
      break;
    }
  }
}

std::string write_json(const JsonValue& value) {
  std::string out;
  write_json(value, out);
  return out;
}

}  // namespace pos
