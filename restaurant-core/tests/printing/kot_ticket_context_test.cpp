/*
 * Checks what a kitchen ticket needs beyond the order itself: station name, second language,
 * translated names and table label. The fixture holds the outlet's records, and its context method
 * sets the order's table, parses a station from JSON text and builds the context from both. The
 * tests after the fixture cover the small helpers for order type wording, choice of a second name
 * and repeated copies, which need no records.
 */
#include "restaurant-core/src/printing/kot_ticket_context.hpp"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/tests/support/json_reads.hpp"
#include "restaurant-core/src/records/master_indexes.hpp"

namespace restaurant {
namespace {

using pos::testing::json;

class KotTicketContextTest : public ::testing::Test {
 protected:
  KotTicketContextTest() {
    // Two records named T4: the first one's label (none, as it is no text) counts.
    const pos::JsonValue tables =
        json(R"([{"name":5,"table_label":"Five"},{"name":"T3"},{"name":"T1","table_label":"Window 1"},)"
             R"({"name":"T2","table_label":7},{"name":"T4","table_label":null},{"name":"T4","table_label":"Patio"},)"
             R"({"name":"T1","table_label":"Bar 1"}])");
    // Only first_labels is filled. The other indexes stay empty, so a table label found in these
    // tests can only have come from that one.
    env.tables = std::make_shared<const OutletTables>(
        OutletTables{.names = {}, .seats = {}, .labels = {}, .first_labels = first_table_labels(tables.items())});
    // The keys "ar" and "AR" hold different names on purpose: a lookup that ignored case could not
    // tell شوربة from X.
    item_translations = {json(R"({"item_code":"SOUP","translations":{"ar":"شوربة","AR":"X"}})")};
    // The option's translations are empty, so its Arabic name can only come from name_ar.
    modifier_groups = {json(R"({"name":"Spice","options":[{"id":"hot","name_ar":"حار","translations":{}}]})")};
  }

  // Overwrites the shared order's table on each call, so no table is left over from an earlier
  // case in the same test. Passing std::nullopt gives an order without a table, while leaving the
  // argument out gives T1.
  KotTicketContext context(std::string_view station, std::optional<std::string> table = "T1") {
    order.table = std::move(table);
    return build_kot_ticket_context(nullptr, order, env, {item_translations, modifier_groups, arabic_item_names},
                                    json(station));
  }

  OrderState order;
  OutletEnv env;
  std::vector<pos::JsonValue> item_translations;
  std::vector<pos::JsonValue> modifier_groups;
  std::map<std::string, std::string> arabic_item_names = {{"BURGER", "برجر"}};
};

TEST_F(KotTicketContextTest, TheStationsNameAndSecondLanguageDecideTheTranslations) {
  // What a station with "ar" must get, merged from three sources: BURGER from arabic_item_names,
  // SOUP from the item translations, and the option from name_ar. Options are keyed by group name
  // and option id together.
  const TicketTranslations arabic_names{.items = {{"BURGER", "برجر"}, {"SOUP", "شوربة"}},
                                        .options = {{{"Spice", "hot"}, "حار"}}};
  // Language codes are matched by exact case: "AR" finds only the "AR" translation and gets
  // neither name_ar nor arabic_item_names. The padded " ar " is trimmed for the language and its
  // names, yet arabic stays false, as it is true here only for the exact text "ar". A station name
  // that is a number reads as an empty name, and a null language as none.
  const struct {
    std::string station;
    std::string station_name;
    std::optional<std::string> second_language;
    TicketTranslations translations;
    bool arabic;
  } cases[] = {
      {R"({"station_name":"HOT LINE","second_language":"ar"})", "HOT LINE", "ar", arabic_names, true},
      {R"({"station_name":"Bar","second_language":"AR"})",
       "Bar",
       "AR",
       {.items = {{"SOUP", "X"}}, .options = {}},
       false},
      {R"({"station_name":"Grill","second_language":" ar "})", "Grill", "ar", arabic_names, false},
      {R"({"station_name":"Cold"})", "Cold", std::nullopt, {}, false},
      {R"({"station_name":5,"second_language":null})", "", std::nullopt, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.station);
    const KotTicketContext got = context(c.station);
    EXPECT_EQ(got.station_name, c.station_name);
    EXPECT_EQ(got.second_language, c.second_language);
    EXPECT_EQ(got.translations, c.translations);
    EXPECT_EQ(got.arabic, c.arabic);
    // The helper passes nullptr as the first argument, and the context then has no fonts, even for
    // the Arabic station.
    EXPECT_EQ(got.fonts, nullptr);
  }
}

TEST_F(KotTicketContextTest, TheTableLabelIsThatOfTheOrdersTableRecord) {
  const struct {
    std::optional<std::string> table;
    std::optional<std::string> label;
  } cases[] = {
      {"T1", "Window 1"},    // the first of two records named T1
      {"T4", std::nullopt},  // the first T4 has a label that is no text
      {"T3", std::nullopt},  // a record without a label
      {"T2", std::nullopt},  // a label that is no text
      {"5", std::nullopt},   // a record whose name is no text matches nothing
      {"T9", std::nullopt}, {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table.value_or("no table"));
    EXPECT_EQ(context(R"({"station_name":"Hot"})", c.table).table_label, c.label);
  }
}

// A type without wording of its own is turned into words: drive_thru_lane loses its underscores
// and gains a capital, giving "Drive thru lane" with no second text. An empty type stays empty.
TEST(KitchenOrderTypeLabel, KitchenWordsDifferFromTheGuestDocumentsForDineIn) {
  const struct {
    std::string type;
    BilingualText expected;
  } cases[] = {
      {"dine_in", {"Dine in", "داخل المطعم"}},
      {"takeaway", {"Takeaway", "سفري"}},
      {"delivery", {"Delivery", "توصيل"}},
      {"quick_sale", {"Quick sale", std::nullopt}},
      {"drive_thru_lane", {"Drive thru lane", std::nullopt}},
      {"", {"", std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(kitchen_order_type_label(c.type), c.expected);
  }
  // The guest wording for the same type, to keep the two functions from being merged: "Dine-in"
  // here, "Dine in" in the kitchen.
  EXPECT_EQ(order_type_label("dine_in", std::nullopt), (BilingualText{"Dine-in", "محلي"}));
}

TEST(SecondNameFor, TheGivenNameThenTheTranslationOfTheKey) {
  const TicketTranslations names{.items = {{"SOUP", "شوربة"}}, .options = {{{"Spice", "hot"}, "حار"}}};
  EXPECT_EQ(second_name_for(std::optional<std::string>("حساء"), names.items, std::string("SOUP")), "حساء");
  // A blank given name counts as none, so the translation is used.
  EXPECT_EQ(second_name_for(std::optional<std::string>(" "), names.items, std::string("SOUP")), "شوربة");
  EXPECT_EQ(second_name_for(std::nullopt, names.items, std::string("SOUP")), "شوربة");
  EXPECT_EQ(second_name_for(std::nullopt, names.items, std::string("TEA")), std::nullopt);
  // The same function also serves the option names, whose key is a pair.
  EXPECT_EQ(second_name_for(std::nullopt, names.options, std::pair<std::string, std::string>{"Spice", "hot"}), "حار");
}

TEST(RepeatCopies, NoneOrOneCopyLeavesTheJobMoreRepeatItBackToBack) {
  // The length is given because the job ends in a zero byte: without it the string would stop
  // there and hold 10 bytes instead of 11.
  const std::string job("\x1b@ticket\x1dV\x00", 11);
  EXPECT_EQ(repeat_copies(job, 0), job);
  EXPECT_EQ(repeat_copies(job, 1), job);
  EXPECT_EQ(repeat_copies(job, 3), job + job + job);
}

}  // namespace
}  // namespace restaurant
