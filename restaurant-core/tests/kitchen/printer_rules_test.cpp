/*
 * Runs two kitchen printer rules over tables of inputs: which host and port pairs are accepted,
 * and what text is shown for a printer's name. Each table row is one call, and its input is
 * printed on a mismatch so that the broken row can be found.
 */
#include "restaurant-core/src/kitchen/printer_rules.hpp"

#include <gtest/gtest.h>

namespace restaurant {
namespace {

TEST(KitchenPrinterAddress, PortFirstThenPrivateLiteralsOnly) {
  const std::string_view port = "the port must be 9100 to 9109 or 515";
  const std::string_view local = "the address is not a local network address";
  const struct {
    std::string_view host;
    std::uint16_t port;
    std::optional<std::string_view> refusal;
  } cases[] = {
      {"192.168.1.20", 9100, std::nullopt},
      {"192.168.1.20", 9109, std::nullopt},
      {"192.168.1.20", 515, std::nullopt},
      {"192.168.1.20", 9099, port},
      {"192.168.1.20", 9110, port},
      {"192.168.1.20", 516, port},
      {"8.8.8.8", 0, port},
      {"192.168.0.0", 9100, local},
      {"10.0.0.0", 9100, local},
      {"172.16.0.0", 9100, local},
      {"172.16.0.1", 9100, std::nullopt},
      {"10.0.0.1", 9100, std::nullopt},
      {"172.32.0.1", 9100, local},
      {"127.0.0.1", 9100, local},
      {"169.254.1.1", 9100, local},
      {"8.8.8.8", 9100, local},
      {"192.168.01.5", 9100, local},
      {"192.168.1", 9100, local},
      {"192.168.1.256", 9100, local},
      {"192.168.1.5 ", 9100, local},
      {"printer.local", 9100, local},
      {"", 9100, local},
      {"fd00::10", 9100, std::nullopt},
      {"fc00::", 9100, local},
      {"fc00::1", 9100, std::nullopt},
      {"fe80::1", 9100, local},
      {"::1", 9100, local},
      {"::ffff:192.168.1.5", 9100, local},
      {"[fd00::10]", 9100, local},
      {"fd00::10%eth0", 9100, local},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_printer_address(c.host, c.port), c.refusal) << c.host << " " << c.port;
  }
}

// One address-like part replaces the entire name with the fallback text. Four digits right after
// "Bar:" hide the name, one or six do not; 0xC0A8 hides it as a separate word, and .lan hides it
// in grill.lan-2 but not in grill.landing.
TEST(KitchenPrinterAddress, DisplayNameHidesAddresses) {
  const struct {
    std::string_view name;
    std::string_view shown;
  } cases[] = {
      {"  Grill  ", "Grill"},
      {"   ", "the kitchen printer"},
      {"192.168.1.20", "the kitchen printer"},
      {"Grill 10.0.0.5", "the kitchen printer"},
      {"fd00::10", "the kitchen printer"},
      {"Bar:9100", "the kitchen printer"},
      {"Bar :9100", "Bar :9100"},
      {"Bar:9", "Bar:9"},
      {"Bar:123456", "Bar:123456"},
      {"Grill 0xC0A8", "the kitchen printer"},
      {"Grill0xC0A8", "Grill0xC0A8"},
      {"grill.LOCAL", "the kitchen printer"},
      {"grill.lan-2", "the kitchen printer"},
      {"grill.landing", "grill.landing"},
      {"Station 1.2", "Station 1.2"},
  };
  for (const auto& c : cases) EXPECT_EQ(printer_display_name(c.name), c.shown) << c.name;
}

}  // namespace
}  // namespace restaurant
