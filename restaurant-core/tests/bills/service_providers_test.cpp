/*
 * Checks how JSON provider records become ServiceProvider values, and how a stored list of them is
 * ordered and searched. Single records go straight through from_record, which yields a provider or
 * nothing. The load test instead writes rest_master rows to a temporary database and reads them
 * back as one sorted list, from which the enabled map is derived.
 */
#include "restaurant-core/src/bills/service_providers.hpp"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using pos::testing::json;

TEST(ServiceProvider, ReadsTrimmedTextsAndCheckValuesOfAnyKind) {
  // The flag and the sort order arrive as strings and shared as a JSON bool, yet they must land in
  // typed fields.
  const auto provider = ServiceProvider::from_record(json(
      R"({"name":" CarrierA ","provider_name":" Carrier A ","provider_name_ar":" ناقل ","price_list":" Delivery A ",)"
      R"("enabled":"1","sort_order":"3","shared":true})"));
  EXPECT_EQ(provider, (ServiceProvider{"CarrierA", "Carrier A", "ناقل", "Delivery A", true, 3, true}));
  // A blank provider_name falls back to the name, and an empty Arabic name becomes no value. With
  // no enabled member the provider is on.
  EXPECT_EQ(ServiceProvider::from_record(json(R"({"name":"CarrierB","provider_name":" ","provider_name_ar":""})")),
            (ServiceProvider{"CarrierB", "CarrierB", std::nullopt, "", true, 0, false}));
}

TEST(ServiceProvider, OnlyACheckValueOfZeroDisables) {
  // On is the default: the text "no", null and an array all leave a provider enabled.
  const struct {
    const char* enabled;
    bool expected;
  } cases[] = {{"false", false}, {"0", false},   {R"(" 0 ")", false}, {"true", true},
               {"1", true},      {"null", true}, {R"("no")", true},   {"[]", true}};
  for (const auto& c : cases) {
    // Doubled braces are fmt's escape for literal ones. The value is pasted in raw, so each case
    // also picks its JSON type.
    const auto provider = ServiceProvider::from_record(json(fmt::format(R"({{"name":"P","enabled":{}}})", c.enabled)));
    ASSERT_TRUE(provider) << c.enabled;
    EXPECT_EQ(provider->enabled, c.expected) << c.enabled;
  }
}

TEST(ServiceProvider, ARecordWithoutAUsableNameDoesNotRead) {
  // A numeric name is not converted to text, and an array or a bare string is no record.
  for (const char* text : {"{}", R"({"name":"  "})", R"({"name":12})", R"(["P"])", R"("P")"}) {
    EXPECT_EQ(ServiceProvider::from_record(json(text)), std::nullopt) << text;
  }
}

TEST(ServiceProviders, LoadSkipsRecordsThatDoNotReadAndSortsBySortOrderThenName) {
  pos::testing::TempDir dir;
  pos::Connection db = testing::open_restaurant_database(dir / "tovira-restaurant.db", sys_days{2026y / 12 / 26});
  // stored_order fills the table column, apart from the sort_order inside the record text.
  const auto master = [&](const char* name, std::int64_t stored_order, const char* record_json) {
    db.execute(
        "INSERT INTO rest_master (entity, name, record_json, sort_order, updated_at) "
        "VALUES ('service_provider', ?1, ?2, ?3, 'x')",
        name, record_json, stored_order);
  };
  // The column order would give b, a, c. The records say 2, 2 and 1, so c comes first and the name
  // breaks the tie between a and b.
  master("b", 0, R"({"name":"b","sort_order":2})");
  master("a", 1, R"({"name":"a","sort_order":2,"enabled":0})");
  master("c", 2, R"({"name":"c","sort_order":"1"})");
  // The name is empty once trimmed, so this row is left out without failing the load.
  master("blank", 3, R"({"name":" "})");
  const auto providers = load_service_providers(db);
  ASSERT_TRUE(providers) << providers.error().message;
  std::vector<std::string> names;
  for (const auto& p : *providers) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(provider_enabled(*providers), (std::map<std::string, bool>{{"a", false}, {"b", true}, {"c", true}}));
}

TEST(ServiceProviders, ByNameMatchesExactlyAndTakesTheFirst) {
  const std::vector<ServiceProvider> providers{{"Talabat", "first", std::nullopt, "A", true, 0, false},
                                               {"Talabat", "second", std::nullopt, "B", true, 0, false}};
  ASSERT_NE(provider_by_name(providers, "Talabat"), nullptr);
  EXPECT_EQ(provider_by_name(providers, "Talabat")->provider_name, "first");
  // The lookup neither trims nor folds case, and no match is a null pointer.
  for (const char* name : {" Talabat", "talabat", ""}) EXPECT_EQ(provider_by_name(providers, name), nullptr) << name;
}

}  // namespace
}  // namespace restaurant
