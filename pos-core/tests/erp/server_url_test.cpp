/*
 * Checks the server address a user types, in two tables: the base URL an accepted address is
 * reduced to, and the message for a refused one.
 */
#include "pos-core/src/erp/server_url.hpp"

#include <string_view>

#include <gtest/gtest.h>

namespace pos {
namespace {

TEST(ValidateServerUrl, NormalisesWhatItAccepts) {
  // Blanks around the address go, wide ones such as U+3000 included, and so do trailing slashes.
  // Scheme and host become lower case. Port 443 is dropped as the https default while 8443 stays,
  // and a path such as /site/one is kept.
  const struct {
    std::string_view text;
    std::string_view base;
  } cases[] = {
      {"  https://ERP.Example.COM/ \t", "https://erp.example.com"},
      {"HTTPS://erp.example.com", "https://erp.example.com"},
      {"https://erp.example.com:8443//", "https://erp.example.com:8443"},
      {"https://erp.example.com:443/", "https://erp.example.com"},
      {"https://erp.example.com/site/one/", "https://erp.example.com/site/one"},
      {"\u3000https://127.0.0.1:9000\u00a0", "https://127.0.0.1:9000"},
      {"https://[::1]:8443/", "https://[::1]:8443"},
      // An international name in its ASCII form, whatever the process locale.
      {"https://B\u00fccher.Example/shop", "https://xn--bcher-kva.example/shop"},
      {"https://xn--bcher-kva.example", "https://xn--bcher-kva.example"},
  };
  for (const auto& c : cases) EXPECT_EQ(validate_server_url(c.text), c.base) << c.text;
}

TEST(ValidateServerUrl, RefusesWithTheFirstBrokenRule) {
  // A part counts as present even when it is empty: a lone "?" is a query, and ":pw@" with no user
  // name is still credentials. The last row breaks three rules and gets the message about the
  // scheme, which is checked first.
  const struct {
    std::string_view text;
    std::string_view message;
  } cases[] = {
      {"", "Server URL is not a valid URL"},
      {"   ", "Server URL is not a valid URL"},
      {"erp.example.com", "Server URL is not a valid URL"},
      {"https://erp example.com", "Server URL is not a valid URL"},
      {"http://erp.example.com", "Server URL must start with https://"},
      {"ftp://erp.example.com", "Server URL must start with https://"},
      {"https://admin@erp.example.com", "Server URL must not contain credentials"},
      {"https://admin:pw@erp.example.com", "Server URL must not contain credentials"},
      {"https://:pw@erp.example.com", "Server URL must not contain credentials"},
      {"https://erp.example.com/?site=1", "Server URL must not contain a query or fragment"},
      {"https://erp.example.com/#top", "Server URL must not contain a query or fragment"},
      {"https://erp.example.com?", "Server URL must not contain a query or fragment"},
      {"http://admin@erp.example.com?x", "Server URL must start with https://"},  // rules in order
  };
  for (const auto& c : cases) {
    const auto result = validate_server_url(c.text);
    // Asserted, since error() may be read only when the result holds no value.
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error(), c.message) << c.text;
  }
}

}  // namespace
}  // namespace pos
