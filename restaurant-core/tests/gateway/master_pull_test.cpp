/*
 * Drives the pull handlers of the restaurant's master records the way a sync would, one page at a
 * time, and looks at what is left in the database. Records land in rest_master, tombstones remove
 * them, and sync_cursor holds the pull positions. The restaurant_floor page has a second task: it
 * compares the outlet, languages and price lists of the profile with the values in rest_meta and
 * clears caches that no longer fit. Station, printer and picture pages add effects of their own,
 * partly through a context shared with the handlers.
 */
#include "restaurant-core/src/gateway/master_pull.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/tests/support/item_pictures.hpp"
#include "restaurant-core/tests/support/outlet_fixture.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// A fixed clock: the database is opened at second 0 and pages are applied at second 60.
pos::Instant at(int seconds) { return pos::Instant{} + std::chrono::seconds(1'800'000'000 + seconds); }

// Finds no document kind whatever the name. The apply context needs a registry, and the master
// handlers must work without any kind in it.
class NoKinds final : public pos::DocumentKindRegistry {
 public:
  const pos::DocumentKind* find_document_kind(std::string_view) const override { return nullptr; }
};

class MasterPullTest : public ::testing::Test {
 protected:
  // Starts each test with the outlet "Main". The members are ready before this body runs, so the
  // database is already open when the profile is written to it.
  MasterPullTest() { set_restaurant(R"({"outlet":"Main"})"); }

  // Caches an outlet profile whose "restaurant" extension is `settings`.
  void set_restaurant(std::string_view settings) {
    // Stores the profile and loads it again, so the settings pass through the real parsing.
    // Nothing is cleared yet; the change takes effect with the next restaurant_floor page.
    testing::cache_outlet_profile(
        db, testing::outlet_profile_json("Main Street POS", 3, fmt::format(R"("restaurant":{})", settings)));
    profile = *pos::Bootstrap::load_cached(db).value();
  }

  // Finds the entity's handler and applies one page directly, opening no transaction around it.
  // What a failed page had already written therefore stays visible to the test. With
  // `with_profile` false the handler sees no outlet profile.
  pos::Result<void> pull(std::string_view entity, const std::vector<std::string>& records,
                         std::vector<std::string> tombstones = {}, bool with_profile = true) {
    const pos::PullEntityHandler* handler = pos::find_pull_handler(handlers, entity);
    EXPECT_NE(handler, nullptr) << entity;
    pos::PullPage page;
    page.entity = entity;
    page.tombstones = std::move(tombstones);
    for (const auto& text : records) page.records.push_back(*pos::parse_json(text));
    const pos::PullApplyContext apply{.entity = entity,
                                      .registry = kinds,
                                      .outlet_profile = with_profile ? &profile : nullptr,
                                      .start_cursor = std::nullopt,
                                      .pin_key = nullptr,
                                      .now = at(60)};
    return handler->apply_page(db, page, apply);
  }

  void put(std::string_view entity, std::string_view name) {
    // Bypasses the handlers, so a row can be planted without setting off their checks or clearing.
    testing::put_master(db, entity, name, fmt::format(R"({{"name":"{}"}})", name));
  }
  // The cursor's value does not matter here; the tests look at which entities still have one.
  void put_cursor(std::string_view entity) {
    db.execute("INSERT INTO sync_cursor (doctype, cursor) VALUES (?1, 'c')", entity);
  }

  // Sorted by name, so the tests can compare the list in a fixed order.
  std::vector<std::string> cached(std::string_view entity) {
    std::vector<std::string> names;
    for (auto& [name] : db.query<std::string>("SELECT name FROM rest_master WHERE entity = ?1 ORDER BY name", entity)) {
      names.push_back(std::move(name));
    }
    return names;
  }
  std::vector<std::string> cursors() {
    std::vector<std::string> names;
    for (auto& [name] : db.query<std::string>("SELECT doctype FROM sync_cursor ORDER BY doctype")) {
      names.push_back(std::move(name));
    }
    return names;
  }
  // A key never written gives std::nullopt, which the tests tell apart from a stored empty list,
  // "[]".
  std::optional<std::string> meta(std::string_view key) { return rest_meta_get(db, key).value(); }

  pos::testing::TempDir dir;
  // Opened inside `dir`, which is declared first and so outlives the connection. Pictures are
  // written to a folder beside this file.
  pos::Connection db = testing::open_restaurant_database(dir / "till.db", at(0));
  pos::Bootstrap profile;
  NoKinds kinds;
  std::shared_ptr<RestaurantPullContext> context = std::make_shared<RestaurantPullContext>();
  // Built from `context`, which must be declared before it. Both sides hold the same object, so a
  // test can set a flag or read the stations after the handlers were made.
  std::vector<std::shared_ptr<const pos::PullEntityHandler>> handlers = master_pull_handlers(context);
};

TEST_F(MasterPullTest, RegistersTwelveEntitiesInOrderWithThoseTheServerMayLack) {
  std::vector<std::pair<std::string, bool>> registered;
  // The flag is true for entities the server may not offer.
  for (const auto& handler : handlers) registered.emplace_back(handler->entity(), handler->optional());
  // The order matters: a restaurant_floor page can clear the caches of other entities, so in one
  // round it has to come before the pages that fill them. Otherwise, say, freshly pulled tables
  // would be deleted again.
  EXPECT_THAT(
      registered,
      ElementsAre(Pair("restaurant_floor", false), Pair("restaurant_section", false), Pair("restaurant_table", false),
                  Pair("kitchen_station", false), Pair("kitchen_printer", true), Pair("modifier_group", false),
                  Pair("item_modifier", false), Pair("item_translation", true), Pair("delivery_driver", true),
                  Pair("service_provider", true), Pair("channel_price", true), Pair("item_image", true)));
}

TEST_F(MasterPullTest, AFirstPullKeepsOnlyTheExpenseMastersAndANewOutletClearsThemWithTheirCursors) {
  put("restaurant_table", "T1");
  put("modifier_group", "Sauces");
  put("expense_category", "Fuel");
  put("expense_supplier", "Gas Co");
  put_cursor("expense_category");
  put_cursor("expense_supplier");
  put_cursor("restaurant_table");

  // No outlet is recorded yet, so the cached restaurant rows cannot be matched to "Main" and go.
  // The expense masters stay, and so do the three cursors. The page's own "Ground" is stored after
  // the clearing and survives it.
  ASSERT_TRUE(pull("restaurant_floor", {R"({"name":"Ground"})"}).has_value());
  EXPECT_THAT(cached("restaurant_table"), IsEmpty());
  EXPECT_THAT(cached("modifier_group"), IsEmpty());
  EXPECT_THAT(cached("restaurant_floor"), ElementsAre("Ground"));
  EXPECT_THAT(cached("expense_category"), ElementsAre("Fuel"));
  EXPECT_THAT(cached("expense_supplier"), ElementsAre("Gas Co"));
  EXPECT_THAT(cursors(), ElementsAre("expense_category", "expense_supplier", "restaurant_table"));
  EXPECT_EQ(meta("outlet"), "Main");

  // The same outlet again clears nothing.
  put("restaurant_table", "T1");
  // The page is empty, yet "Ground" stays: a page adds to the cache and does not replace it.
  ASSERT_TRUE(pull("restaurant_floor", {}).has_value());
  EXPECT_THAT(cached("restaurant_table"), ElementsAre("T1"));
  EXPECT_THAT(cached("restaurant_floor"), ElementsAre("Ground"));

  set_restaurant(R"({"outlet":"Harbour"})");
  // "Harbour" differs from the recorded "Main", so this time the expense masters go as well.
  ASSERT_TRUE(pull("restaurant_floor", {}).has_value());
  EXPECT_THAT(cached("restaurant_table"), IsEmpty());
  EXPECT_THAT(cached("restaurant_floor"), IsEmpty());
  EXPECT_THAT(cached("expense_category"), IsEmpty());
  EXPECT_THAT(cached("expense_supplier"), IsEmpty());
  // The expense cursors go with their records, so the next pull of those masters starts over. The
  // restaurant_table cursor is still there.
  EXPECT_THAT(cursors(), ElementsAre("restaurant_table"));
  EXPECT_EQ(meta("outlet"), "Harbour");
}

TEST_F(MasterPullTest, TranslationLanguagesAndPriceListsDropTheirCacheOnlyWhenTheyChange) {
  set_restaurant(R"({"translation_languages":["ar",7],"pricing":{"price_lists":["Delivery"]}})");
  ASSERT_TRUE(pull("restaurant_floor", {}).has_value());
  EXPECT_EQ(meta("outlet"), std::nullopt);  // no outlet named: the outlet check does nothing
  // The 7 is not a text and is dropped before the list is stored and compared.
  EXPECT_EQ(meta("translation_languages"), R"(["ar"])");
  ASSERT_TRUE(meta("pricing_price_lists").has_value());
  // The exact text is left open; it just has to differ from the empty list, which is what a
  // profile without price lists records.
  EXPECT_NE(*meta("pricing_price_lists"), "[]");

  // Planted after the first pull, which has recorded both lists. The same settings again must
  // leave these rows alone.
  put("item_translation", "Falafel-ar");
  put("channel_price", "CP-1");
  put_cursor("item_translation");
  put_cursor("channel_price");
  ASSERT_TRUE(pull("restaurant_floor", {}).has_value());
  EXPECT_THAT(cached("item_translation"), ElementsAre("Falafel-ar"));
  EXPECT_THAT(cached("channel_price"), ElementsAre("CP-1"));

  set_restaurant(R"({"translation_languages":["ar","fr"],"pricing":{"price_lists":["Delivery"]}})");
  // Adding "fr" changes the languages but not the price lists, so the translations and their
  // cursor go while the channel price and its cursor stay. The two lists are compared separately.
  ASSERT_TRUE(pull("restaurant_floor", {}).has_value());
  EXPECT_THAT(cached("item_translation"), IsEmpty());
  EXPECT_THAT(cached("channel_price"), ElementsAre("CP-1"));
  EXPECT_THAT(cursors(), ElementsAre("channel_price"));
  EXPECT_EQ(meta("translation_languages"), R"(["ar","fr"])");

  // Neither key given: both count as the empty list.
  set_restaurant("{}");
  // Going from "Delivery" to nothing is a change too, so the channel prices go now. The empty list
  // is recorded as "[]", giving the next pull something to compare with.
  ASSERT_TRUE(pull("restaurant_floor", {}).has_value());
  EXPECT_THAT(cached("channel_price"), IsEmpty());
  EXPECT_THAT(cursors(), IsEmpty());
  EXPECT_EQ(meta("translation_languages"), "[]");
  EXPECT_EQ(meta("pricing_price_lists"), "[]");
}

TEST_F(MasterPullTest, AcceptedProvisionalPricesAreMatchedByTheirLiteralItemCode) {
  set_restaurant("{}");
  // Records the empty lists before any price is planted. The next floor page then sees no change,
  // so a price missing after it can only have gone because of the "accepted" marks.
  ASSERT_TRUE(pull("restaurant_floor", {}).has_value());
  // Two near misses sit beside the two real matches: X10 begins with X1, and AB1 would fit A_1 if
  // the underscore were taken as the one-character wildcard of SQL LIKE.
  for (const char* name : {"LOCAL-X1-1", "LOCAL-X10-1", "LOCAL-AB1-1", "LOCAL-A_1-1"}) put("channel_price", name);
  ASSERT_TRUE(rest_meta_set(db, "provisional:X1", "accepted").has_value());
  ASSERT_TRUE(rest_meta_set(db, "provisional:A_1", "accepted").has_value());

  ASSERT_TRUE(pull("restaurant_floor", {}).has_value());
  // X1 takes LOCAL-X1-1 and A_1 takes LOCAL-A_1-1. The dash after the code keeps X10 out, and the
  // literal underscore keeps AB1 out.
  EXPECT_THAT(cached("channel_price"), ElementsAre("LOCAL-AB1-1", "LOCAL-X10-1"));
}

TEST_F(MasterPullTest, AFloorPageWithoutACachedProfileFailsBeforeDeletingAnything) {
  put("restaurant_table", "T1");
  // The last argument leaves out the profile. Without it the outlet cannot be compared, so the
  // page must fail before the clearing and before "Ground" is stored.
  const auto result = pull("restaurant_floor", {R"({"name":"Ground"})"}, {}, false);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "restaurant_floor needs the POS Profile, which is not cached");
  EXPECT_THAT(cached("restaurant_table"), ElementsAre("T1"));
  EXPECT_THAT(cached("restaurant_floor"), IsEmpty());
}

TEST_F(MasterPullTest, RecordsAreStoredUntilOneLacksANameAndTombstonesDelete) {
  put("restaurant_table", "Old");
  ASSERT_TRUE(pull("restaurant_table", {R"({"name":"T2","sort_order":"3"})"}, {"Old"}).has_value());
  EXPECT_THAT(cached("restaurant_table"), ElementsAre("T2"));
  // The sort order arrived as the text "3" and is stored as a number.
  EXPECT_EQ(std::get<0>(*db.query_row<std::int64_t>("SELECT sort_order FROM rest_master WHERE name = 'T2'")), 3);

  // Records are stored one after another: T3 is in before the blank name stops the page, and T4 is
  // never reached. A name of blanks counts as no name.
  const auto result = pull("restaurant_table", {R"({"name":"T3"})", R"({"name":"  "})", R"({"name":"T4"})"});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "restaurant_table record without name");
  EXPECT_THAT(cached("restaurant_table"), ElementsAre("T2", "T3"));
}

TEST_F(MasterPullTest, TheEnabledStationsAreRebuiltFromTheCacheAfterEveryStationPage) {
  // Before the first station page the answer is "not known", which differs from a known but empty
  // set. The pairing check relies on this to ask for a sync.
  EXPECT_EQ(context->enabled_kitchen_stations(), std::nullopt);
  put("kitchen_station", "Cached");
  // Just the number 1 disables a station here. Grill goes, while true, "1" and 0.5 leave Fry, Pass
  // and Tandoor enabled, as does a missing key for Cold.
  ASSERT_TRUE(pull("kitchen_station", {R"({"name":"Grill","disabled":1})", R"({"name":"Bar","disabled":0})",
                                       R"({"name":"Cold"})", R"({"name":"Fry","disabled":true})",
                                       R"({"name":"Pass","disabled":"1"})", R"({"name":"Tandoor","disabled":0.5})"})
                  .has_value());
  // "Cached" was not on the page: the set is read from the stored rows, not from the records that
  // just came in.
  EXPECT_THAT(*context->enabled_kitchen_stations(),
              UnorderedElementsAre("Bar", "Cached", "Cold", "Fry", "Pass", "Tandoor"));

  // An empty page still rebuilds the set from what is cached.
  db.execute("DELETE FROM rest_master WHERE entity = 'kitchen_station' AND name <> 'Bar'");
  ASSERT_TRUE(pull("kitchen_station", {}).has_value());
  EXPECT_THAT(*context->enabled_kitchen_stations(), ElementsAre("Bar"));
}

TEST_F(MasterPullTest, KitchenPrinterPagesAreIgnoredWhileTheFlagIsSet) {
  // Set after the handlers were built, so the flag is read when a page is applied. An ignored page
  // still counts as a success.
  context->ignore_kitchen_printers = true;
  ASSERT_TRUE(pull("kitchen_printer", {R"({"name":"P1"})"}).has_value());
  EXPECT_THAT(cached("kitchen_printer"), IsEmpty());
  context->ignore_kitchen_printers = false;
  // The same record is stored once the flag is off; nothing from the ignored page was remembered.
  ASSERT_TRUE(pull("kitchen_printer", {R"({"name":"P1"})"}).has_value());
  EXPECT_THAT(cached("kitchen_printer"), ElementsAre("P1"));
}

// A page's pictures land in the folder beside the database, one file per
// item; a newer version replaces the file and a removed record takes it away.
TEST_F(MasterPullTest, PulledPicturesAreWrittenReplacedAndPrunedBesideTheDatabase) {
  const std::string png = testing::picture_base64(testing::kTinyPng);
  const std::string jpeg = testing::picture_base64(testing::kTinyJpeg);
  // A missing folder gives an empty list here, not an exception.
  const auto files = [&] {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "item-images", error)) {
      names.push_back(entry.path().filename().string());
    }
    std::ranges::sort(names);
    return names;
  };
  // The second code tries to climb out of the folder. The third record has neither name nor code
  // and is passed over, where a nameless restaurant_table record would fail its page.
  ASSERT_TRUE(
      pull("item_image", {fmt::format(R"({{"name":"IMG-1","item_code":"abc","version":"2025","thumbnail":"{}"}})", png),
                          fmt::format(R"({{"name":"IMG-2","item_code":"../x","version":"1","thumbnail":"{}"}})", png),
                          R"({"version":"1"})"})
          .has_value());
  // In "../x" both dots and the slash become underscores, giving "___x", so the file stays inside
  // the folder.
  EXPECT_THAT(files(), ElementsAre("___x-838c62fa-1.png", "abc-0541574b-2025.png"));
  EXPECT_THAT(cached("item_image"), ElementsAre("IMG-1", "IMG-2"));
  const auto kept = read_master_record(db, "item_image", "IMG-1").value();
  // Two keys are in play: the record is cached under its name, IMG-1, while the file is named
  // after its item code, abc.
  EXPECT_EQ(json_text(kept->find("file")), "abc-0541574b-2025.png");
  EXPECT_EQ(json_text(kept->find("mime")), "image/png");
  EXPECT_EQ(kept->find("thumbnail"), nullptr);

  ASSERT_TRUE(pull("item_image",
                   {fmt::format(R"({{"name":"IMG-1","item_code":"abc","version":"2026","thumbnail":"{}"}})", jpeg)})
                  .has_value());
  // Replacing abc's picture leaves the other item's file alone, even though that item was not on
  // this page.
  EXPECT_THAT(files(), ElementsAre("___x-838c62fa-1.png", "abc-0541574b-2026.jpg"));

  // A record without a version keeps no file; a tombstone prunes by the
  // cached record's code.
  ASSERT_TRUE(pull("item_image", {R"({"name":"IMG-1","item_code":"abc"})"}).has_value());
  EXPECT_THAT(files(), ElementsAre("___x-838c62fa-1.png"));
  EXPECT_TRUE(read_master_record(db, "item_image", "IMG-1").value()->find("version")->is_null());
  // The tombstone carries just "IMG-2", which appears nowhere in the file's name. The cached
  // record has to be read for its code before it is deleted, or the file would be left behind.
  ASSERT_TRUE(pull("item_image", {}, {"IMG-2"}).has_value());
  EXPECT_THAT(files(), IsEmpty());
  // IMG-1 lost its picture but not its record; just the tombstone removes a record.
  EXPECT_THAT(cached("item_image"), ElementsAre("IMG-1"));
}

}  // namespace
}  // namespace restaurant
