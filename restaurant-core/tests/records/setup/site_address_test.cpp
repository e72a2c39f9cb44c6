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

// Addresses a browser reads one way, whatever another URL parser makes of them.
TEST(NormalizeSiteUrl, ReadsAddressesAsTheUrlStandardDoes) {
  const struct {
    std::string_view text;
    std::string_view normal;  // or the reason
  } cases[] = {
      // Accepted.
      {"https:erp.example.com", "https://erp.example.com"},
      {"https:/erp.example.com/app", "https://erp.example.com/app"},
      {"https:///erp.example.com", "https://erp.example.com"},
      {"https:\\\\erp.example.com\\app\\", "https://erp.example.com/app"},
      {"https://erp.exa\tmple.com/a\nb", "https://erp.example.com/ab"},
      {"https://erp.example.com/my site/", "https://erp.example.com/my%20site"},
      {"https://erp.example.com/caf\u00e9", "https://erp.example.com/caf%C3%A9"},
      {"https://erp.example.com/a/./b/../c/%2E%2e/d", "https://erp.example.com/a/d"},
      {"https://ERP.example.com:0443", "https://erp.example.com"},
      {"https://erp.example.com:/x", "https://erp.example.com/x"},
      {"https://er%70.Example.com", "https://erp.example.com"},
      {"https://:@erp.example.com", "https://erp.example.com"},
      {"https://erp.example.com.", "https://erp.example.com."},
      {"https://0x7f.1:8443", "https://127.0.0.1:8443"},
      {"https://3232235777", "https://192.168.1.1"},
      {"https://[0:0:0::1]/", "https://[::1]"},
      {"https://[2001:DB8:0:0:1:0:0:1]", "https://[2001:db8::1:0:0:1]"},
      {"https://[::ffff:192.168.1.1]", "https://[::ffff:c0a8:101]"},
      {"https://B\u00dcCHER.example", "https://xn--bcher-kva.example"},
      // Refused.
      {"https://", "not a URL"},
      {"https://user@", "not a URL"},
      {"https://erp.example.com:65536", "not a URL"},
      {"https://erp.example.com:8a", "not a URL"},
      {"https://exa mple.com", "not a URL"},
      {"https://a%zzb.example", "not a URL"},
      {"https://a<b.example", "not a URL"},
      {"https://256.0.0.1", "not a URL"},
      {"https://1.2.3.4.5", "not a URL"},
      {"https://[::1", "not a URL"},
      {"https://[1::2::3]", "not a URL"},
      {"https://[::1.2.3.04]", "not a URL"},
      {"//erp.example.com", "not a URL"},
      {"1https://erp.example.com", "not a URL"},
      {"http:erp.example.com", "not https"},
      {"wss://erp.example.com", "not https"},
      {"mailto:ops@example.com", "not https"},
      {"https://user:@erp.example.com", "has a user or password"},
      {"https://:secret@erp.example.com/a", "has a user or password"},
      {"https://a@b@erp.example.com", "has a user or password"},
      {"https://erp.example.com/#", "has a query or fragment"},
      {"https://erp.example.com/app?", "has a query or fragment"},
  };
  for (const auto& c : cases) {
    const auto result = normalize_site_url(c.text);
    EXPECT_EQ(result ? *result : result.error(), c.normal) << c.text;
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
