#pragma once

// What the sign-in gateway said about a user's site, read from its HTTP
// answer, and the test a site it names must pass before the till trusts it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "pos-core/src/json/value.hpp"

namespace restaurant {

// The gateway named the user's site: a normal site address and its display name.
struct GatewaySite {
  std::string url;
  std::string name;

  bool operator==(const GatewaySite&) const = default;
};
// The account belongs to more than one site.
struct GatewayMany {
  bool operator==(const GatewayMany&) const = default;
};
// Too many attempts: the till is to wait before trying again.
struct GatewaySlowDown {
  bool operator==(const GatewaySlowDown&) const = default;
};
// The gateway refused the user's sign-in.
struct GatewayAuth {
  bool operator==(const GatewayAuth&) const = default;
};
// No answer, or one that fits no rule.
struct GatewayUnreachable {
  bool operator==(const GatewayUnreachable&) const = default;
};

using GatewayAnswer = std::variant<GatewaySite, GatewayMany, GatewaySlowDown, GatewayAuth, GatewayUnreachable>;

// "Site", "Many", "SlowDown", "Auth" or "Unreachable", as logs name the answer.
std::string_view gateway_answer_name(const GatewayAnswer& answer);

// The longest site name the gateway may give.
inline constexpr std::size_t kGatewaySiteNameMax = 120;

// The gateway's answer from its status and JSON body (none when there was no
// usable body). A site answer needs "ok" true, an https "site_url" and a clean
// "site_name"; the refusals need "ok" exactly false and their status and code.
// Logs a site answer without a usable site (warn) and any other unusable
// answer (info, with its status and code).
GatewayAnswer read_gateway_answer(std::uint16_t status, const std::optional<pos::JsonValue>& body);

// A JSON string fit to show as a name: trimmed, 1 to `max_chars` characters,
// no control characters (C0, DEL, C1) and no "://". None otherwise.
std::optional<std::string> clean_display_text(const pos::JsonValue* value, std::size_t max_chars);

// The normal form of the address the gateway named, when the till may trust
// it: its host is `gateway_host` (the set-up passes the gateway's trust
// domain), a subdomain of it, or the host of one of the directory's site
// addresses. None otherwise.
std::optional<std::string> accept_gateway_site(std::string_view gateway_host, std::string_view named_address,
                                               std::span<const std::string> directory_addresses);

}  // namespace restaurant
