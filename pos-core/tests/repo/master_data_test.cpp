/*
 * Applies pages of server records for pricing rules, cashiers, item groups and units to a test
 * database, and compares the stored rows. A page is a list of JSON records plus a list of names to
 * remove; records are cleaned and replace the row of the same name. Removal disables rules and
 * cashiers but deletes groups and units. Money in rules is stored in minor units, so those pages
 * also need a precision. Cashier pages take an optional key that decides how PIN hashes are
 * stored, and the PIN tests rely on the row left by the previous pull.
 */
#include "pos-core/src/repo/master_data.hpp"

#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/records/staff/pin_hash.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/decimal_text.hpp"
#include "pos-core/tests/support/pricing_rule_rows.hpp"

namespace pos {
namespace {

using namespace std::chrono;

const Instant kNow = sys_days{2026y / 12 / 21} + 9h;
// Must stay the text form of kNow, as it is compared with the updated_at columns.
const std::string kNowText = "2026-12-21T09:00:00.000Z";

// value() makes malformed JSON fail here, before the page function is reached, so an error from a
// page is about the record's content.
std::vector<JsonValue> records(std::initializer_list<std::string_view> texts) {
  std::vector<JsonValue> out;
  for (auto text : texts) out.push_back(parse_json(text).value());
  return out;
}

using testing::dec;

class MasterDataTest : public ::testing::Test {
 protected:
  MasterDataTest() : db(testing::core_connection(kNow)) {}

  // Returns the Result unchecked, so the same helper serves both the successful pages and the
  // refusals. A precision of nullopt stands for a POS Profile that is not cached.
  Result<void> rules(std::initializer_list<std::string_view> texts, std::vector<std::string> tombstones = {},
                     std::optional<std::int64_t> precision = 2) {
    return apply_pricing_rule_page(db, records(texts), tombstones, precision, kNow);
  }

  // The enabled rules as the cart pricing reads them.
  std::vector<StoredPricingRule> stored_rules(std::uint32_t precision = 2) {
    return testing::stored_pricing_rules(db, precision);
  }

  // value() needs a row, so a query other than a count must be sure to match one.
  std::int64_t scalar(std::string_view sql) { return std::get<0>(db.query_row<std::int64_t>(sql).value()); }

  Connection db;
};

TEST_F(MasterDataTest, PricingRuleStoredAndReadBack) {
  // Covers the cleaning in one record. Texts are trimmed and blank ones become NULL; an item with
  // a blank code is dropped, and a blank uom becomes null. A group may be a string or an object
  // with item_group, and the 3 is dropped. Brands given as a plain string end up as an empty list.
  // Quantities lose trailing zeros, so "5.000" is stored as 5, and 10.5 at precision 2 becomes
  // 1050.
  ASSERT_TRUE(rules({R"({"name":" PR-1 ","title":" Lunch ","priority":"3","apply_on":" Item Code ",
      "items":[{"item_code":" A ","uom":""},{"item_code":" "},{"item_code":"B","uom":" Box "}],
      "item_groups":["Dairy",{"name":"row-1","item_group":"Drinks"},3],"brands":"Acme",
      "min_qty":"5.000","min_amt":10.5,"max_amt":"0","price_or_product_discount":"Price",
      "rate_or_discount":"Discount Percentage","discount_percentage":"12.50","customer":" ",
      "rule_description":" Noon ","modified":"2026-12-01 08:00:00"})"}));
  const auto row = db.query_row<std::string, std::optional<std::string>, std::string, std::string, std::string,
                                std::string, std::int64_t, std::optional<std::string>, std::string,
                                std::optional<std::string>, std::optional<std::string>, std::string>(
      "SELECT name, title, items_json, item_groups_json, brands_json, min_qty, min_amt_minor, customer, "
      "discount_percentage, rule_description, modified_server, updated_at FROM pricing_rule");
  ASSERT_TRUE(row);
  EXPECT_EQ(*row, std::make_tuple(std::string("PR-1"), std::optional<std::string>("Lunch"),
                                  std::string(R"([{"item_code":"A","uom":null},{"item_code":"B","uom":"Box"}])"),
                                  std::string(R"(["Dairy","Drinks"])"), std::string("[]"), std::string("5"),
                                  std::int64_t{1050}, std::optional<std::string>(), std::string("12.5"),
                                  std::optional<std::string>("Noon"), std::optional<std::string>("2026-12-01 08:00:00"),
                                  kNowText));

  // The reader turns the texts into enums and numbers: the priority sent as "3" is 3, and 1050
  // minor units at precision 2 are 10.50 again.
  const auto read = stored_rules();
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].apply_on, PricingRuleApplyOn::item_code);
  EXPECT_EQ(read[0].rate_or_discount, RateOrDiscount::discount_percentage);
  EXPECT_EQ(read[0].items, (std::vector<PricingRuleItemRow>{{"A", std::nullopt}, {"B", "Box"}}));
  EXPECT_EQ(read[0].min_amt.to_string(), "10.50");
  EXPECT_EQ(read[0].priority, 3);
  EXPECT_EQ(read[0].discount_percentage, dec("12.5"));
}

// Precision is held between 0 and 6: -2 acts like 0, and 9 gives 10.5 x 1000000 = 10500000. At
// precision 0 the amount 10.5 is stored as 10, not 11.
TEST_F(MasterDataTest, PricingRuleMoneyAtTheProfilePrecision) {
  const struct {
    std::optional<std::int64_t> precision;
    std::int64_t minor;
  } cases[] = {{3, 10500}, {0, 10}, {-2, 10}, {9, 10500000}};
  for (const auto& c : cases) {
    // The rule keeps the name R, so each round replaces the one row that the query below reads.
    ASSERT_TRUE(rules({R"({"name":"R","min_amt":"10.5"})"}, {}, c.precision));
    EXPECT_EQ(scalar("SELECT min_amt_minor FROM pricing_rule"), c.minor);
  }
  // 1e20 at precision 2 would be 1e22 minor units, beyond the largest 64-bit integer of about
  // 9.2e18. This is a validation error, unlike the database errors for malformed records.
  EXPECT_EQ(rules({R"({"name":"R","rate":"1e20"})"}), std::unexpected(CoreError::validation("amount out of range")));
}

// A missing name and a blank one give different messages. Items sent as a string are refused,
// whereas brands sent as a string are accepted. Without a precision even a rule that has no
// amounts is refused.
TEST_F(MasterDataTest, PricingRulePageRefusals) {
  const struct {
    std::string_view record;
    std::optional<std::int64_t> precision;
    std::string message;
  } cases[] = {
      {R"({"title":"x"})", 2, "invalid pricing_rule record: missing field `name`"},
      {R"({"name":"  "})", 2, "pricing_rule record without name"},
      {R"({"name":"R","min_qty":"abc"})", 2, R"(invalid pricing_rule record: invalid decimal: "abc")"},
      {R"({"name":"R","items":"A"})", 2,
       R"(invalid pricing_rule record: invalid type: string "A", expected a sequence)"},
      {R"({"name":"R"})", std::nullopt, "pricing_rule needs the POS Profile, which is not cached"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rules({c.record}, {}, c.precision), std::unexpected(CoreError::database(c.message))) << c.record;
  }

  std::string brands = R"({"name":"R","brands":[)";
  // The loop includes 10000 and so writes 10001 entries, one more than is accepted.
  for (int i = 0; i <= 10'000; ++i) brands += i == 0 ? "\"b\"" : ",\"b\"";
  brands += "]}";
  EXPECT_EQ(rules({brands}),
            std::unexpected(CoreError::database("invalid pricing_rule record: more than 10000 entries in `brands`")));
}

TEST_F(MasterDataTest, PricingRuleTombstoneDisablesUntilSentAgain) {
  ASSERT_TRUE(rules({R"({"name":"R","apply_on":"Transaction","price_or_product_discount":"Product"})"}));
  // The unknown name is ignored. R keeps its row and is marked disabled, which hides it from the
  // reader until the next page sends it again.
  ASSERT_TRUE(rules({}, {"R", "unknown"}));
  EXPECT_EQ(scalar("SELECT disabled FROM pricing_rule WHERE name = 'R'"), 1);
  EXPECT_TRUE(stored_rules().empty());
  ASSERT_TRUE(rules({R"({"name":"R","apply_on":"Transaction","price_or_product_discount":"Product"})"}));
  EXPECT_EQ(stored_rules().size(), 1u);
}

// A rule without apply_on and a discount kind is a valid record, so the page succeeds, but the
// reader leaves it out rather than failing.
TEST_F(MasterDataTest, NameOnlyRuleIsStoredButSkipped) {
  ASSERT_TRUE(rules({R"({"name":"R"})"}));
  EXPECT_EQ(scalar("SELECT count(*) FROM pricing_rule"), 1);
  EXPECT_TRUE(stored_rules().empty());
}

TEST_F(MasterDataTest, CashierPage) {
  const std::string plain =
      "pbkdf2_sha256$120000$WlpaWlpaWlpaWlpaWlpaWg==$p6enp6enp6enp6enp6enp6enp6enp6enp6enp6enp6c=";
  // For ali the blank full name falls back to the user, and a missing enabled means 1. Roles are
  // trimmed, and the duplicate, the empty one and the one of 141 characters are dropped. Sara is
  // disabled, so her list is stored empty although a role was sent.
  const auto page = records({
      R"({"name":" ali ","full_name":" ","pin_hash":" )" + plain + R"( ","roles":[" Cashier ","Cashier","",")" +
          std::string(141, 'r') + R"(","Restaurant Manager"],"modified":"m1"})",
      R"({"name":"sara","full_name":"Sara","enabled":0,"roles":["Cashier"]})",
  });
  // Without a key the hash is stored as sent, apart from trimming, and pin_source stays NULL.
  ASSERT_TRUE(apply_cashier_page(db, page, {}, nullptr, kNow));
  using Row = std::tuple<std::string, std::string, std::int64_t, std::optional<std::string>, std::string,
                         std::optional<std::string>, std::string, std::optional<std::string>>;
  const auto rows = db.query<std::string, std::string, std::int64_t, std::optional<std::string>, std::string,
                             std::optional<std::string>, std::string, std::optional<std::string>>(
      "SELECT user, full_name, enabled, pin_hash, roles_json, modified_server, updated_at, pin_source FROM cashier "
      "ORDER BY user");
  EXPECT_EQ(rows, (std::vector<Row>{
                      {"ali", "ali", 1, plain, R"(["Cashier","Restaurant Manager"])", "m1", kNowText, std::nullopt},
                      {"sara", "Sara", 0, std::nullopt, "[]", std::nullopt, kNowText, std::nullopt}}));

  // A removed cashier keeps the row but loses the hash and the roles, and an unknown name is
  // ignored.
  const std::vector<std::string> removed = {"ali", "nobody"};
  ASSERT_TRUE(apply_cashier_page(db, {}, removed, nullptr, kNow));
  EXPECT_EQ((db.query_row<std::int64_t, std::optional<std::string>, std::string>(
                "SELECT enabled, pin_hash, roles_json FROM cashier WHERE user = 'ali'")),
            std::make_tuple(std::int64_t{0}, std::optional<std::string>(), std::string("[]")));

  EXPECT_EQ(apply_cashier_page(db, records({R"({"name":" "})"}), {}, nullptr, kNow),
            std::unexpected(CoreError::database("cashier record without name")));
  EXPECT_EQ(apply_cashier_page(db, records({R"({"full_name":"x"})"}), {}, nullptr, kNow),
            std::unexpected(CoreError::database("invalid cashier record: missing field `name`")));
}

// Pulls the same cashier again and again, so that each pull meets the hash and source left by the
// one before or changed by SQL in between.
class CashierPinTest : public MasterDataTest {
 protected:
  using Pin = std::tuple<std::optional<std::string>, std::optional<std::string>>;

  // The stored hash and source after pulling ali with `pin_hash`.
  Pin pull(JsonValue pin_hash, const PinKey* key) {
    // Writes a page of one record. The span points at this local record, which outlives the call.
    JsonValue record = JsonValue::object();
    record.set("name", "ali");
    record.set("pin_hash", std::move(pin_hash));
    EXPECT_TRUE(apply_cashier_page(db, std::span(&record, 1), {}, key, kNow));
    return db
        .query_row<std::optional<std::string>, std::optional<std::string>>(
            "SELECT pin_hash, pin_source FROM cashier WHERE user = 'ali'")
        .value();
  }

  // Must be declared before `plain`, which is built from it, because members are initialized in
  // declaration order.
  const std::string digest = "p6enp6enp6enp6enp6enp6enp6enp6enp6enp6enp6c=";  // 32 bytes
  const std::string plain = "pbkdf2_sha256$120000$WlpaWlpaWlpaWlpaWlpaWg==$" + digest;
  const PinKey key{std::vector<unsigned char>(32, 0x11)};
};

// A server hash is sealed when there is a key and its digest has full length; pin_source then
// holds a keyed digest of the trimmed hash. A short digest, a value that is already sealed and
// text that is no hash are stored trimmed, without a source. Blank text and JSON null clear both
// columns.
TEST_F(CashierPinTest, StoresTheTillsFormOfTheServerHash) {
  const std::string short_digest = "pbkdf2_sha256$120000$WlpaWlpaWlpaWlpaWlpaWg==$AQEBAQEBAQEBAQEBAQEBAQ==";
  const std::string sealed = "tovira_pin1$0a1b2c3d$120000$WlpaWlpaWlpaWlpaWlpaWg==$" + digest;
  const struct {
    JsonValue pin_hash;
    bool with_key;
    Pin stored;
  } cases[] = {
      {JsonValue(" \t" + plain + "\n"), true, {pin_seal_digest(plain, key), pin_source_digest(key, plain)}},
      {JsonValue(" " + plain + " "), false, {plain, std::nullopt}},
      {JsonValue(" " + short_digest), true, {short_digest, std::nullopt}},
      {JsonValue(sealed + " "), true, {sealed, std::nullopt}},
      {JsonValue(" not a hash "), true, {"not a hash", std::nullopt}},
      {JsonValue("   "), true, {std::nullopt, std::nullopt}},
      {JsonValue("   "), false, {std::nullopt, std::nullopt}},
      {JsonValue(), true, {std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pull(c.pin_hash, c.with_key ? &key : nullptr), c.stored)
        << write_json(c.pin_hash) << " with key " << c.with_key;
  }
}

TEST_F(CashierPinTest, KeepsItsOwnSealOfAnUnchangedServerHashUnderTheSameKey) {
  // The source digest is how a later pull recognizes the same server hash without having it stored
  // in plain form.
  const auto source = pin_source_digest(key, plain);
  ASSERT_EQ(pull(JsonValue(plain), &key), Pin(pin_seal_digest(plain, key), source));

  // The till re-hashed the PIN: the same server hash pulled again keeps it.
  const std::string rehashed = "tovira_pin1$" + key.id() + "$200000$QUJD$" + digest;
  // Changes the hash but leaves pin_source alone, so the next pull still sees the source of
  // `plain`.
  db.execute("UPDATE cashier SET pin_hash = ?1 WHERE user = 'ali'", rehashed);
  // The leading space does not matter, since the hash is trimmed before its source is compared.
  EXPECT_EQ(pull(JsonValue(" " + plain), &key), Pin(rehashed, source));

  // A stored seal under another key id is replaced, as is one for another server hash.
  db.execute("UPDATE cashier SET pin_hash = ?1 WHERE user = 'ali'", "tovira_pin1$0a1b2c3d$200000$QUJD$" + digest);
  // The source still matches here, so the foreign key id inside the stored seal is what forces the
  // new one.
  EXPECT_EQ(pull(JsonValue(plain), &key), Pin(pin_seal_digest(plain, key), source));
  const std::string changed = "pbkdf2_sha256$90000$QUJD$" + digest;
  // Puts back a seal under the current key, so that the different server hash is the sole reason
  // for replacing it below.
  db.execute("UPDATE cashier SET pin_hash = ?1 WHERE user = 'ali'", rehashed);
  EXPECT_EQ(pull(JsonValue(changed), &key), Pin(pin_seal_digest(changed, key), pin_source_digest(key, changed)));

  // After the key changes the server hash is sealed afresh.
  const PinKey next{std::vector<unsigned char>(32, 0x22)};
  // The seal names its key by id. With equal ids the next check could not show that a changed key
  // is noticed.
  ASSERT_NE(next.id(), key.id());
  EXPECT_EQ(pull(JsonValue(changed), &next), Pin(pin_seal_digest(changed, next), pin_source_digest(next, changed)));
  // Without a key the sealed form is given up: the server hash is stored as sent, and the source
  // is cleared.
  EXPECT_EQ(pull(JsonValue(changed), nullptr), Pin(changed, std::nullopt));
}

// Names and parents are trimmed, a bound sent as the string "2" is read as a number, and a blank
// Arabic name becomes NULL.
TEST_F(MasterDataTest, ItemGroupPage) {
  ASSERT_TRUE(
      apply_item_group_page(db,
                            records({R"({"name":" Drinks ","parent_item_group":" All Item Groups ","lft":"2","rgt":5,)"
                                     R"("item_group_name_ar":" "})",
                                     R"({"name":"All Item Groups","lft":1,"rgt":6,"item_group_name_ar":" كل "})"}),
                            {}, kNow));
  using Row =
      std::tuple<std::string, std::optional<std::string>, std::int64_t, std::int64_t, std::optional<std::string>>;
  // Queries anew at each call. Ordering by lft puts a parent before the groups nested inside it.
  const auto rows = [&] {
    return db.query<std::string, std::optional<std::string>, std::int64_t, std::int64_t, std::optional<std::string>>(
        "SELECT name, parent_item_group, lft, rgt, name_ar FROM item_group ORDER BY lft");
  };
  EXPECT_EQ(rows(), (std::vector<Row>{{"All Item Groups", std::nullopt, 1, 6, "كل"},
                                      {"Drinks", "All Item Groups", 2, 5, std::nullopt}}));
  // Drinks is both removed and sent in the same page, and the sent record wins. It replaces the
  // whole row, so the parent it no longer names becomes NULL, while the other group is gone.
  const std::vector<std::string> removed = {" Drinks", "All Item Groups"};
  ASSERT_TRUE(apply_item_group_page(db, records({R"({"name":"Drinks","lft":3,"rgt":4})"}), removed, kNow));
  EXPECT_EQ(rows(), (std::vector<Row>{{"Drinks", std::nullopt, 3, 4, std::nullopt}}));
  EXPECT_EQ(apply_item_group_page(db, records({R"({"name":""})"}), {}, kNow),
            std::unexpected(CoreError::database("item_group record without name")));
}

TEST_F(MasterDataTest, UomPage) {
  // The text "yes" counts as true, and a missing flag is stored as 0.
  ASSERT_TRUE(apply_uom_page(
      db, records({R"({"name":" Box ","must_be_whole_number":"yes","modified":"m"})", R"({"name":"Kg"})"}), {}, kNow));
  using Row = std::tuple<std::string, std::int64_t, std::optional<std::string>>;
  const auto rows = [&] {
    return db.query<std::string, std::int64_t, std::optional<std::string>>(
        "SELECT name, must_be_whole_number, modified FROM uom ORDER BY name");
  };
  EXPECT_EQ(rows(), (std::vector<Row>{{"Box", 1, "m"}, {"Kg", 0, std::nullopt}}));
  // The name to remove is trimmed before it is matched, and the row is deleted outright.
  const std::vector<std::string> removed = {" Box "};
  ASSERT_TRUE(apply_uom_page(db, {}, removed, kNow));
  EXPECT_EQ(rows(), (std::vector<Row>{{"Kg", 0, std::nullopt}}));
  // The number 5 is valid JSON but not an object, so the page is refused even though its first
  // record is good.
  EXPECT_EQ(
      apply_uom_page(db, records({R"({"name":"x","must_be_whole_number":1})", "5"}), {}, kNow),
      std::unexpected(CoreError::database("invalid uom record: invalid type: integer `5`, expected struct UomRecord")));
}

TEST_F(MasterDataTest, FailedPageLeavesNothingInTheCallersTransaction) {
  {
    // The page function must work inside a transaction that the caller has already opened. The
    // third record has a blank name, so the page fails after two good ones; the block then ends
    // without a commit, and neither A nor B is left.
    Transaction transaction(db, TransactionKind::immediate);
    EXPECT_FALSE(apply_uom_page(db, records({R"({"name":"A"})", R"({"name":"B"})", R"({"name":" "})"}), {}, kNow));
  }
  EXPECT_EQ(scalar("SELECT count(*) FROM uom"), 0);
}

TEST_F(MasterDataTest, ClearingRulesAndGroupsLeavesTheCatalog) {
  ASSERT_TRUE(rules({R"({"name":"PR-1","apply_on":"Item Code","price_or_product_discount":"Price"})"}));
  // Gives the catalog an item that refers to the Drinks group, so the clearing has a reference to
  // deal with.
  db.execute_batch(
      "INSERT INTO item_group (name, updated_at) VALUES ('Drinks', 'x');"
      "INSERT INTO item (item_code, item_name, item_group, stock_uom, updated_at) "
      "VALUES ('A', 'Americano', 'Drinks', 'Cup', 'x');");

  // The item outlives the group it names: removing groups neither deletes it nor is blocked by it.
  ASSERT_TRUE(clear_pricing_rules_and_groups(db));
  EXPECT_EQ(scalar("SELECT count(*) FROM pricing_rule"), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM item_group"), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM item"), 1);
}

}  // namespace
}  // namespace pos
