/*
 * Checks how the hub's reply to firing an order is read from JSON, and how the results of several
 * firings are merged into one. The reader tests build replies from one sample order and ticket,
 * and compare either the whole result or the exact failure text. The merge tests build small
 * results by hand and chain them, since each merged result is the starting point for the next.
 */
#include "restaurant-core/src/engine/state/fire_result.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/json_reads.hpp"

namespace restaurant {
namespace {

using pos::testing::failure_message;
using pos::testing::json;

// Serializes its own sample records to make the replies, so the JSON and the expected result come
// from the same data and can't drift apart.
class FireResultReader : public ::testing::Test {
 protected:
  FireResultReader() {
    order.name = "ORD-1";
    order.local_id = "ord-1";
    order.status = "open";
    order.source = "pos";
    order.order_type = "dine_in";
    order.modified = "2024-05-01T10:30:00.000Z";
    kot.local_id = "kot-1";
    kot.station = "Grill";
    kot.kot_no = 4;
    kot.status = "fired";
    // Copies the ticket, so it must come after the ticket's fields are filled in; the same ticket
    // then appears both inside the order and in the reply's own list.
    order.kots = {kot};
  }

  // The hub's reply with the members in that order, each as JSON text.
  std::string reply(const std::string& members) const { return "{" + members + "}"; }
  std::string order_member() const { return R"("order":)" + order.serialize(); }
  std::string kots_member() const { return R"("kots":[)" + pos::write_json(*kot.to_value()) + "]"; }
  static std::string printed_member() {
    return R"("printed":[{"kot":"kot-1","station":"Grill","printer":"P1","ok":true}])";
  }

  // The printed entry mirrors the text in printed_member; the two must be changed together.
  FireResult expected(bool already_printed) const {
    return {order, {kot}, {{"kot-1", "Grill", "P1", true, std::nullopt, false, {}}}, already_printed};
  }

  OrderRecord order;
  KotRecord kot;
};

// A reply may be an object, with members in any order and unknown ones such as "extra" ignored, or
// an array with the values in fixed order. In both forms alreadyPrinted may be left out and then
// counts as false.
TEST_F(FireResultReader, ReadsObjectsInAnyOrderAndArrays) {
  const std::string members[] = {
      reply(order_member() + "," + kots_member() + "," + printed_member()),
      reply(printed_member() + R"(,"alreadyPrinted":true,"extra":1,)" + kots_member() + "," + order_member()),
  };
  const auto plain = read_fire_result(json(members[0]));
  ASSERT_TRUE(plain) << failure_message(plain);
  EXPECT_EQ(*plain, expected(false));
  const auto repeated = read_fire_result(json(members[1]));
  ASSERT_TRUE(repeated) << failure_message(repeated);
  EXPECT_EQ(*repeated, expected(true));

  const std::string values = order.serialize() + ",[" + pos::write_json(*kot.to_value()) +
                             R"(],[{"kot":"kot-1","station":"Grill","printer":"P1","ok":true}])";
  const auto three = read_fire_result(json("[" + values + "]"));
  ASSERT_TRUE(three) << failure_message(three);
  EXPECT_EQ(*three, expected(false));
  // The fourth value is the flag, so a fifth has no place and the whole reply is refused.
  EXPECT_EQ(failure_message(read_fire_result(json("[" + values + ",true,1]"))),
            "invalid length 5, expected fewer elements in array");
}

// Apart from alreadyPrinted a missing member is an error, and a value of the wrong type isn't
// converted: "yes" is no boolean. An array of two values ends before the printed list and fails on
// its length.
TEST_F(FireResultReader, RefusesWhatIsMissingOrMistyped) {
  EXPECT_EQ(failure_message(read_fire_result(json(reply(order_member() + "," + kots_member())))),
            "missing field `printed`");
  EXPECT_EQ(failure_message(read_fire_result(json(
                reply(order_member() + "," + kots_member() + "," + printed_member() + R"(,"alreadyPrinted":"yes")")))),
            R"(invalid type: string "yes", expected a boolean)");
  EXPECT_EQ(failure_message(read_fire_result(json("[" + order.serialize() + ",[]]"))),
            "invalid length 2, expected struct FireResult with 4 elements");
  EXPECT_EQ(failure_message(read_fire_result(json("null"))), "invalid type: null, expected struct FireResult");
}

// Builds a result with one ticket and one print outcome for that same ticket, just enough to
// follow where each part ends up after a merge.
FireResult fired(const char* order_local_id, const char* kot_local_id, bool already_printed) {
  FireResult result;
  result.order.local_id = order_local_id;
  result.kots.emplace_back().local_id = kot_local_id;
  result.printed.push_back({kot_local_id, "Grill", "P1", true, std::nullopt, false, {}});
  result.already_printed = already_printed;
  return result;
}

TEST(FireResultAbsorb, NothingSoFarGivesTheNewResult) {
  EXPECT_EQ(FireResult::absorb(std::nullopt, fired("ord-1", "kot-1", true)), fired("ord-1", "kot-1", true));
}

TEST(FireResultAbsorb, TakesTheNewOrderAndAppendsTicketsAndOutcomesInTurn) {
  // Puts tickets and outcomes into one list, with a prefix on the outcomes, so a single comparison
  // checks the content and order of both.
  const auto kot_ids = [](const FireResult& result) {
    std::vector<std::string> ids;
    for (const KotRecord& kot : result.kots) ids.push_back(kot.local_id);
    for (const PrintedKot& printed : result.printed) ids.push_back("printed " + printed.kot);
    return ids;
  };
  struct Case {
    // merged_already is true as soon as one of the first two results has the flag.
    bool first_already, second_already, merged_already;
  };
  for (const Case c : {Case{false, false, false}, Case{true, false, true}, Case{false, true, true}}) {
    SCOPED_TRACE(::testing::Message() << c.first_already << c.second_already);
    // The third result has the flag unset, so a true from an earlier one must survive this last
    // merge, while the order is replaced by ord-3.
    const FireResult merged = FireResult::absorb(
        FireResult::absorb(fired("ord-1", "kot-1", c.first_already), fired("ord-2", "kot-2", c.second_already)),
        fired("ord-3", "kot-3", false));
    EXPECT_EQ(merged.order.local_id, "ord-3");
    EXPECT_EQ(kot_ids(merged),
              (std::vector<std::string>{"kot-1", "kot-2", "kot-3", "printed kot-1", "printed kot-2", "printed kot-3"}));
    EXPECT_EQ(merged.already_printed, c.merged_already);
  }
}

}  // namespace
}  // namespace restaurant
