#pragma once

// The payment provider's cloud addresses and the terminal client's numbers,
// held by the core from its start.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pos {

// The provider's production and test hosts. They are settings of the build,
// both empty unless it names them.
struct PaymentTerminalHosts {
  std::string production;
  std::string test;
};

struct PaymentTerminalSettings {
  std::string production_base_url;  // empty without a usable host
  std::string test_base_url;
  // The terminal client reads these two.
  std::int64_t first_value = 20;
  std::int64_t second_value = 0;

  bool operator==(const PaymentTerminalSettings&) const = default;
};

// "https://{host}:8201/API/CloudBasedIntegration/V1/" for the trimmed host;
// none when it is blank or not a DNS name.
std::optional<std::string> payment_terminal_base_url(std::string_view host);

// The settings on those hosts; a host without an address leaves its address empty.
PaymentTerminalSettings payment_terminal_settings(const PaymentTerminalHosts& hosts);

}  // namespace pos
