/*
 * Closes a business day on a till and checks what stops the close, what it records and what may
 * fail afterwards without undoing it. The fixture installs a catalogue and three tables and opens
 * the day with 100 in cash, so each fixture test starts with one open shift. A test then places
 * orders or changes the settings, calls close_day and reads the shift, audit and outbox rows. The
 * tests at the end check the closing notes and the reason text on their own.
 */
#include "restaurant-core/src/service/day/day_close.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/base/utf8.hpp"
#include "pos-core/tests/support/cart_catalogue.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "restaurant-core/src/bills/bill_progress.hpp"
#include "restaurant-core/src/service/day/day_open.hpp"
#include "restaurant-core/tests/support/day_till.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using ::testing::Contains;
using ::testing::HasSubstr;

const DayOpenApproval kApproved{"mgr", "4321", std::string("float counted again")};

// Builds the input of a close. Carrying orders over is off unless a test asks for it, so open
// orders block the close by default.
CloseDayInput counted(std::vector<pos::ShiftAmount> rows, std::optional<std::string> reason = std::nullopt,
                      bool carry_over = false) {
  return CloseDayInput{std::move(rows), std::move(reason), carry_over, false};
}

class DayClose : public ::testing::Test, protected testing::DayTill {
 protected:
  // The default argument gives gtest the constructor without parameters that TEST_F needs.
  explicit DayClose(std::string_view restaurant = R"({"enabled":true,"day_open_required":true})")
      : DayTill(restaurant) {
    till.on_database([](pos::Connection& db) {
      pos::testing::install_cart_catalogue(db);
      for (const char* table : {"T1", "T2", "T3"}) {
        testing::put_master(db, "restaurant_table", table, fmt::format(R"({{"name":"{}","seats":4}})", table));
      }
    });
    // Opening the day is part of the setup, so a refusal throws and stops the test before it can
    // mislead.
    const auto opened = open_day(service, "100", kApproved);
    if (!opened) throw std::runtime_error(opened.error().message);
  }

  // Places an order for one line of tea at 12.50 each, so the quantity alone sets its total: 2
  // comes to 25.00.
  void order_on(std::string_view id, std::string_view table, std::string_view qty) {
    const auto created = service.submit_order_event(
        {"create",
         pos::testing::json(fmt::format(R"({{"local_id":"{}","table":"{}","items":[{{"line_id":"l1",)"
                                        R"("item_code":"TEA","qty":"{}","rate":"12.50"}}]}})",
                                        id, table, qty)),
         {}},
        std::string("mgr"));
    if (!created) throw std::runtime_error(created.error().message);
  }

  // Takes the newest close by audit id; at(0) throws if no close was audited.
  std::string latest_close_detail() {
    return texts("SELECT detail_json FROM audit_event WHERE event_type = 'day_closed' ORDER BY id DESC LIMIT 1").at(0);
  }
};

TEST_F(DayClose, NothingToCloseWithoutAnOpenShift) {
  // This first close ends the shift opened by the fixture, so the second one has nothing left to
  // close.
  ASSERT_TRUE(close_day(service, counted({{"Cash", "100"}})));
  EXPECT_EQ(close_day(service, counted({{"Cash", "100"}})),
            std::unexpected(
                RestaurantError(ErrorCode::validation, "No bill since the last day close: there is nothing to close")));
}

TEST_F(DayClose, OpenOrdersAreBilledCarriedOrBlockTheClose) {
  order_on("o1", "T1", "1");
  order_on("o2", "T2", "2");
  order_on("o3", "T3", "1");
  // With no rule in the settings, the refusal offers carrying over as a way out, but this input
  // has not asked for it.
  EXPECT_EQ(close_day(service, counted({{"Cash", "100"}})),
            std::unexpected(RestaurantError::conflict(
                "3 orders are still open: T1, T2, T3. Bill them, or carry them to the next day")));
  // The rule is read without regard to letter case. Under it the close is refused even though
  // carry_over is true, and the message no longer offers to carry.
  for (const char* rule : {"BLOCK", "Block"}) {
    settings(fmt::format(R"({{"enabled":true,"day_open_required":true,"open_orders_at_day_close":"{}"}})", rule));
    EXPECT_EQ(close_day(service, counted({{"Cash", "100"}}, std::nullopt, true)),
              std::unexpected(
                  RestaurantError::conflict("3 orders are still open: T1, T2, T3. Void or tender them to continue")))
        << rule;
  }
  settings(R"({"enabled":true,"day_open_required":true,"open_orders_at_day_close":"carry"})");
  // None of the refusals above has closed the shift.
  EXPECT_EQ(count("SELECT COUNT(*) FROM shift WHERE status = 'open'"), 1);

  // 50.000 on the three orders, 20.000 of o2 already paid: 30.000 carried.
  till.on_database([](pos::Connection& db) {
    // Writes the paid part straight into the stored order. What is left is 12.50 + 5.00 + 12.50 =
    // 30.00, so the carried amount is the unpaid part and not the order totals.
    db.execute(
        "UPDATE rest_order SET state_json = json_set(state_json, '$.invoiced_total', '20.000') WHERE local_id = 'o2'");
  });
  const auto closed = close_day(service, counted({{"Cash", "100"}}, std::nullopt, true));
  ASSERT_TRUE(closed) << closed.error().message;
  // The detail is compared as text, so a new key or a different key order also fails here.
  EXPECT_EQ(latest_close_detail(),
            R"({"approved_by":"mgr","carried":["o1","o2","o3"],"carried_amount":"30.000","carried_orders":3,)"
            R"("carry_over":true,"closed_by":"mgr","reason":null,"shift_number":")" +
                closed->report.shift_number + R"("})");
  // The query has no filter, so the single expected row also shows that carrying orders over did
  // not open another shift.
  EXPECT_EQ(texts("SELECT notes FROM shift"),
            std::vector<std::string>{
                "Carried to the next day: 3 open orders (T1, T2, T3). Closed with the approval of Mona Manager"});
}

TEST_F(DayClose, ABillPaidInEqualPartsMustBeFinishedEvenWhenOrdersAreCarried) {
  order_on("o1", "T1", "1");
  order_on("o2", "T2", "2");
  till.on_database([](pos::Connection& db) {
    // Leaves o2 split into two equal parts with an entry for only one of them.
    const BillProgress progress{
        pos::testing::json(R"({"split":{"mode":"equal","parts":2}})"), {{"part-1", ""}}, "5", {}};
    ASSERT_TRUE(save_order_bill(db, "o2", progress, testing::kDayTwo));
  });
  // Only T2 is named: the order on T1 could be carried, but a half-finished equal split cannot be.
  EXPECT_EQ(close_day(service, counted({{"Cash", "100"}}, std::nullopt, true)),
            std::unexpected(RestaurantError::conflict("Finish the bill paid in equal parts first: T2")));
  EXPECT_EQ(count("SELECT COUNT(*) FROM shift WHERE status = 'open'"), 1);
}

TEST_F(DayClose, CountsAreComparedByValueAndADifferenceNeedsAReason) {
  struct Case {
    std::vector<pos::ShiftAmount> counted;
    std::optional<std::string> reason;
    std::string refusal;
  };
  // The expected cash is the opening 100. An unreadable amount is refused even when the cash is
  // right, an empty count is a difference too, and a reason of spaces is no reason. The 301
  // characters are one over the limit.
  const std::vector<Case> cases = {
      {{{"Card", "abc"}, {"Cash", "100"}}, std::nullopt, "Card: not an amount"},
      {{{"Cash", "90"}}, std::nullopt, "The count differs from what was expected: give the reason"},
      {{}, "   ", "The count differs from what was expected: give the reason"},
      {{{"Cash", "90"}}, std::string(301, 'r'), "The reason is longer than 300 characters"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(close_day(service, counted(c.counted, c.reason)),
              std::unexpected(RestaurantError(ErrorCode::validation, c.refusal)))
        << c.refusal;
  }
  // Every refused count leaves the shift open, so the close below still has something to work on.
  EXPECT_EQ(count("SELECT COUNT(*) FROM shift WHERE status = 'open'"), 1);

  // A padded mode name matches, 100 equals 100.000, and the reason is kept
  // with single spaces.
  ASSERT_TRUE(close_day(service, counted({{" Cash ", "100"}}, "  counted   twice ")));
  EXPECT_THAT(latest_close_detail(), HasSubstr(R"("reason":"counted twice")"));
  EXPECT_EQ(texts("SELECT notes FROM shift"),
            std::vector<std::string>{"counted twice. Closed with the approval of Mona Manager"});
}

TEST_F(DayClose, TheServiceProvidersModeIsNeverCountedByHand) {
  settings(R"({"day_open_required":true,"service_provider_mode":"Delivery"})");
  // No reason is given, so 999 for Delivery would be refused if it were compared. The close passes
  // because that row is left out of the comparison.
  ASSERT_TRUE(close_day(service, counted({{"Cash", "100"}, {"Delivery", "999"}})));
}

TEST_F(DayClose, AClosedShiftStandsWhateverFollowsAndWakesTheSync) {
  // Uses up any wakeup left by the setup, so that the check at the end can only see the one from
  // this close.
  till.app().sync_wakeup().wait_for(0s, {});
  till.on_database([](pos::Connection& db) {
    // Fails only the audit entry of the close; other audit events can still be written.
    db.execute(
        "CREATE TRIGGER no_close_audit BEFORE INSERT ON audit_event WHEN NEW.event_type = 'day_closed' "
        "BEGIN SELECT RAISE(ABORT, 'audit is full'); END");
  });
  // Must exist before the close, or the line about the failed audit would not be captured.
  const pos::testing::LogCapture log;
  auto input = counted({{"Cash", "100"}});
  input.print = true;
  const auto closed = close_day(service, input);
  ASSERT_TRUE(closed) << closed.error().message;
  EXPECT_THAT(log.lines(), Contains(HasSubstr("day close not audited: database error: audit is full")));
  // Printing was asked for and did not work, yet the close itself succeeded and reports the
  // problem in its print outcome.
  ASSERT_TRUE(closed->print);
  EXPECT_FALSE(closed->print->ok);
  EXPECT_EQ(count("SELECT COUNT(*) FROM shift WHERE status = 'closed'"), 1);
  // The closed shift was still queued for the back office, although its audit entry was lost.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Tovira POS Shift'"), 1);
  EXPECT_TRUE(till.app().sync_wakeup().wait_for(0s, {}));
}

TEST(CloseNotes, AreCutToFiveHundredCharacters) {
  // The Arabic digits take two bytes each, so a limit counted in bytes would give a different
  // length. The 300 characters of reason and the 40 labels together run well past the limit.
  const std::vector<std::string> labels(40, "Table ١٢");
  const std::string notes = close_notes(std::string(300, 'r'), labels, "Mona Manager");
  EXPECT_EQ(pos::code_point_count(notes), kCloseNotesMax);
  EXPECT_TRUE(notes.starts_with(std::string(300, 'r') + ". Carried to the next day: 40 open orders (Table ١٢, "));
  // With no reason and no carried orders, those parts vanish along with their separators.
  EXPECT_EQ(close_notes(std::nullopt, {}, "Mona"), "Closed with the approval of Mona");
}

TEST(CloseReason, IsOneLineOfAtMostThreeHundredCharacters) {
  using Reason = Result<std::optional<std::string>>;
  // A success holding nullopt means that no reason was given, which differs from a refused reason.
  // Text made only of whitespace gives the same result.
  EXPECT_EQ(normalise_close_reason(std::nullopt), Reason(std::nullopt));
  EXPECT_EQ(normalise_close_reason(std::string(" \t ")), Reason(std::nullopt));
  // Runs of whitespace, line breaks included, become one space and the ends are trimmed.
  EXPECT_EQ(normalise_close_reason(std::string(" a  b\n c ")), Reason(std::string("a b c")));
  // Exactly 300 characters is still accepted; 301 is the first length refused.
  EXPECT_TRUE(normalise_close_reason(std::string(300, 'r')));
  EXPECT_FALSE(normalise_close_reason(std::string(301, 'r')));
}

}  // namespace
}  // namespace restaurant
