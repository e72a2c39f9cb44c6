/*
 * Derives printer keys from names and reads and writes the address texts of network printers.
 * normalize_host ties the IPv6 half together: it trims, parses with parse_plain_ipv6 and writes
 * the result with format_ipv6, so different spellings of one address become the same text. Text
 * that does not parse is kept as trimmed, not refused. The functions share no state and report
 * unreadable input as none.
 */
#include "restaurant-core/src/records/printing/printer_hosts.hpp"

#include <fmt/format.h>

#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/text.hpp"

namespace restaurant {
namespace {

constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

// Up to 8 groups of 1 to 4 hex digits separated by ':', one empty run "::"
// allowed; the text holds only hex digits and ':' when this is called.
std::optional<Ipv6Address> parse_ipv6_groups(std::string_view text) {
  // Groups before "::" go to head and those after it to tail, since the length of the gap is known
  // only once the whole text has been read.
  std::array<std::uint16_t, 8> head{};
  std::array<std::uint16_t, 8> tail{};
  std::size_t head_count = 0;
  std::size_t tail_count = 0;
  bool compressed = false;

  std::size_t i = 0;
  // "::" alone leaves the loop below unentered and gives the all-zero address. A third colon is
  // caught there as a group without digits.
  if (text.starts_with("::")) {
    compressed = true;
    i = 2;
  } else if (text.starts_with(":")) {
    return std::nullopt;
  }
  while (i < text.size()) {
    std::size_t end = i;
    std::uint32_t group = 0;
    while (end < text.size() && text[end] != ':') {
      // hex_digit_value is negative for other characters, so the caller must have screened the
      // text. A long run of digits may wrap this unsigned value, but the digit count below rejects
      // it.
      group = group * 16 + static_cast<std::uint32_t>(pos::hex_digit_value(text[end]));
      ++end;
    }
    const std::size_t digits = end - i;
    if (digits == 0 || digits > 4) return std::nullopt;
    // Must come before the store: with eight groups held, a ninth would be written past the end of
    // head or could overfill the address.
    if (head_count + tail_count == 8) return std::nullopt;
    (compressed ? tail[tail_count++] : head[head_count++]) = static_cast<std::uint16_t>(group);
    if (end == text.size()) break;
    // end is at a ':'
    if (end + 1 < text.size() && text[end + 1] == ':') {
      if (compressed) return std::nullopt;
      compressed = true;
      i = end + 2;
    } else {
      if (end + 1 == text.size()) return std::nullopt;  // a lone trailing ':'
      i = end + 1;
    }
  }
  const std::size_t groups = head_count + tail_count;
  // "::" has to stand for at least one group, so with it at most seven may be written out; without
  // it exactly eight are needed.
  if (compressed ? groups > 7 : groups != 8) return std::nullopt;

  std::array<std::uint16_t, 8> all{};
  for (std::size_t g = 0; g < head_count; ++g) all[g] = head[g];
  // The tail is set flush with the end. For "fe80::1:2" head holds one group and tail two, which
  // land at 6 and 7, and groups 1 to 5 stay zero.
  for (std::size_t g = 0; g < tail_count; ++g) all[8 - tail_count + g] = tail[g];
  Ipv6Address address{};
  for (std::size_t g = 0; g < 8; ++g) {
    address[2 * g] = static_cast<std::uint8_t>(all[g] >> 8);
    address[2 * g + 1] = static_cast<std::uint8_t>(all[g] & 0xff);
  }
  return address;
}

// Matches ten zero bytes followed by ff ff, the form that carries an IPv4 address in its last four
// bytes.
bool is_ipv4_mapped(const Ipv6Address& address) {
  for (std::size_t i = 0; i < 10; ++i) {
    if (address[i] != 0) return false;
  }
  return address[10] == 0xff && address[11] == 0xff;
}

}  // namespace

std::string fnv1a_64_hex(std::string_view text) {
  std::uint64_t hash = kFnvOffsetBasis;
  for (const char c : text) {
    // Without the cast a byte above 0x7F could be sign-extended where char is signed, which would
    // change the hash, and with it the printer keys, between platforms.
    hash ^= static_cast<unsigned char>(c);
    hash *= kFnvPrime;
  }
  return fmt::format("{:016x}", hash);
}

std::string printer_key_for_name(std::string_view name) { return fmt::format("p{}", fnv1a_64_hex(name)); }

std::optional<Ipv4Address> parse_dotted_ipv4(std::string_view text) {
  Ipv4Address address{};
  std::size_t part = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    // When no dot is left, the length is npos and substr takes the rest of the text.
    const std::string_view digits = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    // The test for a fifth part guards the write to address below. Three digits at most also keep
    // value under 1000, so it cannot overflow.
    if (part == 4 || digits.empty() || digits.size() > 3) return std::nullopt;
    if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
    unsigned value = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) return std::nullopt;
    address[part++] = static_cast<std::uint8_t>(value);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (part != 4) return std::nullopt;
  return address;
}

bool is_private_lan_ipv4(const std::optional<Ipv4Address>& address) {
  if (!address) return false;
  const auto [a, b, c, d] = *address;
  if (a == 10) return !(b == 0 && c == 0 && d == 0);
  if (a == 172 && b >= 16 && b <= 31) return !(b == 16 && c == 0 && d == 0);
  if (a == 192 && b == 168) return !(c == 0 && d == 0);
  return false;
}

std::optional<Ipv6Address> parse_plain_ipv6(std::string_view text) {
  // Turns away dots, zone marks and brackets, and meets the precondition of parse_ipv6_groups.
  for (const char c : text) {
    if (c != ':' && pos::hex_digit_value(c) < 0) return std::nullopt;
  }
  auto address = parse_ipv6_groups(text);
  if (!address || is_ipv4_mapped(*address)) return std::nullopt;
  return address;
}

std::string format_ipv6(const Ipv6Address& address) {
  std::array<std::uint16_t, 8> groups{};
  for (std::size_t g = 0; g < 8; ++g) {
    groups[g] = static_cast<std::uint16_t>((address[2 * g] << 8) | address[2 * g + 1]);
  }
  // The first longest run of zero groups, when it is at least two long.
  std::size_t best_start = 8;
  // Starting at 1 with a strict comparison means a single zero group is never shortened and the
  // first of two equally long runs wins. best_start stays 8, which no group has, when there is no
  // such run.
  std::size_t best_length = 1;
  for (std::size_t g = 0; g < 8;) {
    if (groups[g] != 0) {
      ++g;
      continue;
    }
    std::size_t end = g;
    while (end < 8 && groups[end] == 0) ++end;
    if (end - g > best_length) {
      best_start = g;
      best_length = end - g;
    }
    g = end;
  }
  std::string out;
  for (std::size_t g = 0; g < 8; ++g) {
    if (g == best_start) {
      out += "::";
      // The loop's own step adds the last one. For 2001:db8::1 the run starts at 2 and is five
      // long, so g becomes 6, then 7, and the "1" follows "::" without another colon.
      g += best_length - 1;
      continue;
    }
    if (!out.empty() && !out.ends_with(':')) out += ':';
    out += fmt::format("{:x}", groups[g]);
  }
  return out;
}

std::string normalize_host(std::string_view text) {
  const std::string_view trimmed = pos::trim(text);
  if (trimmed.find(':') != std::string_view::npos) {
    if (auto address = parse_plain_ipv6(trimmed)) return format_ipv6(*address);
  }
  return std::string(trimmed);
}

}  // namespace restaurant
