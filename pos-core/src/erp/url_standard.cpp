/*
 * Splits a URL into scheme, host, port and path by the URL Standard's parsing rules, for the few
 * schemes in its table. The text is first stripped of characters the parser ignores, then cut into
 * authority and path. The host goes down one of three ways: bracketed IPv6, IPv4 when its last
 * label is a number, or a domain name. Failure at any step gives no URL at all, never a partial
 * one. For query, fragment and credentials only their presence is reported.
 */
#include "pos-core/src/erp/url_standard.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include <fmt/format.h>
#include <idn2.h>

#include "pos-core/src/base/char_class.hpp"

namespace pos {

namespace {

// This table both limits which schemes read_standard_url accepts and gives the default port that
// is left out of the result.
constexpr std::array<std::pair<std::string_view, std::uint16_t>, 5> kSpecialSchemes{{
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
    {"ftp", 21},
}};

auto find_scheme(std::string_view scheme) {
  return std::ranges::find(kSpecialSchemes, scheme, [](const auto& entry) { return entry.first; });
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex(char c) { return hex_digit_value(c) >= 0; }
bool is_slash(char c) { return c == '/' || c == '\\'; }

// The text without leading and trailing C0 controls and spaces and without
// any tab or line break inside, as the parser reads it.
std::string parser_input(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string out;
  for (const char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

// Decodes one level only, and a "%" without two hex digits after it stays as written. "%2541"
// becomes "%41", whose remaining "%" then makes ascii_domain refuse the host.
std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out += static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// One part of an IPv4 address: decimal, "0x" hexadecimal or "0" octal.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  unsigned radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  // A bare "0x" has no digits left at this point and so counts as zero.
  std::uint64_t value = 0;
  for (const char c : part) {
    const bool fits = radix == 16 ? is_hex(c) : is_ascii_digit(c) && static_cast<unsigned>(c - '0') < radix;
    if (!fits) return std::nullopt;
    value = value * radix + static_cast<unsigned>(hex_digit_value(c));
    // Holding the value at 2^32 keeps long input from overflowing 64 bits, while the loop goes on
    // so that a bad digit later is still refused.
    if (value > 0xFFFFFFFFull) value = 0x100000000ull;  // too large whatever follows
  }
  return value;
}

std::vector<std::string_view> split_dots(std::string_view host) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t dot = host.find('.', start);
    parts.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // One trailing dot is allowed, so "1.2.3.4." has four parts. A lone empty part is kept, which
  // means callers can use back() without a check.
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  return parts;
}

bool ends_in_a_number(std::string_view host) {
  const std::string_view last = split_dots(host).back();
  // Needed beside ipv4_number for labels such as "08", which is all digits but not valid octal.
  // Such a host must go to ipv4_host and be refused there, not pass as a name.
  if (!last.empty() && std::ranges::all_of(last, is_ascii_digit)) return true;
  return ipv4_number(last).has_value();
}

std::optional<std::string> ipv4_host(std::string_view host) {
  const std::vector<std::string_view> parts = split_dots(host);
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (const std::string_view part : parts) {
    const auto number = ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  std::uint64_t address = 0;
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
    address |= numbers[i] << (8 * (3 - i));
  }
  // The last number fills all the bytes the others leave. For "127.1" there are two numbers, so
  // room is 2^24 and the result is 127.0.0.1. A value held at 2^32 is refused even when it stands
  // alone.
  const std::uint64_t room = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= room) return std::nullopt;
  address += numbers.back();
  return fmt::format("{}.{}.{}.{}", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF);
}

// The address between the brackets, written back compressed.
std::optional<std::string> ipv6_host(std::string_view input) {
  std::array<std::uint16_t, 8> pieces{};
  std::size_t index = 0;
  std::optional<std::size_t> compress;
  std::size_t at = 0;
  // Past the end this gives a NUL, which is no hex digit, dot or colon, so the checks below need
  // no bounds test of their own.
  const auto peek = [&](std::size_t ahead = 0) { return at + ahead < input.size() ? input[at + ahead] : '\0'; };
  if (peek() == ':') {
    if (peek(1) != ':') return std::nullopt;
    at += 2;
    compress = ++index;
  }
  while (at < input.size()) {
    if (index == 8) return std::nullopt;
    if (peek() == ':') {
      if (compress) return std::nullopt;
      ++at;
      // The "::" takes up one zero piece itself, and compress marks the piece after it. A second
      // "::" is refused above.
      compress = ++index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && is_hex(peek())) {
      value = value * 16 + static_cast<unsigned>(hex_digit_value(peek()));
      ++at;
      ++length;
    }
    if (peek() == '.') {
      // An IPv4 address in the last 32 bits.
      if (length == 0 || index > 6) return std::nullopt;
      // The digits just read as hexadecimal are the first decimal part, so step back and read them
      // again.
      at -= length;
      for (int seen = 0; seen < 4; ++seen) {
        if (seen > 0) {
          if (peek() != '.') return std::nullopt;
          ++at;
        }
        if (!is_ascii_digit(peek())) return std::nullopt;
        std::optional<unsigned> part;
        while (is_ascii_digit(peek())) {
          if (part == 0u) return std::nullopt;  // no leading zero
          part = part.value_or(0) * 10 + static_cast<unsigned>(peek() - '0');
          if (*part > 255) return std::nullopt;
          ++at;
        }
        // Two decimal parts share one 16-bit piece: 1.2 becomes 0x0102, and the index moves on
        // after the second and fourth part.
        pieces[index] = static_cast<std::uint16_t>(pieces[index] * 0x100 + *part);
        if (seen == 1 || seen == 3) ++index;
      }
      if (at != input.size()) return std::nullopt;
      break;
    }
    if (peek() == ':') {
      ++at;
      // A single colon must be followed by another piece, so "1:" at the very end is refused.
      if (at == input.size()) return std::nullopt;
    } else if (at != input.size()) {
      return std::nullopt;
    }
    pieces[index++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // Moves the pieces read after "::" to the end, leaving zeros in between. For "1::2" compress
    // is 2 and index is 3, so one swap takes the 2 from piece 2 to piece 7.
    std::size_t swaps = index - *compress;
    index = 7;
    while (index != 0 && swaps > 0) {
      std::swap(pieces[index], pieces[*compress + swaps - 1]);
      --index;
      --swaps;
    }
  } else if (index != 8) {
    return std::nullopt;
  }
  // The first longest run of two or more zero pieces is written "::".
  std::size_t run_start = 8;
  std::size_t run_length = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > run_length) {
      run_start = i;
      run_length = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  std::string out = "[";
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == run_start) {
      // After an earlier piece its own colon is already written, so one more completes the "::".
      out += i == 0 ? "::" : ":";
      i += run_length - 1;
      continue;
    }
    out += fmt::format("{:x}", pieces[i]);
    if (i != 7) out += ':';
  }
  return out + "]";
}

// Applied after percent-decoding and mapping, so a "/" hidden as "%2F" in the host is refused as
// well.
bool is_forbidden_domain_point(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte <= 0x20 || byte == 0x7F || std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos;
}

// A domain in its ASCII form, lower case.
std::optional<std::string> ascii_domain(const std::string& domain) {
  const bool plain = std::ranges::all_of(domain, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::string ascii;
  // Labels already in "xn--" form go through the IDNA library too, instead of being copied
  // unchecked.
  if (plain && !ascii_lower(domain).starts_with("xn--") && !ascii_lower(domain).contains(".xn--")) {
    ascii = ascii_lower(domain);
  } else {
    auto mapped = idna_ascii(domain);
    if (!mapped) return std::nullopt;
    ascii = std::move(*mapped);
  }
  if (ascii.empty() || std::ranges::any_of(ascii, is_forbidden_domain_point)) return std::nullopt;
  return ascii;
}

std::optional<std::string> read_host(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (text.front() == '[') {
    if (text.back() != ']') return std::nullopt;
    // The first and last characters differ here, so the text has at least two and the length
    // cannot wrap.
    return ipv6_host(text.substr(1, text.size() - 2));
  }
  const auto domain = ascii_domain(percent_decoded(text));
  if (!domain) return std::nullopt;
  return ends_in_a_number(*domain) ? ipv4_host(*domain) : domain;
}

// A byte of a path segment as the path is written: controls, space, the
// bytes past ASCII and " # < > ? ` { } percent-encoded.
void append_path_byte(char c, std::string& out) {
  const auto byte = static_cast<unsigned char>(c);
  // A "%" is not in the set, so escapes already present pass through and are not encoded twice.
  if (byte < 0x20 || byte > 0x7E || std::string_view(" \"#<>?`{}").find(c) != std::string_view::npos) {
    out += fmt::format("%{:02X}", byte);
  } else {
    out += c;
  }
}

bool is_single_dot(std::string_view segment) { return segment == "." || ascii_lower(segment) == "%2e"; }

bool is_double_dot(std::string_view segment) {
  const std::string lower = ascii_lower(segment);
  return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// Resolves dot segments while splitting: "/a/./b/../c" gives "/a/c". A ".." with nothing left to
// remove is ignored, so the path cannot climb above its root.
std::string read_path(std::string_view text) {
  if (!text.empty() && is_slash(text.front())) text.remove_prefix(1);
  std::vector<std::string> segments;
  std::string buffer;
  for (std::size_t i = 0;; ++i) {
    const bool end = i == text.size();
    if (end || is_slash(text[i])) {
      if (is_double_dot(buffer)) {
        if (!segments.empty()) segments.pop_back();
        // A dot segment at the end leaves an empty segment behind, which keeps the closing slash:
        // "/a/b/.." gives "/a/".
        if (end) segments.emplace_back();
      } else if (is_single_dot(buffer)) {
        if (end) segments.emplace_back();
      } else {
        segments.push_back(std::move(buffer));
      }
      // This also puts the buffer back in a known state after the move above.
      buffer.clear();
      if (end) break;
    } else {
      append_path_byte(text[i], buffer);
    }
  }
  std::string path;
  for (const std::string& segment : segments) path += "/" + segment;
  return path.empty() ? "/" : path;
}

}  // namespace

std::optional<std::string> url_scheme(std::string_view text) {
  const std::string input = parser_input(text);
  if (input.empty() || !is_alpha(input.front())) return std::nullopt;
  for (std::size_t i = 1; i < input.size(); ++i) {
    const char c = input[i];
    if (c == ':') return ascii_lower(input.substr(0, i));
    // Any other character before the first colon means there is no scheme, so "a/b:c" has none.
    if (!is_ascii_alnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return std::nullopt;
}

bool is_standard_scheme(std::string_view scheme) { return find_scheme(scheme) != kSpecialSchemes.end(); }

std::optional<std::string> idna_ascii(const std::string& name) {
  char* ascii = nullptr;
  if (idn2_to_ascii_8z(name.c_str(), &ascii, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL) != IDN2_OK) return std::nullopt;
  std::string out = ascii_lower(ascii);
  idn2_free(ascii);
  return out;
}

std::optional<StandardUrl> read_standard_url(std::string_view text) {
  const auto scheme = url_scheme(text);
  if (!scheme) return std::nullopt;
  const auto special = find_scheme(*scheme);
  if (special == kSpecialSchemes.end()) return std::nullopt;
  const std::string input = parser_input(text);
  // url_scheme strips the text the same way, so its length plus the colon is a valid offset here.
  // The views below point into input.
  std::string_view rest = std::string_view(input).substr(scheme->size() + 1);
  StandardUrl url;
  url.scheme = *scheme;

  // Any run of slashes, either way, leads to the authority.
  while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
  const std::size_t authority_end = rest.find_first_of("/\\?#");
  std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);

  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    const std::size_t colon = userinfo.find(':');
    url.has_username = !userinfo.substr(0, colon).empty();
    // A colon with nothing after it does not count as a password.
    url.has_password = colon != std::string_view::npos && colon + 1 < userinfo.size();
    authority.remove_prefix(at + 1);
    if (authority.empty()) return std::nullopt;
  }
  // The port follows the last colon outside the brackets.
  std::size_t colon = std::string_view::npos;
  bool in_brackets = false;
  for (std::size_t i = 0; i < authority.size(); ++i) {
    if (authority[i] == '[') in_brackets = true;
    if (authority[i] == ']') in_brackets = false;
    // The search stops at the first such colon. In "a:1:2" the rest, "1:2", then fails the digit
    // test.
    if (authority[i] == ':' && !in_brackets) {
      colon = i;
      break;
    }
  }
  const auto host = read_host(authority.substr(0, colon));
  if (!host) return std::nullopt;
  url.host = *host;
  if (colon != std::string_view::npos) {
    const std::string_view digits = authority.substr(colon + 1);
    std::uint32_t port = 0;
    for (const char c : digits) {
      if (!is_ascii_digit(c)) return std::nullopt;
      port = port * 10 + static_cast<std::uint32_t>(c - '0');
      // Checking after each digit keeps a long run of digits from overflowing.
      if (port > 65535) return std::nullopt;
    }
    if (!digits.empty() && port != special->second) url.port = static_cast<std::uint16_t>(port);
  }

  const std::size_t query_at = rest.find_first_of("?#");
  url.path = read_path(rest.substr(0, query_at));
  if (query_at != std::string_view::npos) {
    const std::size_t fragment_at = rest.find('#', query_at);
    // Whichever mark comes first decides: in "#a?b" the "?" belongs to the fragment and there is
    // no query. A bare "?" still counts as a query.
    url.has_query = rest[query_at] == '?';
    url.has_fragment = fragment_at != std::string_view::npos;
  }
  return url;
}

}  // namespace pos
