/*
 * Writes JSON numbers as text, choosing between the literal as it was read and the shortest
 * decimal form of its double. canonical_number() and number_text() settle that choice and hand
 * doubles to append_shortest_double(), which lays out the digits from std::to_chars with a decimal
 * point or an exponent. The two part on integers too large for 64 bits: 100000000000000000000
 * keeps its digits in number_text() but becomes 1e20 in canonical_number().
 */
#include "pos-core/src/json/number_text.hpp"

#include <charconv>

namespace pos {

void canonical_number(const JsonValue& number, std::string& out) {
  if (number.is_integer()) {
    const std::string_view literal = number.number_literal();
    out += literal == "-0" ? std::string_view("0") : literal;
    return;
  }
  // Parsed literals and doubles built in code are always finite.
  append_shortest_double(number.as_double().value_or(0.0), out);
}

std::string number_text(const JsonValue& number) {
  const std::string_view literal = number.number_literal();
  if (literal.find_first_of(".eE") == std::string_view::npos) return std::string(literal == "-0" ? "0" : literal);
  std::string out;
  append_shortest_double(number.as_double().value_or(0.0), out);
  return out;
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
  // from_chars takes no leading '+', so the sign is read by hand: e+02 gives 2, e-07 gives -7.
  const bool negative_exponent = *p == '-';
  ++p;
  int exponent = 0;
  std::from_chars(p, end, exponent);
  if (negative_exponent) exponent = -exponent;

  const int point = exponent + 1;  // digits before the decimal point
  const int zeros = point - n;     // zeros after the digits
  // 100.0 arrives as 1e+02: n is 1, point 3 and zeros 2, so two zeros follow the digit. From point
  // 17 up, as with 1e16, the exponent form is used.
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
