/*
 * Exercises the cashier table's queries: lookup by user, the enabled list, full names, roles, PIN
 * flags and the guarded replacement of a PIN hash. Rows are added with chosen raw values,
 * including odd ones such as an enabled flag of 2 or roles that are not JSON, and each query runs
 * through db.run on a connection. The helpers unwrap results with value(), so an unexpected
 * database error fails the test at once; expected errors are read straight from the result.
 */
#include "pos-core/src/repo/cashier.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/repo/session_cashier.hpp"
#include "pos-core/tests/support/cashier_fixture.hpp"

namespace pos {
namespace {

using testing::kPin;

class CashierTest : public testing::CashierTable {
 protected:
  std::optional<Cashier> by_user(std::string_view user) {
    return db.run([&](Connection& c) { return cashier_by_user(c, user); }).value();
  }
  // Keeps only the user ids, in the order the query returned them, so that the sorting can be
  // checked.
  std::vector<std::string> enabled_users() {
    std::vector<std::string> users;
    const auto cashiers = db.run([](Connection& c) { return enabled_cashiers(c); }).value();
    for (const auto& cashier : cashiers) {
      users.push_back(cashier.user);
    }
    return users;
  }
  CashierPinState pin_state(std::optional<std::string_view> user) {
    return db.run([&](Connection& c) { return cashier_pin_state(c, user); }).value();
  }
};

// "adam" and "Adam" are equal without case, so the user id breaks the tie and puts al before bob;
// "Bea" follows.
TEST_F(CashierTest, EnabledCashiersByNameWithoutCaseThenUser) {
  add("bob", "adam", 1, std::nullopt);
  add("zed", "Bea", 1, std::nullopt);
  add("al", "Adam", 1, std::nullopt);
  add("off", "Aaron", 0, kPin);
  add("two", "Abe", 2, std::nullopt);  // listed only when exactly 1
  EXPECT_EQ(enabled_users(), (std::vector<std::string>{"al", "bob", "zed"}));

  EXPECT_EQ(by_user("off"), (Cashier{"off", "Aaron", false, kPin, {}}));
  // A single lookup reads 2 as enabled although the list leaves that cashier out, so this flag
  // alone does not prove membership of the list.
  EXPECT_EQ(by_user("two")->enabled, true);
  EXPECT_EQ(by_user("BOB"), std::nullopt);
}

TEST_F(CashierTest, FullNamesOnlyOfTheAskedUsersMatchedExactly) {
  add("amy", "Amy Adams", 1, std::nullopt);
  add("off", "Otto", 0, std::nullopt);
  add("cat", "Cat", 1, std::nullopt);
  // The quote and backslash check that a user id survives whatever form the list of users takes on
  // its way into the query.
  add(R"(o"dd\)", "Odd", 1, std::nullopt);
  const auto names = [&](std::vector<std::string> users) {
    return db.run([&](Connection& c) { return cashier_full_names(c, users); }).value();
  };
  using Names = std::map<std::string, std::string, std::less<>>;
  // Disabled cashiers are named too. Ids that differ by case or a leading space, or are unknown,
  // are left out without an error.
  EXPECT_EQ(names({"amy", "off", "AMY", " cat", "nobody", R"(o"dd\)"}),
            (Names{{"amy", "Amy Adams"}, {"off", "Otto"}, {R"(o"dd\)", "Odd"}}));
  EXPECT_EQ(names({}), Names{});
}

// "two" is refused here although cashier_by_user calls it enabled: this lookup follows the list's
// rule of exactly 1.
TEST_F(CashierTest, AnEnabledCashierIsTheOneTheEnabledListHolds) {
  add("amy", "Amy", 1, kPin, R"(["Cashier"])");
  add("off", "Otto", 0, kPin);
  add("two", "Tess", 2, std::nullopt);
  const auto enabled = [&](std::string_view user) {
    return db.run([&](Connection& c) { return enabled_cashier_by_user(c, user); }).value();
  };
  EXPECT_EQ(enabled("amy"), (Cashier{"amy", "Amy", true, kPin, {"Cashier"}}));
  for (const std::string_view user : {"off", "two", "AMY", "nobody"}) EXPECT_EQ(enabled(user), std::nullopt) << user;
}

// Roles are taken whole or not at all: the number 5 beside "Cashier" discards the valid entry as
// well. Bad JSON gives an empty list and the cashier still loads.
TEST_F(CashierTest, RolesReadAsAListOfTextsOrNone) {
  const struct {
    std::string_view json;
    std::vector<std::string> roles;
  } cases[] = {
      {R"(["Cashier","Manager"])", {"Cashier", "Manager"}},
      {"[]", {}},
      {"not json", {}},
      {R"(["Cashier",5])", {}},
      {R"({"role":"Cashier"})", {}},
  };
  for (const auto& c : cases) {
    // Each case adds the same user again, so the earlier row has to go first.
    ASSERT_TRUE(db.run([](Connection& conn) { return clear_cashiers(conn); }));
    add("u", "U", 1, std::nullopt, c.json);
    EXPECT_EQ(by_user("u")->roles, c.roles) << c.json;
  }
}

// The first flag says whether any enabled cashier has a usable PIN, the second whether the asked
// user does. A disabled cashier's PIN counts for neither.
TEST_F(CashierTest, PinStateFlags) {
  add("off", "Off", 0, kPin);
  EXPECT_EQ(pin_state(std::nullopt), (CashierPinState{false, false}));
  EXPECT_FALSE(db.run([](Connection& c) { return any_cashier_has_pin(c); }).value());

  // Text in pin_hash is not enough; a hash that cannot be used counts as no PIN.
  add("broken", "Broken", 1, "pbkdf2_sha256$0$x$y");
  EXPECT_EQ(pin_state("broken"), (CashierPinState{false, false}));

  add("amal", "Amal", 1, kPin);
  EXPECT_EQ(pin_state("amal"), (CashierPinState{true, true}));
  // Amal's PIN keeps the first flag true for an unknown user, a disabled one or none at all.
  EXPECT_EQ(pin_state("ghost"), (CashierPinState{true, false}));
  EXPECT_EQ(pin_state("off"), (CashierPinState{true, false}));
  EXPECT_EQ(pin_state(std::nullopt), (CashierPinState{true, false}));
}

TEST_F(CashierTest, ClearedTableReadsEmpty) {
  add("amal", "Amal", 1, kPin);
  ASSERT_TRUE(db.run([](Connection& c) { return clear_cashiers(c); }));
  EXPECT_EQ(by_user("amal"), std::nullopt);
  EXPECT_TRUE(enabled_users().empty());
  EXPECT_EQ(pin_state("amal"), (CashierPinState{false, false}));
}

// The new hash is written only if the stored one still equals the text the caller read, so a
// change made in between is not overwritten. A mismatch is an ordinary false, not an error.
TEST_F(CashierTest, PinHashReplacedOnlyOverTheTextRead) {
  add("amal", "Amal", 1, kPin);
  ASSERT_TRUE(db.run([](Connection& c) { c.execute("UPDATE cashier SET pin_source = 'old'"); }));
  const auto replace = [&](std::string_view read, std::string_view next, std::optional<std::string_view> source) {
    return db.run([&](Connection& c) { return replace_cashier_pin_hash(c, "amal", read, next, source); }).value();
  };
  const auto row = [&] {
    return db
        .run([](Connection& c) {
          return c.query_row<std::optional<std::string>, std::optional<std::string>>(
              "SELECT pin_hash, pin_source FROM cashier WHERE user = 'amal'");
        })
        .value();
  };
  using Row = std::tuple<std::optional<std::string>, std::optional<std::string>>;

  EXPECT_FALSE(replace("another text", "h2", "s2"));
  EXPECT_EQ(row(), Row(kPin, "old"));
  // With no source given, the hash changes and pin_source stays "old"; the next call passes "s3"
  // and replaces both.
  EXPECT_TRUE(replace(kPin, "h2", std::nullopt));
  EXPECT_EQ(row(), Row("h2", "old"));
  EXPECT_TRUE(replace("h2", "h3", "s3"));
  EXPECT_EQ(row(), Row("h3", "s3"));
}

TEST_F(CashierTest, ReadFailuresAreDatabaseErrors) {
  ASSERT_TRUE(db.run([](Connection& c) { c.execute_batch("DROP TABLE cashier"); }));
  const auto expected = CoreError::database("database error: no such table: cashier");
  EXPECT_EQ(db.run([](Connection& c) { return cashier_pin_state(c, "amal"); }).error(), expected);
  // Resolving the session's cashier passes the table's read error on unchanged.
  EXPECT_EQ(db.run([](Connection& c) { return resolve_session_cashier(c, true, "amal"); }).error(), expected);
}

}  // namespace
}  // namespace pos
