#include "restaurant-core/src/gateway/hub_extension.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"

namespace restaurant {
namespace {

TEST(RestaurantHubExtension, NamesItselfAndItsMethods) {
  const RestaurantHubExtension extension;
  EXPECT_EQ(extension.name(), "tovira_restaurant");
  EXPECT_EQ(extension.method_prefix(), "tovira_restaurant.api.");
}

TEST(RestaurantHubExtension, GivesEachClientItsTopics) {
  struct Case {
    const char* name;
    HubClientDescription client;
    std::vector<std::string> topics;
  };
  const auto settings = [](const char* text) { return *pos::parse_json(text); };
  const std::vector<Case> cases = {
      {"paired device", {"dev-7", "kds", settings(R"({"station":"Grill"})")}, {"*"}},
      {"kitchen display", {std::nullopt, "kds", settings(R"({"station":" Grill "})")}, {"station: Grill "}},
      {"kitchen display without station", {std::nullopt, "kds", settings(R"({"station":3})")}, {}},
      {"settings not an object", {std::nullopt, "kds", settings(R"(["Grill"])")}, {}},
      {"other screen", {std::nullopt, "menu", settings(R"({"station":"Grill"})")}, {}},
  };
  const RestaurantHubExtension extension;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(extension.event_topics(c.client), c.topics);
  }
}

}  // namespace
}  // namespace restaurant
