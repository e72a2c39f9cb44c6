#include "restaurant-core/src/records/setup/gateway_answer.hpp"

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/tests/support/log_capture.hpp"

namespace restaurant {

void PrintTo(const GatewayAnswer& answer, std::ostream* out) {
  *out << gateway_answer_name(answer);
  if (const auto* site = std::get_if<GatewaySite>(&answer)) *out << "(" << site->url << ", " << site->name << ")";
}

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string repeated(std::string_view part, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += part;
  return text;
}

std::string site_body(std::string_view url, std::string_view name) {
  return R"({"ok":true,"site_url":")" + std::string(url) + R"(","site_name":")" + std::string(name) + R"("})";
}

TEST(ReadGatewayAnswer, ReadsEachAnswerAndLogsTheUnusableOnes) {
  constexpr std::string_view kNoSite = "warning sign-in gateway: a site answer without a usable site";
  const struct {
    unsigned status;
    std::optional<std::string> body;  // JSON text; none for no body
    GatewayAnswer answer;
    std::string log;  // empty: nothing logged
  } cases[] = {
      {200, std::nullopt, GatewayUnreachable{}, ""},
      {200, site_body(" https://Shop.Tovira.Example/ ", "  Shop One "),
       GatewaySite{"https://shop.tovira.example", "Shop One"}, ""},
      {200, site_body("https://shop.tovira.example", repeated("a", 120)),
       GatewaySite{"https://shop.tovira.example", repeated("a", 120)}, ""},
      {200, site_body("http://shop.tovira.example", "Shop"), GatewayUnreachable{}, std::string(kNoSite)},
      {200, site_body("https://shop.tovira.example", repeated("a", 121)), GatewayUnreachable{}, std::string(kNoSite)},
      {200, site_body("https://shop.tovira.example", "see https://x"), GatewayUnreachable{}, std::string(kNoSite)},
      {200, R"({"ok":true,"site_url":"https://shop.tovira.example"})", GatewayUnreachable{}, std::string(kNoSite)},
      {401, R"({"ok":false,"code":"auth"})", GatewayAuth{}, ""},
      {409, R"({"ok":false,"code":"many"})", GatewayMany{}, ""},
      {429, R"({"ok":false,"code":"slow_down","site_url":"https://x.example","retry":[1,2]})", GatewaySlowDown{}, ""},
      {401, R"({"code":"auth"})", GatewayUnreachable{}, "info sign-in gateway: no usable answer status=401 code=auth"},
      {409, R"({"ok":"false","code":"many"})", GatewayUnreachable{},
       "info sign-in gateway: no usable answer status=409 code=many"},
      {401, R"({"ok":false,"code":"many"})", GatewayUnreachable{},
       "info sign-in gateway: no usable answer status=401 code=many"},
      {201, site_body("https://shop.tovira.example", "Shop"), GatewayUnreachable{},
       R"(info sign-in gateway: no usable answer status=201 code="")"},
      {200, R"(["ok",true])", GatewayUnreachable{}, R"(info sign-in gateway: no usable answer status=200 code="")"},
  };
  for (const auto& c : cases) {
    std::optional<pos::JsonValue> body;
    if (c.body) body = pos::parse_json(*c.body).value();
    const pos::testing::LogCapture log;
    EXPECT_EQ(read_gateway_answer(static_cast<std::uint16_t>(c.status), body), c.answer) << c.body.value_or("none");
    if (c.log.empty()) {
      EXPECT_THAT(log.lines(), IsEmpty()) << c.body.value_or("none");
    } else {
      EXPECT_THAT(log.lines(), ElementsAre(c.log)) << c.body.value_or("none");
    }
  }
}

TEST(CleanDisplayText, KeepsOnlyAShortPrintableNameWithoutAnAddress) {
  const struct {
    pos::JsonValue value;
    std::optional<std::string> text;
  } cases[] = {
      {pos::JsonValue("\u00a0 Caf\u00e9 Nord \t"), "Caf\u00e9 Nord"},
      {pos::JsonValue(repeated("\u0645", 12)), repeated("\u0645", 12)},  // counted in characters, not bytes
      {pos::JsonValue(repeated("\u0645", 13)), std::nullopt},
      {pos::JsonValue("  "), std::nullopt},
      {pos::JsonValue("Bell\u0007"), std::nullopt},
      {pos::JsonValue("Del\u007f"), std::nullopt},
      {pos::JsonValue("Next\u0085Line"), std::nullopt},
      {pos::JsonValue("Shop\u00a0One"), "Shop\u00a0One"},
      {pos::JsonValue("ftp://shop"), std::nullopt},
      {pos::JsonValue(12), std::nullopt},
      {pos::JsonValue(nullptr), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clean_display_text(&c.value, 12), c.text);
  }
  EXPECT_EQ(clean_display_text(nullptr, 12), std::nullopt);
}

TEST(AcceptGatewaySite, TrustsTheGatewayDomainAndTheDirectoryHosts) {
  const std::vector<std::string> directory = {"not a url", "https://EvilTovira.Example:8443/erp/",
                                              "https://tovira.example.net"};
  const struct {
    std::string_view named;
    std::optional<std::string> alone;           // with no directory
    std::optional<std::string> with_directory;  // with the one above
  } cases[] = {
      {"https://tovira.example/", "https://tovira.example", "https://tovira.example"},
      {" https://Shop.Tovira.Example/desk// ", "https://shop.tovira.example/desk", "https://shop.tovira.example/desk"},
      {"https://a.b.tovira.example:8443", "https://a.b.tovira.example:8443", "https://a.b.tovira.example:8443"},
      {"https://eviltovira.example/other", std::nullopt, "https://eviltovira.example/other"},
      {"https://tovira.example.net", std::nullopt, "https://tovira.example.net"},
      {"https://tovira.example.org", std::nullopt, std::nullopt},
      {"https://.tovira.example", std::nullopt, std::nullopt},
      {"http://shop.tovira.example", std::nullopt, std::nullopt},
      {"https://user@shop.tovira.example", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(accept_gateway_site("tovira.example", c.named, {}), c.alone) << c.named;
    EXPECT_EQ(accept_gateway_site("tovira.example", c.named, directory), c.with_directory) << c.named;
  }
  EXPECT_EQ(accept_gateway_site("", "https://shop.example", directory), std::nullopt);
}

}  // namespace
}  // namespace restaurant
