/*
 * Calls the order and outlet read commands by name on a ShellOnDisk and compares the JSON text
 * they answer. Each test builds its own shell, sets up the outlet at the point the case needs it,
 * and writes rows straight into the database through on_database before calling a command. An
 * Outcome pairs a failed flag with the answer's text, so refusals are compared whole, while
 * successful answers are parsed when just one part of them matters.
 */
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/json_reads.hpp"
#include "restaurant-core/tests/support/pricing_fixture.hpp"
#include "restaurant-pos/tests/support/shell_on_disk.hpp"

namespace tovira {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

// The flag is first in Outcome, so true marks a refusal; the `{false, "[]"}` further down is a
// success with an empty list.
testing::Outcome failed(std::string json) { return {true, std::move(json)}; }

// Keeps the order of the answer, because the listing test compares positions. The outcome has to
// be a successful list whose entries carry local_id, as the result of find is used directly.
std::vector<std::string> local_ids_of(const testing::Outcome& outcome) {
  std::vector<std::string> ids;
  const pos::JsonValue orders = pos::testing::json(outcome.json);
  for (const pos::JsonValue& order : orders.items()) {
    ids.push_back(order.find("local_id")->as_string());
  }
  return ids;
}

// Orders o2 and o1 open, o3 closed.
void put_orders(testing::ShellOnDisk& shell) {
  using restaurant::testing::pricing_line;
  using restaurant::testing::pricing_order;
  shell.disk.on_database([](pos::Connection& db) {
    // o2 is stored before o1 while the listing test expects o1 first, so an answer in the order of
    // insertion would fail there.
    for (const char* id : {"o2", "o1"}) {
      restaurant::testing::put_order(
          db, pricing_order(id, "open", "dine_in", std::nullopt, {pricing_line("L1", "BURGER", "12.5")}));
    }
    // Closed and without lines: the active scope has to leave it out.
    restaurant::testing::put_order(db, pricing_order("o3", "closed", "dine_in", std::nullopt, {}));
  });
}

TEST(OrderReadCommands, GetOrderAnswersTheStoredFormOrWhyThereIsNone) {
  testing::ShellOnDisk shell;
  // Asked before set_up_outlet and before any order is stored: the refusal names the missing
  // outlet, not the missing order.
  EXPECT_EQ(shell.call_json("get_order", R"({"localId":"o1"})"),
            failed(R"({"code":"not_configured","message":"Set up this till with an outlet first"})"));
  shell.disk.set_up_outlet();
  put_orders(shell);
  // The fixture stores o1 to o3, so o9 is unknown, and the message repeats the id that was asked
  // for.
  EXPECT_EQ(shell.call_json("get_order", R"({"localId":"o9"})"),
            failed(R"({"code":"not_found","message":"Order o9 not found"})"));

  const testing::Outcome found = shell.call_json("get_order", R"({"localId":"o1"})");
  ASSERT_FALSE(found.failed) << found.json;
  // Comparing the start of the raw text pins the order of the first four keys, which a parsed
  // value would not show so plainly.
  EXPECT_THAT(found.json, StartsWith(R"({"name":"o1","local_id":"o1","status":"open","source":"pos",)"));
  // Amounts at the outlet's three places, as stored records write them.
  const pos::JsonValue order = pos::testing::json(found.json);
  // put_orders wrote this rate as "12.5"; the answer has it padded to three places.
  EXPECT_EQ(order.find("lines")->items().at(0).find("rate")->as_string(), "12.500");
}

TEST(OrderReadCommands, ListOrdersAnswersTheScopesOrdersInTheListingsOrder) {
  testing::ShellOnDisk shell;
  shell.disk.set_up_outlet();
  // An outlet without orders is a success with an empty list, not a refusal.
  EXPECT_EQ(shell.call_json("list_orders", R"({"scope":"active"})"), (testing::Outcome{false, "[]"}));
  put_orders(shell);
  const testing::Outcome active = shell.call_json("list_orders", R"({"scope":"active"})");
  ASSERT_FALSE(active.failed) << active.json;
  EXPECT_THAT(local_ids_of(active), ElementsAre("o1", "o2"));
}

TEST(OrderReadCommands, OutletSnapshotAnswersTheSnapshotOfASetUpTill) {
  testing::ShellOnDisk shell;
  EXPECT_EQ(shell.call_json("outlet_snapshot", "{}"),
            failed(R"({"code":"not_configured","message":"Set up this till with an outlet first"})"));
  shell.disk.set_up_outlet();
  shell.disk.on_database([](pos::Connection& db) {
    // An UPDATE that matches no row changes nothing and raises no error, so row 1 has to be there
    // first; set_up_outlet runs before this.
    db.execute(
        "UPDATE device_profile SET server_url = 'https://erp.example', pos_profile = 'Main', offline_prefix = 'T1-' "
        "WHERE id = 1");
    restaurant::testing::put_item(db, "BURGER");
  });
  const testing::Outcome snapshot = shell.call_json("outlet_snapshot", "{}");
  ASSERT_FALSE(snapshot.failed) << snapshot.json;
  const pos::JsonValue value = pos::testing::json(snapshot.json);
  for (const char* key : {"profile", "settings", "floors", "tables", "items", "staff"}) {
    // find gives a null pointer for a missing key, so a section may be empty here but must be
    // present.
    EXPECT_NE(value.find(key), nullptr) << key;
  }
  EXPECT_EQ(value.find("items")->items().size(), 1U);
}

// Accepts exactly 16 digits or lowercase letters a to f; an uppercase "A" is refused. The cast is
// needed because isdigit is undefined for negative char values.
bool is_version_text(const std::string& text) {
  if (text.size() != 16) return false;
  for (const char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'a' || c > 'f')) return false;
  }
  return true;
}

TEST(OrderReadCommands, OutletVersionChangesOnlyWithTheOutletsData) {
  testing::ShellOnDisk shell;
  shell.disk.set_up_outlet();
  shell.disk.on_database([](pos::Connection& db) {
    restaurant::testing::put_item(db, "BURGER");
    restaurant::testing::put_item_price(db, "IP-BURGER", "BURGER", std::nullopt, 12500);
  });
  const auto version = [&] {
    const testing::Outcome outcome = shell.call_json("outlet_version", "{}");
    // EXPECT is used because ASSERT returns without a value, which a lambda returning a string
    // cannot do.
    EXPECT_FALSE(outcome.failed) << outcome.json;
    return pos::testing::json(outcome.json).as_string();
  };
  const std::string first = version();
  EXPECT_TRUE(is_version_text(first)) << first;
  // Nothing is written between the two calls, so the text must repeat.
  EXPECT_EQ(version(), first);

  shell.disk.on_database([](pos::Connection& db) {
    // The rate goes from 12.5 to 13 in thousandths, and updated_at changes with it, so the test
    // does not tell which of the two columns moves the version.
    db.execute("UPDATE item_price SET price_list_rate_minor = 13000, updated_at = 'y' WHERE name = 'IP-BURGER'");
  });
  const std::string changed = version();
  EXPECT_TRUE(is_version_text(changed)) << changed;
  EXPECT_NE(changed, first);
}

}  // namespace
}  // namespace tovira
