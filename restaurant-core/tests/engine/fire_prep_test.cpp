/*
 * Checks how a fire request for an order becomes a list of fire events, and how a sender's name
 * and time are filled into other operations. The fixture holds one order of five lines and a
 * database file that keeps the day's ticket numbers, so calls within one test share the sequence
 * and their order matters. Payloads go in and results come back as JSON text, with the random
 * ticket ids checked and taken out on the way. The actor test needs no database and runs a table
 * of payloads through one in-place edit.
 */
#include "restaurant-core/src/engine/fire_prep.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/engine/kot_seq.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;

const pos::Instant kNow = sys_days{2026y / 12 / 26} + 10h;

// The parse result is dereferenced without a check, so the text passed in must be valid JSON.
pos::JsonValue json(std::string_view text) { return *pos::parse_json(text); }

Line line(std::string id, std::optional<std::string> station, std::string status = "new") {
  Line l;
  l.line_id = std::move(id);
  l.item_code = "ITEM";
  l.station = std::move(station);
  l.status = std::move(status);
  return l;
}

bool is_uuid_v4(const pos::JsonValue* value) {
  if (value == nullptr || !value->is_string()) return false;
  const std::string& text = value->as_string();
  // The length is tested first, so the indexes up to 23 stay in range. Index 14 holds the version
  // digit and index 19 the variant; the remaining characters are not checked to be hexadecimal
  // digits.
  return text.size() == 36 && text[8] == '-' && text[13] == '-' && text[14] == '4' && text[18] == '-' &&
         std::string_view("89ab").find(text[19]) != std::string_view::npos && text[23] == '-';
}

// The ticket with its generated id checked and taken out, so the rest can be
// compared as text.
std::string without_ids(pos::JsonValue event) {
  // The event is taken by value, so removing ids changes only this copy; an event without kots is
  // written out as it came.
  for (auto& [key, kots] : event.members()) {
    if (key != "kots") continue;
    for (auto& kot : kots.items()) {
      EXPECT_TRUE(is_uuid_v4(kot.find("local_id"))) << pos::write_json(kot);
      kot.remove("local_id");
    }
  }
  return pos::write_json(event);
}

class FirePreparation : public ::testing::Test {
 protected:
  FirePreparation() {
    env_.kot_prefix = "T1-";
    env_.today = "2026-12-26";
    order_.local_id = "O1";
    // A and C share a station, B has none, D is alone at the bar and E was sent before, so one
    // order covers grouping, the ticketless case and the skipped case.
    order_.lines = {line("A", "grill"), line("B", std::nullopt), line("C", "grill"), line("D", "bar"),
                    line("E", "grill", "sent")};
  }

  std::vector<std::string> prepare(std::string_view payload) {
    auto events = prepare_fire_event(db_, env_, order_, json(payload));
    EXPECT_TRUE(events.has_value()) << events.error().message;
    std::vector<std::string> texts;
    // On failure the empty fallback gives an empty list, so the caller's comparison fails too
    // instead of reading a missing value.
    for (auto& event : events.value_or(std::vector<pos::JsonValue>{})) texts.push_back(without_ids(std::move(event)));
    return texts;
  }

  pos::testing::TempDir dir_;
  pos::Connection db_ = testing::open_restaurant_database(dir_ / "tovira-restaurant.db", kNow);
  OutletEnv env_;
  OrderState order_;
};

// E is left out because it is already sent. The calls do not change the order, so C can be fired
// again in the second one, where it takes number 3 after the grill's 1 and the bar's 2.
TEST_F(FirePreparation, BuildsOneTicketPerStationThenFiresTheLinesWithoutStation) {
  EXPECT_EQ(prepare(R"({"local_id":"O1","fired_at":"2026-12-26T10:00:00Z","note":"dropped"})"),
            (std::vector<std::string>{
                R"({"fired_at":"2026-12-26T10:00:00Z","kots":[{"line_ids":["A","C"],"printed_no":"T1-1"},)"
                R"({"line_ids":["D"],"printed_no":"T1-2"}],"local_id":"O1"})",
                R"({"fired_at":"2026-12-26T10:00:00Z","line_ids":["B"],"local_id":"O1"})",
            }));
  // Named lines only, numbers going on from the day's last one.
  EXPECT_EQ(prepare(R"({"local_id":"O1","line_ids":["C","E"]})"),
            (std::vector<std::string>{R"({"kots":[{"line_ids":["C"],"printed_no":"T1-3"}],"local_id":"O1"})"}));
  EXPECT_EQ(prepare(R"({"local_id":"O1","line_ids":["B"]})"),
            (std::vector<std::string>{R"({"line_ids":["B"],"local_id":"O1"})"}));

  // The sequence is kept per day: with the new date the next ticket is T1-1 again, although T1-3
  // was given the day before.
  env_.today = "2026-12-27";
  EXPECT_EQ(prepare(R"({"local_id":"O1","line_ids":["D"]})"),
            (std::vector<std::string>{R"({"kots":[{"line_ids":["D"],"printed_no":"T1-1"}],"local_id":"O1"})"}));
}

// Tickets sent in the payload are kept and only completed. An id of null counts as lacking, and
// X-9 takes nothing from the sequence, so the second ticket gets T1-1.
TEST_F(FirePreparation, CompletesOnlyTheTicketsThatLackAnIdOrNumber) {
  auto events = prepare_fire_event(
      db_, env_, order_,
      json(R"({"local_id":"O1","note":"kept","kots":[{"local_id":"k1","printed_no":"X-9","line_ids":["A"]},)"
           R"({"line_ids":["B"],"local_id":null}]})"));
  ASSERT_TRUE(events.has_value()) << events.error().message;
  ASSERT_EQ(events->size(), 1u);
  const auto& kots = events->front().find("kots")->items();
  EXPECT_EQ(pos::write_json(kots[0]), R"({"local_id":"k1","printed_no":"X-9","line_ids":["A"]})");
  EXPECT_TRUE(is_uuid_v4(kots[1].find("local_id")));
  EXPECT_EQ(kots[1].find("printed_no")->as_string(), "T1-1");
  EXPECT_EQ(events->front().find("note")->as_string(), "kept");

  EXPECT_EQ(prepare(R"({"local_id":"O1","kots":[]})"), (std::vector<std::string>{R"({"local_id":"O1","kots":[]})"}));
}

TEST_F(FirePreparation, GivesThePayloadBackWhenNoNewLineIsSelected) {
  // The payload comes back with its keys in the order sent, whereas the events built above have
  // theirs in alphabetical order.
  EXPECT_EQ(prepare(R"({"local_id":"O1","line_ids":["E"]})"),
            (std::vector<std::string>{R"({"local_id":"O1","line_ids":["E"]})"}));
  order_.lines.clear();
  EXPECT_EQ(prepare(R"({"local_id":"O1"})"), (std::vector<std::string>{R"({"local_id":"O1"})"}));
  // Nothing was numbered.
  EXPECT_EQ(next_kot_seq(db_, env_.today), 1);
}

TEST_F(FirePreparation, RefusesAnInvalidFireBeforeNumberingAnything) {
  auto events = prepare_fire_event(db_, env_, order_, json(R"({"local_id":"O1","kots":[],"line_ids":["A"]})"));
  ASSERT_FALSE(events.has_value());
  EXPECT_EQ(events.error(), RestaurantError(ErrorCode::validation, "send either kots or line_ids, not both"));
  EXPECT_EQ(next_kot_seq(db_, env_.today), 1);
}

// An empty or null name counts as left out, but a name already given wins over the actor. Without
// an actor the name stays out, while opened_at is still filled. An "update" and a payload that is
// an array pass unchanged.
TEST(StampOpActor, FillsWhoAndWhenOnlyWhereTheSenderLeftThemOut) {
  struct Case {
    const char* kind;
    const char* payload;
    std::optional<std::string> actor;
    const char* stamped;
  } cases[] = {
      {"void", R"({"voided_by":""})", "amal", R"({"voided_by":"amal"})"},
      {"void", R"({"voided_by":"sami"})", "amal", R"({"voided_by":"sami"})"},
      {"void", R"({})", std::nullopt, R"({})"},
      {"create", R"({})", std::nullopt, R"({"opened_at":"NOW"})"},
      {"create", R"({"waiter":"sami","opened_at":null})", "amal", R"({"waiter":"sami","opened_at":"NOW"})"},
      {"create", R"({"waiter":null,"opened_at":"T"})", "amal", R"({"waiter":"amal","opened_at":"T"})"},
      {"update", R"({"ops":[]})", "amal", R"({"ops":[]})"},
      {"void", R"([])", "amal", R"([])"},
  };
  for (const auto& c : cases) {
    auto payload = json(c.payload);
    stamp_op_actor(c.kind, payload, c.actor, "NOW");
    EXPECT_EQ(pos::write_json(payload), c.stamped) << c.kind << " " << c.payload;
  }
}

}  // namespace
}  // namespace restaurant
