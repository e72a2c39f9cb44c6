/*
 * Decides whether a kitchen printer may be sent to at a given address, and words printer names for
 * messages. The address check works on the literal text alone and looks nothing up, so a host name
 * fails it. Its result is the problem, and an empty optional means accepted.
 */
#include "restaurant-core/src/kitchen/printer_rules.hpp"

#include <algorithm>
#include <regex>

#include <fmt/format.h>

#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/text.hpp"
#include "restaurant-core/src/records/printing/printer_hosts.hpp"

namespace restaurant {
namespace {

constexpr std::string_view kBadPort = "the port must be 9100 to 9109 or 515";
constexpr std::string_view kNotLocal = "the address is not a local network address";

bool unique_local_ipv6(std::string_view host) {
  const std::optional<Ipv6Address> address = parse_plain_ipv6(host);
  // Unique-local addresses begin with the byte fc or fd. The one address that is fc followed by
  // zeros alone names the network itself and is refused below.
  if (!address || ((*address)[0] != 0xfc && (*address)[0] != 0xfd)) return false;
  const Ipv6Address network{0xfc};
  return *address != network;
}

// Errs towards hiding a name. "kitchen:9100" matches as host and port, but "Bar:5" has too few
// digits and "Floor 1: 20" has a space after the colon; "grill.local" matches, "grill.locale" does
// not.
bool looks_like_address(const std::string& name) {
  // Patterns on the name as given, then on its ASCII lower case.
  static const std::regex kAsGiven(R"([0-9]\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9])"
                                   R"(|:[0-9A-Fa-f]*:)"
                                   R"(|[^\t\n\v\f\r :]:[0-9]{2,5}(?![0-9]))");
  static const std::regex kLowered(R"((^|[^a-z0-9_])0x[0-9a-f]{4}|\.(local|lan)(?![a-z0-9_]))");
  return std::regex_search(name, kAsGiven) || std::regex_search(pos::ascii_lower(name), kLowered);
}

}  // namespace

std::optional<std::string_view> check_printer_address(std::string_view host, std::uint16_t port) {
  if (!((port >= 9100 && port <= 9109) || port == 515)) return kBadPort;
  if (host.empty() || host.size() > 45) return kNotLocal;
  for (const char c : host) {
    // Refuses spaces, control characters and non-ASCII bytes. Where char is signed, bytes above
    // 127 are negative and fall under the first comparison; where it is unsigned, the second one
    // catches them.
    if (c < 33 || c > 126) return kNotLocal;
  }
  if (host.find(':') != std::string_view::npos) {
    return unique_local_ipv6(host) ? std::nullopt : std::optional(kNotLocal);
  }
  return is_private_lan_ipv4(parse_dotted_ipv4(host)) ? std::nullopt : std::optional(kNotLocal);
}

std::string printer_display_name(std::string_view name) {
  const std::string trimmed(pos::trim(name));
  if (trimmed.empty() || looks_like_address(trimmed)) return "the kitchen printer";
  return trimmed;
}

std::string printer_not_set_up_text(std::string_view name) {
  return fmt::format("Printer {} is not set up on this device", name);
}

}  // namespace restaurant
