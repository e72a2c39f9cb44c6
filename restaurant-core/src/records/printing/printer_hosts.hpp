#pragma once

// Printer names and addresses: the stable key of a printer name, the host
// texts a network printer may be given (IPv4 and plain IPv6 literals), and the
// names of the spooler's installed printers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace restaurant {

// The 64-bit FNV-1a hash of the text's bytes as 16 lower-case hex digits.
std::string fnv1a_64_hex(std::string_view text);

// "p" and the 64-bit FNV-1a hash of the name's bytes as 16 lower-case hex
// digits; the name is hashed as given (not trimmed, case kept).
std::string printer_key_for_name(std::string_view name);

using Ipv4Address = std::array<std::uint8_t, 4>;
using Ipv6Address = std::array<std::uint8_t, 16>;

// Four dot-separated parts of 1 to 3 decimal digits each, none of two or more
// digits starting with "0", each 0 to 255; none otherwise.
std::optional<Ipv4Address> parse_dotted_ipv4(std::string_view text);

// 10/8, 172.16/12 and 192.168/16, each without its network address itself.
bool is_private_lan_ipv4(const std::optional<Ipv4Address>& address);

// An IPv6 literal of hex digits and colons only (no dotted tail, zone or
// brackets) that is not IPv4-mapped; none otherwise.
std::optional<Ipv6Address> parse_plain_ipv6(std::string_view text);

// The canonical text: lower case, no leading zeros, the first longest run of
// two or more zero groups written "::".
std::string format_ipv6(const Ipv6Address& address);

// The trimmed text; a plain IPv6 literal in its canonical text.
std::string normalize_host(std::string_view text);

}  // namespace restaurant
