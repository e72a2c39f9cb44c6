#include "pos-core/src/canonical.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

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

// Byte order of keys. Keys are short and mostly differ early, where a plain
// loop beats a call to memcmp.
int compare_bytes(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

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

class CanonicalWriter {
 public:
  explicit CanonicalWriter(std::string& out) : out_(out) {}

  void write(const JsonValue& value) {
    switch (value.kind()) {
      case JsonKind::null: out_ += "null"; break;
      case JsonKind::boolean: out_ += value.as_bool() ? "true" : "false"; break;
      case JsonKind::number: canonical_number(value, out_); break;
      case JsonKind::string: escape_json_string(value.as_string(), out_); break;
      case JsonKind::array: write_array(value.items()); break;
      case JsonKind::object: write_object(value.members()); break;
    }
  }

 private:
  void write_array(const JsonValue::Array& items) {
    out_ += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out_ += ',';
      write(items[i]);
    }
    out_ += ']';
  }

  void write_member(const JsonValue::Member& member) {
    escape_json_string(member.first, out_);
    out_ += ':';
    write(member.second);
  }

  // Every object sorts its member pointers in one shared scratch stack: its
  // own slice sits on top while its values are written, and nested objects
  // push theirs above it. Members live in one vector, so address order is
  // input order and ties between repeated keys need no stable sort.
  void write_object(const JsonValue::Object& members) {
    if (members.size() <= 1) {
      out_ += '{';
      if (!members.empty()) write_member(members.front());
      out_ += '}';
      return;
    }
    const std::size_t start = scratch_.size();
    for (const auto& member : members) scratch_.push_back(&member);
    std::sort(scratch_.begin() + static_cast<std::ptrdiff_t>(start), scratch_.end(),
              [](const JsonValue::Member* a, const JsonValue::Member* b) {
                const int order = compare_bytes(a->first, b->first);
                return order != 0 ? order < 0 : a < b;
              });
    const std::size_t end = scratch_.size();
    out_ += '{';
    bool first = true;
    for (std::size_t i = start; i < end; ++i) {
      // Of repeated keys only the last one read is written.
      if (i + 1 < end && compare_bytes(scratch_[i + 1]->first, scratch_[i]->first) == 0) continue;
      if (!first) out_ += ',';
      first = false;
      write_member(*scratch_[i]);
    }
    out_ += '}';
    scratch_.resize(start);
  }

  std::string& out_;
  std::vector<const JsonValue::Member*> scratch_;
};

}  // namespace

void canonical_json(const JsonValue& value, std::string& out) { CanonicalWriter(out).write(value); }

std::string canonical_json(const JsonValue& value) {
  std::string out;
  canonical_json(value, out);
  return out;
}

void escape_json_string(std::string_view text, std::string& out) {
  out += '"';
  std::size_t i = 0;
  while (true) {
    const std::size_t plain_end = plain_prefix(text, i);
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
  }
  out += '"';
}

void canonical_number(const JsonValue& number, std::string& out) {
  if (number.is_integer()) {
    const std::string_view literal = number.number_literal();
    out += literal == "-0" ? std::string_view("0") : literal;
    return;
  }
  // Parsed literals and doubles built in code are always finite.
  append_shortest_double(number.as_double().value_or(0.0), out);
}

void append_shortest_double(double value, std::string& out) {
  // to_chars gives the shortest round-trip digits as d[.ddd]e±XX; only the
  // layout is ours.
  char text[32];
  const char* const end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific).ptr;
  const char* p = text;
  if (*p == '-') {
    out += '-';
    ++p;
  }
  char digits[24];
  int n = 0;
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits[n++] = *p;
  }
  ++p;
  const bool negative_exponent = *p == '-';
  ++p;
  int exponent = 0;
  std::from_chars(p, end, exponent);
  if (negative_exponent) exponent = -exponent;

  const int point = exponent + 1;  // digits before the decimal point
  const int zeros = point - n;     // zeros after the digits
  if (zeros >= 0 && point <= 16) {
    out.append(digits, static_cast<std::size_t>(n));
    out.append(static_cast<std::size_t>(zeros), '0');
    out += ".0";
  } else if (point >= 1 && point <= 16) {
    out.append(digits, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits + point, static_cast<std::size_t>(n - point));
  } else if (point >= -4 && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out.append(digits, static_cast<std::size_t>(n));
  } else {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits + 1, static_cast<std::size_t>(n - 1));
    }
    out += 'e';
    char exponent_text[8];
    out.append(exponent_text, std::to_chars(exponent_text, exponent_text + sizeof exponent_text, point - 1).ptr);
  }
}

}  // namespace pos
