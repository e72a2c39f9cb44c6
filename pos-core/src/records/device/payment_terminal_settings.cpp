/*
 * Builds the provider's base addresses from configured host names, letting a host into the fixed
 * address pattern only after it passes a DNS name check.
 */
#include "pos-core/src/records/device/payment_terminal_settings.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "pos-core/src/base/text.hpp"

namespace pos {

namespace {

bool is_host_label(std::string_view label) {
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
  return std::ranges::all_of(label, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// Letters, digits and hyphens in dot-separated labels: nothing that could
// add a port, a path or credentials to the address.
bool is_dns_name(std::string_view host) {
  // The limits are 253 characters for the name and 63 for each label.
  if (host.empty() || host.size() > 253) return false;
  while (true) {
    const auto dot = host.find('.');
    // Without a further dot, substr takes the whole rest. An empty label fails, so "a..b" and a
    // trailing dot as in "a.b." are refused, as is "a.b:80" for its colon.
    if (!is_host_label(host.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    host.remove_prefix(dot + 1);
  }
}

}  // namespace

std::optional<std::string> payment_terminal_base_url(std::string_view host) {
  host = trim(host);
  if (!is_dns_name(host)) return std::nullopt;
  return fmt::format("https://{}:8201/API/CloudBasedIntegration/V1/", host);
}

PaymentTerminalSettings payment_terminal_settings(const PaymentTerminalHosts& hosts) {
  return {
      .production_base_url = payment_terminal_base_url(hosts.production).value_or(""),
      .test_base_url = payment_terminal_base_url(hosts.test).value_or(""),
  };
}

}  // namespace pos
