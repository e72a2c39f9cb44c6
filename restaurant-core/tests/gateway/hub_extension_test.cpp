/*
 * Checks what the hub extension decides for its clients: the names it answers to, the event topics
 * a client hears, and which screens may be paired. Names and topics are tested with a null
 * context, as neither needs the pulled stations. Pairing shares one RestaurantPullContext with the
 * extension and fills it between calls, so the extension has to read the stations at the time of
 * the check.
 */
#include "restaurant-core/src/gateway/hub_extension.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/hub/push/push.hpp"
#include "pos-core/src/json/parse.hpp"

namespace restaurant {
namespace {

TEST(RestaurantHubExtension, NamesItselfAndItsMethods) {
  const RestaurantHubExtension extension(nullptr);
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
  // A device id outranks kind and settings: dev-7 has a usable station yet gets just "*". Without
  // an id, a "kds" client needs a text station, which is percent-encoded untrimmed, so " Grill "
  // becomes "station:%20Grill%20".
  const std::vector<Case> cases = {
      {"paired device", {"dev-7", "kds", settings(R"({"station":"Grill"})")}, {"*"}},
      {"kitchen display", {std::nullopt, "kds", settings(R"({"station":" Grill "})")}, {"station:%20Grill%20"}},
      {"kitchen display without station", {std::nullopt, "kds", settings(R"({"station":3})")}, {}},
      {"settings not an object", {std::nullopt, "kds", settings(R"(["Grill"])")}, {}},
      {"other screen", {std::nullopt, "menu", settings(R"({"station":"Grill"})")}, {}},
  };
  const RestaurantHubExtension extension(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(extension.event_topics(c.client), c.topics);
  }
  // A display of a station whose name has spaces hears the events of its lines.
  const std::vector<std::string> station = {"Hot Kitchen"};
  // Ties the listening side to the sending side: if the two encoded "Hot Kitchen" differently, the
  // display would miss its events.
  EXPECT_EQ(extension.event_topics({std::nullopt, "kds", settings(R"({"station":"Hot Kitchen"})")}).at(0),
            pos::station_event_topics(station).at(1));
}

TEST(RestaurantHubExtension, PairsOnlyKitchenDisplaysOfEnabledStations) {
  auto stations = std::make_shared<RestaurantPullContext>();
  const RestaurantHubExtension extension(stations);
  const auto scope = [](const char* text) { return *pos::parse_json(text); };
  const auto refusal = [&](std::string_view kind, const char* settings) {
    const auto checked = extension.check_screen_kind(kind, scope(settings));
    return checked ? std::string() : checked.error().message;
  };
  // The kind is judged first: this station is well formed and nothing has been pulled yet, but the
  // message is about "menu".
  EXPECT_EQ(refusal("menu", R"({"station":"Grill"})"),
            R"(A restaurant screen is a kitchen display ("kds"), not "menu")");
  EXPECT_EQ(refusal("kds", R"({"station":"  "})"), "Choose the kitchen station the display shows");
  EXPECT_EQ(refusal("kds", R"({"station":3})"), "Choose the kitchen station the display shows");
  EXPECT_EQ(refusal("kds", R"({"station":"Grill"})"),
            "The outlet's kitchen stations have not been pulled yet; sync first");
  // Changes the context the extension already holds; "Grill", refused just above, passes without a
  // new extension.
  stations->replace_kitchen_stations({"Grill"});
  EXPECT_EQ(refusal("kds", R"({"station":"Bar"})"), "Bar is not an enabled kitchen station of this outlet");
  EXPECT_EQ(refusal("kds", R"({"station":"Grill"})"), "");
}

}  // namespace
}  // namespace restaurant
