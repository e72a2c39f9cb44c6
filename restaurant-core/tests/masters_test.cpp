/*
 * Tests the reading and writing of the restaurant's setup data in its local database. Most of it
 * lives in rest_master as one JSON record per entity and name, with a few columns such as
 * sort_order and disabled taken from the record; item groups, cashiers and single settings have
 * tables of their own. The tests put rows in with plain SQL or through the upsert, then check
 * order, lookup, the treatment of odd values and the errors. Several end by dropping the table, to
 * see that a database error comes back as an internal error with SQLite's text.
 */
#include "restaurant-core/src/masters.hpp"

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;

// A fixed time: ten in the morning UTC, which the upsert test expects to find as
// "2026-12-26T10:00:00.000Z".
const pos::Instant kNow = sys_days{2026y / 12 / 26} + 10h;

class MasterData : public ::testing::Test {
 protected:
  // Inserts directly and not through upsert_master_record, so a test can store text that is not
  // valid JSON or a record that does not match its name.
  void master(const char* entity, const char* name, std::int64_t sort_order, const char* record_json) {
    db_.execute(
        "INSERT INTO rest_master (entity, name, record_json, sort_order, updated_at) VALUES (?1, ?2, ?3, ?4, 'x')",
        entity, name, record_json, sort_order);
  }

  // Turns the records back into text, which makes a mismatch readable and also compares the order
  // of members.
  std::vector<std::string> records_of(const char* entity) {
    auto records = load_master_records(db_, entity);
    EXPECT_TRUE(records) << records.error().message;
    std::vector<std::string> texts;
    for (const auto& record : records.value_or(std::vector<pos::JsonValue>{})) texts.push_back(pos::write_json(record));
    return texts;
  }

  // Must come before db_, so that the database is closed before its directory is removed.
  pos::testing::TempDir dir_;
  pos::Connection db_ = testing::open_restaurant_database(dir_ / "tovira-restaurant.db", kNow);
};

// T9 has sort order 0 and leads; T1 and T2 tie at 1 and fall back to the name, not to the order of
// insertion. The driver, also at 0, belongs to another entity and stays out.
TEST_F(MasterData, RecordsOfOneEntityComeBySortOrderThenName) {
  master("restaurant_table", "T2", 1, R"({"name":"T2"})");
  master("restaurant_table", "T1", 1, R"({"name":"T1"})");
  master("restaurant_table", "T9", 0, R"({"name":"T9"})");
  master("delivery_driver", "Sami", 0, R"({"name":"Sami"})");
  EXPECT_EQ(records_of("restaurant_table"),
            (std::vector<std::string>{R"({"name":"T9"})", R"({"name":"T1"})", R"({"name":"T2"})"}));
  EXPECT_EQ(records_of("kitchen_station"), std::vector<std::string>{});
}

// One broken record fails the load as a whole; it is not skipped.
TEST_F(MasterData, AnUnreadableRecordOrTableIsAnInternalError) {
  master("restaurant_table", "T1", 0, R"({"name":)");
  EXPECT_EQ(load_master_records(db_, "restaurant_table").error(),
            RestaurantError(ErrorCode::internal, "serialization error: EOF while parsing a value at line 1 column 8"));
  db_.execute("DROP TABLE rest_master");
  EXPECT_EQ(load_master_records(db_, "restaurant_table").error(),
            RestaurantError(ErrorCode::internal, "database error: no such table: rest_master"));
}

// A missing row is not an error: the result holds an empty optional. The same name under another
// entity counts as missing, and the broken BAD record does no harm until it is the one asked for.
TEST_F(MasterData, OneRecordIsReadByEntityAndName) {
  master("modifier_group", "SIZE-X", 0, R"({"name":"SIZE-X","min":1})");
  master("modifier_group", "BAD", 0, "{");
  const auto found = read_master_record(db_, "modifier_group", "SIZE-X");
  ASSERT_TRUE(found && *found) << (found ? "none" : found.error().message);
  EXPECT_EQ(pos::write_json(**found), R"({"name":"SIZE-X","min":1})");
  const auto other_entity = read_master_record(db_, "item_modifier", "SIZE-X");
  ASSERT_TRUE(other_entity);
  EXPECT_FALSE(other_entity->has_value());
  EXPECT_EQ(read_master_record(db_, "modifier_group", "BAD").error().message,
            "serialization error: EOF while parsing an object at line 1 column 1");
}

TEST_F(MasterData, NamedRecordsAreReadTogetherByName) {
  master("restaurant_table", "T9", 0, R"({"name":"T9"})");
  master("restaurant_table", R"(T "1")", 5, R"({"name":"T \"1\""})");
  master("restaurant_table", "طاولة", 1, R"({"name":"طاولة"})");
  master("restaurant_table", "T2", 0, R"({"name":"T2"})");
  master("restaurant_section", "T2", 0, R"({"name":"S"})");
  const auto read = [&](std::set<std::string> names) {
    const auto records = read_master_records(db_, "restaurant_table", names);
    EXPECT_TRUE(records) << records.error().message;
    std::vector<std::string> texts;
    for (const auto& record : records.value_or(std::vector<pos::JsonValue>{})) texts.push_back(pos::write_json(record));
    return texts;
  };
  // Results come by name and ignore sort_order: T "1" is first although it has 5. The Arabic name
  // is last, as its UTF-8 bytes are above ASCII. T7 has no row and is left out without an error,
  // and the section named T2 does not get in.
  EXPECT_EQ(read({"طاولة", "T9", R"(T "1")", "T2", "T7"}),
            (std::vector<std::string>{R"({"name":"T \"1\""})", R"({"name":"T2"})", R"({"name":"T9"})",
                                      R"({"name":"طاولة"})"}));
  // An empty set of names means no records, not all of them.
  EXPECT_EQ(read({}), std::vector<std::string>{});
}

// The name column gets the trimmed name, while record_json keeps the record as it came, spaces
// included. The other columns accept loose types: sort order "3" becomes 3 and 2.9 becomes 2, and
// disabled may be 1 or true. A modified value that is not a string is stored as null.
TEST_F(MasterData, AnUpsertStoresTheRecordUnderItsTrimmedNameWithItsColumns) {
  using Row = std::tuple<std::string, std::string, std::int64_t, std::int64_t, std::optional<std::string>, std::string>;
  // Sorted by name, so the flags collected further down line up with T1, T2 and with Sami, Zaid.
  const auto row = [&](const char* entity) {
    return db_.query<std::string, std::string, std::int64_t, std::int64_t, std::optional<std::string>, std::string>(
        "SELECT name, record_json, sort_order, disabled, modified, updated_at FROM rest_master WHERE entity = ?1 "
        "ORDER BY name",
        entity);
  };
  const auto upsert = [&](const char* entity, const char* record_json) {
    return upsert_master_record(db_, entity, pos::testing::json(record_json), kNow);
  };
  const std::string at = "2026-12-26T10:00:00.000Z";
  ASSERT_TRUE(upsert("modifier_group", R"({"name":" G1 ","sort_order":"3","disabled":1,"modified":"m1"})"));
  ASSERT_TRUE(upsert("modifier_group", R"({"name":"G2","sort_order":2.9,"disabled":true,"modified":5})"));
  ASSERT_TRUE(upsert("modifier_group", R"({"name":"G3","disabled":0})"));
  ASSERT_TRUE(upsert("modifier_group", R"({"name":"G3","sort_order":1})"));  // replaces the first G3
  EXPECT_EQ(row("modifier_group"),
            (std::vector<Row>{
                {"G1", R"({"name":" G1 ","sort_order":"3","disabled":1,"modified":"m1"})", 3, 1, "m1", at},
                {"G2", R"({"name":"G2","sort_order":2.9,"disabled":true,"modified":5})", 2, 1, std::nullopt, at},
                {"G3", R"({"name":"G3","sort_order":1})", 1, 0, std::nullopt, at}}));

  // Tables and drivers say whether they are active; one that does not say is.
  ASSERT_TRUE(upsert("restaurant_table", R"({"name":"T1","active":0,"disabled":0})"));
  ASSERT_TRUE(upsert("restaurant_table", R"({"name":"T2","disabled":1})"));
  ASSERT_TRUE(upsert("delivery_driver", R"({"name":"Sami","active":false})"));
  ASSERT_TRUE(upsert("delivery_driver", R"({"name":"Zaid","active":1})"));
  const auto disabled = [&](const char* entity) {
    std::vector<std::int64_t> flags;
    for (const auto& r : row(entity)) flags.push_back(std::get<3>(r));
    return flags;
  };
  EXPECT_EQ(disabled("restaurant_table"), (std::vector<std::int64_t>{1, 0}));
  EXPECT_EQ(disabled("delivery_driver"), (std::vector<std::int64_t>{1, 0}));

  // A blank name, a number, no name at all and a record that is not an object are refused alike,
  // because a row cannot be found without its name. The message names the entity.
  for (const char* nameless : {R"({"name":"  "})", R"({"name":7})", "{}", R"(["G4"])"}) {
    EXPECT_EQ(upsert("modifier_group", nameless).error(),
              RestaurantError(ErrorCode::internal, "modifier_group record without name"))
        << nameless;
  }
  db_.execute("DROP TABLE rest_master");
  EXPECT_EQ(upsert("modifier_group", R"({"name":"G5"})").error().message, "database error: no such table: rest_master");
}

// The search by item code takes the lowest sort order, so IM-1 wins over IM-2, which was stored
// first. IM-0 has an even lower one, but its code "WRAP " ends in a space and does not match.
TEST_F(MasterData, AnItemsModifierRecordIsTheOneOfItsNameElseTheFirstOfItsCode) {
  const auto find = [&](const char* item_code) {
    auto found = find_item_modifier_record(db_, item_code);
    EXPECT_TRUE(found) << found.error().message;
    return found && *found ? pos::write_json(**found) : std::string("(none)");
  };
  master("item_modifier", "IM-2", 2, R"({"name":"IM-2","item_code":"WRAP"})");
  master("item_modifier", "IM-1", 1, R"({"name":"IM-1","item_code":"WRAP"})");
  master("item_modifier", "IM-0", 0, R"({"name":"IM-0","item_code":"WRAP "})");
  master("modifier_group", "BURGER", 0, R"({"name":"BURGER"})");
  EXPECT_EQ(find("WRAP"), R"({"name":"IM-1","item_code":"WRAP"})");
  // This record has no item_code and the highest sort order so far, yet it wins, because a record
  // named like the item comes before any match by code.
  master("item_modifier", "WRAP", 9, R"({"name":"WRAP"})");
  EXPECT_EQ(find("WRAP"), R"({"name":"WRAP"})");
  // BURGER exists, but as a modifier group, and the lookup stays within item_modifier.
  EXPECT_EQ(find("BURGER"), "(none)");
  // The same search for BURGER that found nothing now fails: one unreadable modifier record is
  // enough to break a lookup by code, even for an item it has nothing to do with.
  master("item_modifier", "IM-3", 3, "not json");
  EXPECT_EQ(find_item_modifier_record(db_, "BURGER").error().code, ErrorCode::internal);
}

// Desserts and Drinks share lft 2 to bring the name into play as the second sort key. The Arabic
// name of Drinks is a single space and is read as absent.
TEST_F(MasterData, ItemGroupTreeComesByLftThenNameWithoutBlankArabicNames) {
  // A null parent pointer is stored as SQL null, which marks the root here.
  const auto group = [&](const char* name, const char* parent, std::int64_t lft, std::int64_t rgt,
                         std::optional<std::string> name_ar) {
    db_.execute(
        "INSERT INTO item_group (name, parent_item_group, lft, rgt, name_ar, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, "
        "'x')",
        name, parent == nullptr ? std::optional<std::string>() : std::optional<std::string>(parent), lft, rgt, name_ar);
  };
  group("Drinks", "All Item Groups", 2, 3, " ");
  group("All Item Groups", nullptr, 1, 6, std::nullopt);
  group("Desserts", "All Item Groups", 2, 5, "حلويات");
  const auto tree = load_item_group_tree(db_);
  ASSERT_TRUE(tree) << tree.error().message;
  EXPECT_EQ(*tree, (std::vector<ItemGroup>{{"All Item Groups", std::nullopt, 1, 6, std::nullopt},
                                           {"Desserts", "All Item Groups", 2, 5, "حلويات"},
                                           {"Drinks", "All Item Groups", 2, 3, std::nullopt}}));
}

// The map is keyed by the user, not the full name. A disabled cashier is left out, whereas an
// enabled one with unreadable roles is kept with an empty list, so one bad value does not hide the
// person or fail the read.
TEST_F(MasterData, CashierNamesAreTheEnabledCashiersByUserWithTheirRoles) {
  const auto cashier = [&](const char* user, const char* full_name, int enabled, const char* roles_json) {
    db_.execute("INSERT INTO cashier (user, full_name, enabled, roles_json, updated_at) VALUES (?1, ?2, ?3, ?4, 'x')",
                user, full_name, enabled, roles_json);
  };
  cashier("zaid@outlet", "Anas", 1, R"(["Cashier","Restaurant Manager"])");
  cashier("amal@outlet", "Zeina", 1, "not json");
  cashier("omar@outlet", "Omar", 0, R"(["Cashier"])");
  const auto names = cashier_names(db_);
  ASSERT_TRUE(names) << names.error().message;
  EXPECT_EQ(*names, (std::map<std::string, std::vector<std::string>>{
                        {"amal@outlet", {}}, {"zaid@outlet", {"Cashier", "Restaurant Manager"}}}));
  db_.execute("DROP TABLE cashier");
  EXPECT_EQ(cashier_names(db_).error(), RestaurantError(ErrorCode::internal, "database error: no such table: cashier"));
}

// An item needs a code, a version that is text, and a file or thumbnail. N-1 has no picture, V-1
// has the number 3 as its version, one record is an array and one has a blank code, so none of
// these get in.
TEST_F(MasterData, ImageVersionsKeepItemsWithAVersionAndAPicture) {
  master("item_image", "a", 0, R"({"item_code":"T-1","thumbnail":"t.png","version":" 3 "})");
  master("item_image", "b", 1, R"({"item_code":"N-1","version":"1"})");
  master("item_image", "c", 2, R"({"item_code":"V-1","file":"v.png","version":3})");
  master("item_image", "d", 3, R"({"item_code":"D-1","file":"d.png","version":"1"})");
  master("item_image", "e", 4, R"({"item_code":"D-1","file":"d.png","version":"2"})");
  master("item_image", "f", 5, R"(["not","an","object"])");
  master("item_image", "g", 6, R"({"item_code":"  ","file":"x.png","version":"1"})");
  master("item_image", "h", 7, R"({"item_code":"F-1","file":" ","thumbnail":"f.png","version":"9"})");
  const auto versions = item_image_versions(db_);
  ASSERT_TRUE(versions) << versions.error().message;
  // D-1 occurs twice and the record later in sort order wins with "2". F-1 counts through its
  // thumbnail since its file is blank, and the version " 3 " of T-1 is trimmed.
  EXPECT_EQ(*versions, (std::map<std::string, std::string>{{"D-1", "2"}, {"F-1", "9"}, {"T-1", "3"}}));
}

// Having no images is an ordinary state and gives an empty map, not an error.
TEST_F(MasterData, NoImageRecordsGiveAnEmptyIndex) {
  const auto versions = item_image_versions(db_);
  ASSERT_TRUE(versions) << versions.error().message;
  EXPECT_TRUE(versions->empty());
}

// Numbers are not converted to text, and text of spaces alone counts as none. A null pointer is
// accepted too, so the result of a member lookup that found nothing can be passed straight in.
TEST(JsonText, IsATrimmedStringWithSomethingLeft) {
  const pos::JsonValue values = pos::testing::json(R"([" a b ","  ",3,null])");
  EXPECT_EQ(json_text(&values.items()[0]), "a b");
  EXPECT_EQ(json_text(&values.items()[1]), std::nullopt);
  EXPECT_EQ(json_text(&values.items()[2]), std::nullopt);
  EXPECT_EQ(json_text(&values.items()[3]), std::nullopt);
  EXPECT_EQ(json_text(nullptr), std::nullopt);
}

// The statement keeps its place between calls, so each call goes on after the row that the
// previous one returned. The second skips the null and gives "b"; the third reaches the end and
// gives nothing.
TEST_F(MasterData, RowsFirstTextPassesOverNullsUntilTheRowsEnd) {
  auto rows = db_.prepare("SELECT column1 FROM (VALUES ('a'), (NULL), ('b'))");
  EXPECT_EQ(rows_first_text(rows).value(), "a");
  EXPECT_EQ(rows_first_text(rows).value(), "b");
  EXPECT_EQ(rows_first_text(rows).value(), std::nullopt);
}

// A key that was never set reads as an empty optional. Setting hub_access twice leaves the second
// value and does not touch the printers entry written in between.
TEST_F(MasterData, MetaValuesAreInsertedThenReplacedByKey) {
  EXPECT_EQ(rest_meta_get(db_, "hub_access").value(), std::nullopt);
  ASSERT_TRUE(rest_meta_set(db_, "hub_access", "first"));
  ASSERT_TRUE(rest_meta_set(db_, "printers", "[]"));
  ASSERT_TRUE(rest_meta_set(db_, "hub_access", "second"));
  EXPECT_EQ(rest_meta_get(db_, "hub_access").value(), "second");
  EXPECT_EQ(rest_meta_get(db_, "printers").value(), "[]");

  db_.execute("DROP TABLE rest_meta");
  EXPECT_EQ(rest_meta_set(db_, "hub_access", "third"),
            std::unexpected(RestaurantError(ErrorCode::internal, "database error: no such table: rest_meta")));
}

TEST_F(MasterData, ClearingTheSetupKeepsOnlyTheSiteDirectoryAndTheEnvironmentsVersion) {
  master("restaurant_table", "T1", 0, R"({"name":"T1"})");
  master("kitchen_station", "Grill", 0, R"({"name":"Grill"})");
  // Two keys that must survive and two that must not, so the test fails both when clearing removes
  // too much and when it leaves too much.
  for (const std::string_view key : {"server_directory", "outlet_env_version", "setup_site", "hub_access"}) {
    ASSERT_TRUE(rest_meta_set(db_, key, "v"));
  }
  ASSERT_TRUE(clear_restaurant_setup(db_));
  EXPECT_EQ(std::get<0>(*db_.query_row<std::int64_t>("SELECT count(*) FROM rest_master")), 0);
  // The inner query sorts the keys before they are joined, so the expected text does not depend on
  // the order of insertion.
  EXPECT_EQ(std::get<0>(*db_.query_row<std::string>("SELECT group_concat(key, ',') FROM (SELECT key FROM rest_meta "
                                                    "ORDER BY key)")),
            "outlet_env_version,server_directory");
}

}  // namespace
}  // namespace restaurant
