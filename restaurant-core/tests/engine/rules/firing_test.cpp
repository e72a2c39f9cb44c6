/*
 * Fires an in-memory order "o1" to the kitchen and checks the tickets, line statuses, times and
 * notices that result. The fixture's fire() passes an input to fire_order, which changes the
 * shared order state, adds to the notices and returns the ids of the tickets it made. Later tests
 * put tickets and lines into the state by hand and run apply_kot_op, refresh_kot_status or
 * mark_line_sent on them. Tests that act several times build on the state left by the step before,
 * so the order of their steps matters.
 */
#include "restaurant-core/src/engine/rules/firing.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The rules see this instant through env.now, so a time equal to kNowText in a check means that
// the input gave none.
const pos::Instant kNow = sys_days{2026y / 12 / 26} + 10h;
const std::string kNowText = "2026-12-26T10:00:00Z";
// The offset makes this 08:00 UTC, two hours before kNow. Checks compare it as text, so a rule
// that rewrote it in UTC would fail them.
const std::string kEarlier = "2026-12-26T09:00:00+01:00";
// The fraction of a second has to survive as well, since this text is also compared unchanged.
const std::string kLater = "2026-12-26T10:30:00.25Z";

Line line(std::string id, std::optional<std::string> station, std::string status = "new",
          std::optional<std::string> kot = std::nullopt) {
  Line l;
  l.line_id = std::move(id);
  l.item_code = "ITEM";
  l.station = std::move(station);
  l.status = std::move(status);
  l.kot = std::move(kot);
  return l;
}

// Keeps the order of state.lines, so an expected list reads position by position, l1 first.
std::vector<std::string> statuses(const OrderState& state) {
  std::vector<std::string> result;
  for (const auto& l : state.lines) result.push_back(l.status);
  return result;
}

KotInput ticket(std::optional<std::string> id, std::vector<std::string> lines, std::optional<std::string> station = {},
                bool refire = false) {
  KotInput input;
  input.local_id = std::move(id);
  input.line_ids = std::move(lines);
  input.station = std::move(station);
  input.refire = refire;
  return input;
}

// Picks single lines and leaves the tickets to the rules. An input with neither line ids nor
// tickets sends every line that is still new.
FireInput by_lines(std::vector<std::string> ids) {
  FireInput input;
  input.line_ids = std::move(ids);
  return input;
}

FireInput by_tickets(std::vector<KotInput> kots) {
  FireInput input;
  input.kots = std::move(kots);
  return input;
}

FireInput at_time(FireInput input, std::string fired_at) {
  input.fired_at = std::move(fired_at);
  return input;
}

// line_ids stays empty here. Ticket operations still reach their lines, because a line belongs to
// a ticket through its own kot field.
Kot kot(std::string id, std::string status, std::optional<std::string> bumped_at = std::nullopt) {
  Kot k;
  k.local_id = std::move(id);
  k.status = std::move(status);
  k.bumped_at = std::move(bumped_at);
  return k;
}

// Without a time the operation happens at env.now. The rush value is the state to set, so a rush
// operation with false takes the mark off again.
KotOp op(std::string kot, KotAction action, std::optional<std::string> at = std::nullopt, bool rush = false) {
  KotOp o;
  o.kot = std::move(kot);
  o.action = action;
  o.at = std::move(at);
  o.rush = rush;
  return o;
}

// No item groups or items are set, so these routes serve only to say which station names exist and
// are enabled.
StationRoute station(std::string name, std::int64_t disabled = 0) {
  StationRoute route;
  route.name = std::move(name);
  route.disabled = disabled;
  return route;
}

// Holds one order with four new lines over a fresh database for each test. The members are built
// in the order they are declared and destroyed in reverse: the database is closed before its
// directory goes, and ctx is built after the db and env it uses.
class FiringTest : public ::testing::Test {
 protected:
  pos::testing::TempDir dir;
  pos::Connection db = testing::open_restaurant_database(dir / "till.db", kNow);
  OutletEnv env = [] {
    OutletEnv e;
    e.now = kNow;
    // Old is known but disabled, which lets a test tell a disabled station from a name that does
    // not exist.
    e.stations = {station("Grill"), station("Bar"), station("Old", 1)};
    return e;
  }();
  RuleContext ctx{db, env, false};
  // Grill, Bar, Grill, no station.
  OrderState state = [] {
    OrderState s;
    s.local_id = "o1";
    s.status = "open";
    s.lines = {line("l1", "Grill"), line("l2", "Bar"), line("l3", "Grill"), line("l4", std::nullopt)};
    return s;
  }();
  Notices notices;

  // Takes the input by value, so the order id can be filled in while the const table cases stay as
  // they are.
  EngineResult<std::vector<std::string>> fire(FireInput input) {
    input.local_id = "o1";
    return fire_order(state, input, ctx, notices);
  }
};

// Lines l1 and l3 share the Grill ticket although l2 stands between them, and Grill comes first
// because l1 does. Line l4 has no station, so it gets no ticket and goes straight to ready.
TEST_F(FiringTest, OneTicketPerStationInLineOrder) {
  const auto made = fire(at_time({}, kEarlier));
  ASSERT_TRUE(made.has_value()) << made.error().message;
  ASSERT_EQ(state.kots.size(), 2u);
  EXPECT_EQ(*made, kot_ids_of(state.kots));
  const Kot& grill = state.kots[0];
  EXPECT_EQ(grill.station, "Grill");
  EXPECT_THAT(grill.line_ids, ElementsAre("l1", "l3"));
  EXPECT_EQ(grill.status, "open");
  EXPECT_EQ(grill.fired_at, kEarlier);
  // The input gave no ticket id, so one was generated: 36 characters, the length of a UUID in text
  // form.
  EXPECT_EQ(grill.local_id.size(), 36u);
  EXPECT_EQ(grill.print_count, 0);
  EXPECT_EQ(grill.printed_no, std::nullopt);
  EXPECT_EQ(grill.kot_no, std::nullopt);
  EXPECT_EQ(state.kots[1].station, "Bar");
  EXPECT_THAT(state.kots[1].line_ids, ElementsAre("l2"));

  EXPECT_THAT(statuses(state), ElementsAre("sent", "sent", "sent", "ready"));
  EXPECT_EQ(state.lines[0].kot, grill.local_id);
  EXPECT_EQ(state.lines[1].kot, state.kots[1].local_id);
  for (const auto& l : state.lines) EXPECT_EQ(l.sent_at, kEarlier) << l.line_id;
  // The line without a station is both sent and ready at the fire time, while lines on a ticket
  // get only sent_at.
  EXPECT_EQ(state.lines[3].kot, std::nullopt);
  EXPECT_EQ(state.lines[3].ready_at, kEarlier);
  EXPECT_EQ(state.lines[0].ready_at, std::nullopt);
  EXPECT_THAT(notices, ElementsAre("1 item(s) have no kitchen station and are ready to serve"));

  // The same fire again sends nothing.
  notices.clear();
  // Lines that were already sent are skipped with a notice each, not refused. The call succeeds
  // with an empty list, so a repeated request does no harm.
  const auto again = fire(by_lines(std::vector<std::string>{"l1", "l4"}));
  ASSERT_TRUE(again.has_value());
  EXPECT_THAT(*again, IsEmpty());
  EXPECT_EQ(state.kots.size(), 2u);
  EXPECT_THAT(notices, ElementsAre("Item l1 was already sent", "Item l4 was already sent", "Nothing to send"));
}

// Sending part of a draft order opens it and leaves the other lines new.
TEST_F(FiringTest, ChosenLinesAndTheOrdersStatus) {
  state.status = "draft";
  const auto made = fire(by_lines(std::vector<std::string>{"l3", "l2"}));
  ASSERT_TRUE(made.has_value());
  ASSERT_EQ(state.kots.size(), 2u);
  // Grill is first because l3 was asked for first. In the order's own line order, l2 would have
  // put Bar in front.
  EXPECT_EQ(state.kots[0].station, "Grill");
  EXPECT_EQ(state.kots[0].fired_at, kNowText);
  EXPECT_THAT(statuses(state), ElementsAre("new", "sent", "sent", "new"));
  EXPECT_EQ(state.status, "open");
  EXPECT_THAT(notices, ElementsAre("QR order confirmed by sending it to the kitchen"));

  // Only a draft changes status on a fire. The first round sends the remaining l1 and l4 from a
  // billed order; the second finds nothing left to send and still succeeds.
  for (const char* status : {"billed", "paid"}) {
    state.status = status;
    ASSERT_TRUE(fire({}).has_value()) << status;
    EXPECT_EQ(state.status, status);
  }
}

// Tickets that come with their own ids keep the id, line order and print details they were given.
// With no station named, k1 takes Grill from its lines.
TEST_F(FiringTest, TicketsAsSent) {
  KotInput printed = ticket("k1", {"l3", "l1"});
  printed.printed_no = "T1-7";
  printed.printed_at = kEarlier;
  printed.rush = true;
  const auto made = fire(at_time(by_tickets({printed, ticket("k2", {"l2"}, "Grill")}), kLater));
  ASSERT_TRUE(made.has_value()) << made.error().message;
  EXPECT_THAT(*made, ElementsAre("k1", "k2"));
  const Kot& k1 = state.kots[0];
  EXPECT_EQ(k1.station, "Grill");
  EXPECT_THAT(k1.line_ids, ElementsAre("l3", "l1"));
  EXPECT_EQ(k1.printed_no, "T1-7");
  EXPECT_EQ(k1.printed_at, kEarlier);
  // A ticket that arrives with print details counts as printed once, against 0 for a ticket the
  // rules made themselves.
  EXPECT_EQ(k1.print_count, 1);
  EXPECT_TRUE(k1.rush);
  EXPECT_FALSE(k1.refire);
  // A named station is taken as named, whatever the lines say.
  EXPECT_EQ(state.kots[1].station, "Grill");
  EXPECT_EQ(state.lines[1].kot, "k2");
  EXPECT_EQ(state.lines[0].sent_at, kLater);

  // The same ticket again, its lines in another order, only notes it.
  notices.clear();
  // The ticket id is looked up before the lines are checked. Otherwise l1 and l3, now sent, would
  // be refused for lacking refire.
  const auto repeated = fire(by_tickets({ticket("k1", {"l1", "l3"})}));
  ASSERT_TRUE(repeated.has_value());
  EXPECT_THAT(*repeated, IsEmpty());
  EXPECT_THAT(notices, ElementsAre("Kitchen ticket k1 was already sent", "Nothing to send"));
  EXPECT_EQ(state.kots.size(), 2u);
}

// A refire moves the line to the new ticket and restarts its times. If ready_at or served_at
// stayed, a line that is cooking again would look finished.
TEST_F(FiringTest, RefireSendsAServedLineAgain) {
  state.lines[0] = line("l1", "Grill", "served", "k0");
  state.lines[0].ready_at = kEarlier;
  state.lines[0].served_at = kEarlier;
  const auto made = fire(by_tickets(std::vector<KotInput>{ticket("k2", {"l1"}, std::nullopt, true)}));
  ASSERT_TRUE(made.has_value()) << made.error().message;
  const Line& l1 = state.lines[0];
  EXPECT_EQ(l1.status, "sent");
  EXPECT_TRUE(l1.refired);
  EXPECT_EQ(l1.kot, "k2");
  EXPECT_EQ(l1.sent_at, kNowText);
  EXPECT_EQ(l1.ready_at, std::nullopt);
  EXPECT_EQ(l1.served_at, std::nullopt);
  // Ticket k0 was only named on the line and is not in state.kots, so the first ticket here is k2.
  EXPECT_TRUE(state.kots[0].refire);
}

// Each case breaks one rule, and the whole error is compared, kind and message alike. Naming a
// cancelled line is a conflict, while a fire that names no lines only skips those it cannot send.
TEST_F(FiringTest, RefusedFires) {
  // Sets both sides of the link between line and ticket: the line names k1 and k1 lists l1. The
  // case with a reused ticket id compares against that list, so {l1, l3} differs from {l1}.
  const auto sent = [](OrderState& s) {
    s.lines[0].status = "sent";
    s.lines[0].kot = "k1";
    s.kots.push_back(kot("k1", "open"));
    s.kots.back().line_ids = {"l1"};
  };
  const struct {
    const char* name;
    std::function<void(OrderState&)> setup;
    FireInput input;
    // In the case with several stations the bad ticket is the second, so the message says kots[1],
    // counting from zero. Grill and no station already count as two. Station names must match
    // exactly: "grill" is not Grill.
    EngineError error;
  } cases[] = {
      {"void order",
       [](OrderState& s) { s.status = "void"; },
       {},
       EngineError::conflict("order o1 is void; nothing can be sent to the kitchen")},
      {"closed order",
       [](OrderState& s) { s.status = "closed"; },
       {},
       EngineError::conflict("order o1 is closed; nothing can be sent to the kitchen")},
      {"a chosen line is void", [](OrderState& s) { s.lines[1].status = "cancelled"; },
       by_lines(std::vector<std::string>{"l1", "l2"}), EngineError::conflict("item l2 is void")},
      {"a ticket's line is void", [](OrderState& s) { s.lines[1].status = "cancelled"; },
       by_tickets(std::vector<KotInput>{ticket({}, {"l2"})}), EngineError::conflict("item l2 is void")},
      {"an unknown line", [](OrderState&) {}, by_lines(std::vector<std::string>{"l9"}),
       EngineError::not_found("item l9 of order o1 has not synced yet")},
      {"a ticket id with other lines", sent, by_tickets(std::vector<KotInput>{ticket("k1", {"l1", "l3"})}),
       EngineError::conflict("kitchen ticket k1 already exists with other items")},
      {"refire of a new line", [](OrderState&) {}, by_tickets(std::vector<KotInput>{ticket({}, {"l1"}, {}, true)}),
       EngineError::conflict("item l1 was never sent; send it without refire")},
      {"a sent line without refire", sent, by_tickets(std::vector<KotInput>{ticket({}, {"l1"})}),
       EngineError::conflict("item l1 was already sent to the kitchen; use refire to send it again")},
      {"lines of several stations", [](OrderState&) {},
       by_tickets(std::vector<KotInput>{ticket({}, {"l2"}), ticket({}, {"l1", "l4"})}),
       EngineError::validation("kots[1] has items of several stations; send one ticket per station")},
      {"a disabled station", [](OrderState&) {}, by_tickets(std::vector<KotInput>{ticket({}, {"l1"}, "Old")}),
       EngineError::validation("station Old is not an enabled kitchen station of this outlet")},
      {"an unknown station", [](OrderState&) {}, by_tickets(std::vector<KotInput>{ticket({}, {"l1"}, "grill")}),
       EngineError::validation("station grill is not an enabled kitchen station of this outlet")},
  };
  for (const auto& c : cases) {
    // The cases share the fixture's order, so lines, tickets and status are set back before each
    // setup.
    state.lines = {line("l1", "Grill"), line("l2", "Bar"), line("l3", "Grill"), line("l4", std::nullopt)};
    state.kots.clear();
    state.status = "open";
    c.setup(state);
    EXPECT_EQ(fire(c.input), std::unexpected(c.error)) << c.name;
  }
}

// A bump finishes lines that are sent, accepted or preparing and leaves served and cancelled ones
// alone. A recall takes ready lines back to preparing, but only if the ticket was bumped. Bumping
// twice keeps the first bumped_at yet still finishes lines that went back to work.
TEST_F(FiringTest, TicketOpsMoveTicketAndLines) {
  struct Case {
    const char* name;
    std::string status;
    std::optional<std::string> bumped_at;
    std::vector<std::string> lines;
    KotAction action;
    std::string new_status;
    std::optional<std::string> new_bumped_at;
    std::vector<std::string> new_lines;
  };
  const Case cases[] = {
      {"bump",
       "open",
       {},
       {"sent", "served", "cancelled"},
       KotAction::bump,
       "bumped",
       kLater,
       {"ready", "served", "cancelled"}},
      {"bump again",
       "bumped",
       kEarlier,
       {"preparing", "accepted"},
       KotAction::bump,
       "bumped",
       kEarlier,
       {"ready", "ready"}},
      {"recall of a bumped ticket",
       "bumped",
       kEarlier,
       {"ready", "served"},
       KotAction::recall,
       "open",
       {},
       {"preparing", "served"}},
      {"recall of an open ticket", "open", {}, {"ready", "sent"}, KotAction::recall, "open", {}, {"ready", "sent"}},
  };
  for (const auto& c : cases) {
    state.lines.clear();
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      state.lines.push_back(line("t" + std::to_string(i), "Grill", c.lines[i], "k1"));
    }
    // A line of another ticket is never touched.
    state.lines.push_back(line("x", "Grill", "sent", "k2"));
    state.kots = {kot("k1", c.status, c.bumped_at)};
    ASSERT_TRUE(apply_kot_op(state, op("k1", c.action, kLater), ctx).has_value()) << c.name;
    EXPECT_EQ(state.kots[0].status, c.new_status) << c.name;
    EXPECT_EQ(state.kots[0].bumped_at, c.new_bumped_at) << c.name;
    auto expected = c.new_lines;
    // Stands for the line on ticket k2, which must come out as it went in.
    expected.push_back("sent");
    EXPECT_EQ(statuses(state), expected) << c.name;
  }
  // With no time in the operation, the line and the ticket both get the engine's present time.
  state.lines = {line("r", "Grill", "sent", "k1")};
  state.kots = {kot("k1", "open")};
  ASSERT_TRUE(apply_kot_op(state, op("k1", KotAction::bump), ctx).has_value());
  EXPECT_EQ(state.lines[0].ready_at, kNowText);
  EXPECT_EQ(state.kots[0].bumped_at, kNowText);
}

// Printing and rush are allowed even on a cancelled ticket.
TEST_F(FiringTest, PrintAndRushLeaveTheStatus) {
  state.kots = {kot("k1", "cancelled")};
  state.kots[0].print_count = 1;
  ASSERT_TRUE(apply_kot_op(state, op("k1", KotAction::printed, kEarlier), ctx));
  ASSERT_TRUE(apply_kot_op(state, op("k1", KotAction::printed, kLater), ctx));
  // The first print time stays, while each print adds to the count: 1 at the start, plus two
  // prints, gives 3.
  EXPECT_EQ(state.kots[0].printed_at, kEarlier);
  EXPECT_EQ(state.kots[0].print_count, 3);
  for (const bool rush : {true, false}) {
    ASSERT_TRUE(apply_kot_op(state, op("k1", KotAction::rush, std::nullopt, rush), ctx));
    EXPECT_EQ(state.kots[0].rush, rush);
  }
  EXPECT_EQ(state.kots[0].status, "cancelled");
}

// Bump and recall would move lines, so a void ticket refuses them.
TEST_F(FiringTest, RefusedTicketOps) {
  state.kots = {kot("k1", "cancelled")};
  for (const KotAction action : {KotAction::bump, KotAction::recall}) {
    EXPECT_EQ(apply_kot_op(state, op("k1", action), ctx),
              std::unexpected(EngineError::conflict("kitchen ticket k1 is void")));
  }
  // Uses printed, which a void ticket accepts, so the error can only come from the ticket lookup.
  EXPECT_EQ(apply_kot_op(state, op("k9", KotAction::printed), ctx),
            std::unexpected(EngineError::not_found("kitchen ticket k9 of order o1 has not synced yet")));
}

// A ticket is bumped once none of its lines is still in work and at least one was not cancelled,
// and it opens again when one goes back. If all its lines are cancelled, so is the ticket, with
// its bumped_at kept.
TEST_F(FiringTest, RefreshKeepsTheTicketInStepWithItsLines) {
  const struct {
    const char* name;
    std::string status;
    std::optional<std::string> bumped_at;
    std::vector<std::string> lines;
    std::string new_status;
    std::optional<std::string> new_bumped_at;
  } cases[] = {
      {"all finished", "open", {}, {"ready", "served", "cancelled"}, "bumped", kLater},
      {"bumped stays bumped", "bumped", kEarlier, {"served"}, "bumped", kEarlier},
      {"one back in the kitchen", "bumped", kEarlier, {"ready", "preparing"}, "open", {}},
      {"still cooking", "open", {}, {"ready", "sent"}, "open", {}},
      {"all void", "bumped", kEarlier, {"cancelled", "cancelled"}, "cancelled", kEarlier},
      {"a void ticket stays void", "cancelled", {}, {"ready"}, "cancelled", {}},
  };
  for (const auto& c : cases) {
    state.lines.clear();
    // All lines share the id "l", which works because the refresh picks lines by their ticket, not
    // their id.
    for (const auto& status : c.lines) state.lines.push_back(line("l", "Grill", status, "k1"));
    state.kots = {kot("k1", c.status, c.bumped_at)};
    refresh_kot_status(state, "k1", kLater);
    // An unknown ticket id is ignored and must not disturb k1.
    refresh_kot_status(state, "k9", kLater);
    EXPECT_EQ(state.kots[0].status, c.new_status) << c.name;
    EXPECT_EQ(state.kots[0].bumped_at, c.new_bumped_at) << c.name;
  }
}

// The refired mark is history: a later send with refire false leaves it set, while ticket, status
// and times are replaced.
TEST_F(FiringTest, MarkLineSentNeverUnmarksARefire) {
  Line l = line("l1", "Grill", "ready", "k0");
  l.refired = true;
  l.ready_at = kEarlier;
  // A null ticket is the case of a line without a station, and it clears the old k0 link.
  mark_line_sent(l, std::nullopt, kLater, false);
  EXPECT_EQ(l.status, "sent");
  EXPECT_EQ(l.kot, std::nullopt);
  EXPECT_EQ(l.sent_at, kLater);
  EXPECT_EQ(l.ready_at, std::nullopt);
  EXPECT_TRUE(l.refired);
}

}  // namespace
}  // namespace restaurant
