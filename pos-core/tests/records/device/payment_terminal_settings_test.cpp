#include "pos-core/src/records/device/payment_terminal_settings.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pos {
namespace {

struct HostCase {
  std::string host;
  std::optional<std::string> url;
};

TEST(PaymentTerminalBaseUrl, OnlyADnsNameMakesAnAddress) {
  const std::vector<HostCase> cases = {
      {"pay.example", "https://pay.example:8201/API/CloudBasedIntegration/V1/"},
      {"  uat-pay.example.com\t", "https://uat-pay.example.com:8201/API/CloudBasedIntegration/V1/"},
      {"Pay.Example", "https://Pay.Example:8201/API/CloudBasedIntegration/V1/"},
      {"localhost", "https://localhost:8201/API/CloudBasedIntegration/V1/"},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"pay.example:443", std::nullopt},
      {"pay.example/x", std::nullopt},
      {"user@pay.example", std::nullopt},
      {"https://pay.example", std::nullopt},
      {"pay..example", std::nullopt},
      {".pay.example", std::nullopt},
      {"pay.example.", std::nullopt},
      {"-pay.example", std::nullopt},
      {"pay-.example", std::nullopt},
      {"pay example", std::nullopt},
      {std::string(64, 'a') + ".example", std::nullopt},
      {std::string(63, 'a') + ".example",
       "https://" + std::string(63, 'a') + ".example:8201/API/CloudBasedIntegration/V1/"},
  };
  for (const auto& [host, url] : cases) EXPECT_EQ(payment_terminal_base_url(host), url) << host;
}

TEST(PaymentTerminalSettings, EmptyHostsLeaveBothAddressesEmpty) {
  const PaymentTerminalSettings settings = payment_terminal_settings({});
  EXPECT_EQ(settings.production_base_url, "");
  EXPECT_EQ(settings.test_base_url, "");
  EXPECT_EQ(settings.first_value, 20);
  EXPECT_EQ(settings.second_value, 0);
}

TEST(PaymentTerminalSettings, EachHostGivesItsOwnAddress) {
  const PaymentTerminalSettings settings = payment_terminal_settings({"pay.example", "bad host"});
  EXPECT_EQ(settings.production_base_url, "https://pay.example:8201/API/CloudBasedIntegration/V1/");
  EXPECT_EQ(settings.test_base_url, "");
}

}  // namespace
}  // namespace pos
