/*
 * Stores expense masters from JSON records in pos_expense_master and checks the rows as text. A
 * row is identified by its entity together with its trimmed name, so equal names under two
 * entities live side by side. `upsert` parses and stores one record, and `masters` reads an
 * entity's rows back for comparison.
 */
#include "pos-core/src/repo/expense_master.hpp"

#include <string>

#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"

namespace pos::testing {
namespace {

class ExpenseMasterStore : public OutboxTest {
 protected:
  Result<void> upsert(std::string_view entity, std::string_view record, Instant now = at(9, 0)) {
    return upsert_expense_master(db, entity, parse_json(record).value(), now);
  }
  // name|disabled|modified|updated_at|record_json of each master of `entity`.
  std::string masters(std::string_view entity) {
    std::string out;
    // quote() turns a missing modified into the word NULL. Without it a single NULL would make the
    // whole concatenated row NULL.
    for (const auto& [row] : db.query<std::string>(
             "SELECT name || '|' || disabled || '|' || quote(modified) || '|' || updated_at || '|' || record_json "
             "FROM pos_expense_master WHERE entity = ?1 ORDER BY name",
             entity)) {
      out += (out.empty() ? "" : "\n") + row;
    }
    return out;
  }
};

TEST_F(ExpenseMasterStore, AMasterIsKeptUnderItsTrimmedNameAndReplaced) {
  // The key is trimmed to Fuel, while record_json keeps " Fuel " as sent and loses just the spaces
  // between the JSON members.
  ASSERT_TRUE(upsert("expense_category", R"({"name":" Fuel ", "disabled":true, "modified":"m1"})"));
  ASSERT_TRUE(upsert("expense_supplier", R"({"name":"Fuel"})"));
  EXPECT_EQ(masters("expense_category"),
            R"(Fuel|1|'m1'|2026-03-07T09:00:00.000Z|{"name":" Fuel ","disabled":true,"modified":"m1"})");

  // The trimmed name matches the stored row, so it is replaced. A modified value that is a number,
  // such as 5, is stored as NULL.
  ASSERT_TRUE(upsert("expense_category", R"({"name":"Fuel","disabled":0,"modified":5})", at(10, 0)));
  EXPECT_EQ(masters("expense_category"),
            R"(Fuel|0|NULL|2026-03-07T10:00:00.000Z|{"name":"Fuel","disabled":0,"modified":5})");

  ASSERT_TRUE(delete_expense_master(db, "expense_category", "Fuel"));
  // Deleting an unknown name succeeds, and the supplier with the same name is left alone.
  ASSERT_TRUE(delete_expense_master(db, "expense_category", "Nothing"));
  EXPECT_EQ(masters("expense_category"), "");
  EXPECT_EQ(masters("expense_supplier"), R"(Fuel|0|NULL|2026-03-07T09:00:00.000Z|{"name":"Fuel"})");
}

// A fraction such as 1.5 and the string "1" count as not disabled, although both look non-zero.
TEST_F(ExpenseMasterStore, DisabledIsTrueOrANonZeroInteger) {
  const struct {
    std::string_view disabled;
    char stored;
  } cases[] = {{"true", '1'}, {"-3", '1'}, {"false", '0'}, {"0", '0'}, {"1.5", '0'}, {R"("1")", '0'}, {"null", '0'}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.disabled);
    ASSERT_TRUE(
        upsert("expense_category", std::string(R"({"name":"Fuel","disabled":)") + std::string(c.disabled) + "}"));
    // The first seven characters, such as "Fuel|1|", cover the name and the flag.
    EXPECT_EQ(masters("expense_category").substr(0, 7), std::string("Fuel|") + c.stored + "|");
  }
}

// A blank name, a name that is not a string and an id in place of the name are refused alike, and
// no row is written.
TEST_F(ExpenseMasterStore, AMasterWithoutANameIsRefused) {
  for (const std::string_view record : {R"({})", R"({"name":"  "})", R"({"name":7})", R"({"id":"Fuel"})"}) {
    EXPECT_EQ(upsert("expense_supplier", record).error(), CoreError::database("expense_supplier record without name"))
        << record;
  }
  EXPECT_EQ(masters("expense_supplier"), "");
}

}  // namespace
}  // namespace pos::testing
