#pragma once

// The rules for the outlet's kitchen printers: which addresses may be printed
// to, and how a printer is named in messages without showing an address.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace restaurant {

// None when the port is 9100 to 9109 or 515 and the host, exactly as stored,
// is a private IPv4 literal or a unique-local IPv6 literal; otherwise
// "the port must be 9100 to 9109 or 515" (checked first) or
// "the address is not a local network address". Host names are refused.
std::optional<std::string_view> check_printer_address(std::string_view host, std::uint16_t port);

// The trimmed name, or "the kitchen printer" when it is blank or looks like a
// network address (a dotted quad, an IPv6 run, a host:port, a hex literal, a
// .local or .lan name).
std::string printer_display_name(std::string_view name);

// "Printer {name} is not set up on this device": how every road words a
// printer this device lacks (the print failure status recognises it).
std::string printer_not_set_up_text(std::string_view name);

}  // namespace restaurant
