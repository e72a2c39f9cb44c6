#include "restaurant-core/src/records/setup/known_sites.hpp"

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"

namespace restaurant {
namespace {

TEST(SiteKey, IsTheOriginWithItsPortOnlyWhenNotTheDefault) {
  const struct {
    std::string_view address;
    std::optional<std::string> key;
  } cases[] = {
      {" https://ERP.Example.com ", "https://erp.example.com"},
      {"https://erp.example.com:443/api/method/ping?x=1", "https://erp.example.com"},
      {"https://admin:pw@erp.example.com/app", "https://erp.example.com"},
      {"http://erp.example.com", "http://erp.example.com"},
      {"http://erp.example.com:80/", "http://erp.example.com"},
      {"https://erp.example.com:8443/app", "https://erp.example.com:8443"},
      {"erp.example.com", std::nullopt},
      {"https://", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(site_key(c.address), c.key) << c.address;
}

TEST(KnownSites, FindsANameByAnyAddressOfTheSiteAndReplacesIt) {
  KnownSites sites;
  remember_site_name(sites, "https://erp.example.com/app", "Old Name");
  remember_site_name(sites, "https://ERP.example.com", "Main Site");
  remember_site_name(sites, "not an address", "Nowhere");

  EXPECT_EQ(site_name_for(sites, "https://erp.example.com:443/api/method/x"), "Main Site");
  EXPECT_EQ(site_name_for(sites, "http://erp.example.com"), std::nullopt);
  EXPECT_EQ(site_name_for(sites, "not an address"), std::nullopt);
}

TEST(MaskSiteUrls, NamesKnownSitesAndHidesErpMethods) {
  KnownSites sites;
  remember_site_name(sites, "https://erp.example.com", "Main Site");
  remember_site_name(sites, "https://test.example.com:8443", "Test Site");

  const struct {
    std::string_view message;
    std::string_view masked;
  } cases[] = {
      {"The server could not be reached", "The server could not be reached"},
      {"Request failed for https://erp.example.com/api/method/pos.ping.", "Request failed for Main Site."},
      {"error sending request for https://other.example/api/method/x", "error sending request for the ERPNext site"},
      {"https://other.example/api and https://other.example/apiv2/x",
       "https://other.example/api and https://other.example/apiv2/x"},
      {"(at https://erp.example.com/app) or \"https://erp.example.com\"", "(at Main Site) or \"Main Site\""},
      {"[https://other.example/api/x] <https://erp.example.com>", "[the ERPNext site] <Main Site>"},
      {"Tried https://erp.example.com...", "Tried Main Site..."},
      {"see https://erp.example.com,\u00a0then http://other.example/api/x;",
       "see Main Site,\u00a0then the ERPNext site;"},
      {"HTTPS://erp.example.com/api/method/x", "HTTPS://erp.example.com/api/method/x"},
      {"https://test.example.com:8443/app and https://test.example.com/app",
       "Test Site and https://test.example.com/app"},
      {"https://erp.example.com:9443/api/x", "the ERPNext site"},
  };
  for (const auto& c : cases) EXPECT_EQ(mask_site_urls(sites, c.message), c.masked) << c.message;
}

TEST(KnownSite, ReadsTheObjectOrTheArrayForm) {
  const KnownSite expected{"https://erp.example.com", "Main Site"};
  for (const std::string_view text : {R"({"name":"Main Site","url":"https://erp.example.com","x":1})",
                                      R"(["https://erp.example.com","Main Site"])"}) {
    EXPECT_EQ(pos::read_json_text(text, read_known_site), expected) << text;
  }
  const auto missing = pos::read_json_text(R"({"url":"https://erp.example.com"})", read_known_site);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "missing field `name`");
}

}  // namespace
}  // namespace restaurant
