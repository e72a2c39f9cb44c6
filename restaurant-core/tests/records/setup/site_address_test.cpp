#include "restaurant-core/src/records/setup/site_address.hpp"

#include <optional>
#include <string_view>

#include <gtest/gtest.h>

namespace restaurant {
namespace {

TEST(NormalizeSiteUrl, GivesTheNormalAddressOrTheReason) {
  const struct {
    std::string_view text;
    std::string_view normal;
    std::string_view reason;  // empty when accepted
  } cases[] = {
      {" \thttps://ERP.Example.COM/  ", "https://erp.example.com", ""},
      {"https://erp.example.com:443/site//", "https://erp.example.com/site", ""},
      {"https://erp.example.com:8443/", "https://erp.example.com:8443", ""},
      {"http://erp.example.com", "", "not https"},
      {"erp.example.com", "", "not a URL"},
      {"https://admin@erp.example.com", "", "has a user or password"},
      {"https://admin:secret@erp.example.com", "", "has a user or password"},
      {"https://erp.example.com?", "", "has a query or fragment"},
      {"https://erp.example.com/#top", "", "has a query or fragment"},
  };
  for (const auto& c : cases) {
    const auto result = normalize_site_url(c.text);
    if (c.reason.empty()) {
      EXPECT_EQ(result, c.normal) << c.text;
    } else {
      ASSERT_FALSE(result) << c.text;
      EXPECT_EQ(result.error(), c.reason) << c.text;
    }
  }
}

TEST(SiteHost, IsTheLowerCaseHostOfAnAbsoluteUrl) {
  const struct {
    std::string_view text;
    std::optional<std::string> host;
  } cases[] = {
      {"https://ERP.Example.com:8443/app?x=1", "erp.example.com"},
      {"http://user@Shop.Example", "shop.example"},
      {"erp.example.com", std::nullopt},
      {"https://", std::nullopt},
      {"https://B\u00fccher.Example/x", "xn--bcher-kva.example"},
      {" https://erp.example.com", std::nullopt},
      {"https://erp.example.com\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(site_host(c.text), c.host) << c.text;
}

}  // namespace
}  // namespace restaurant
