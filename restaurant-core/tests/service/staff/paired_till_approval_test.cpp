/*
 * Tests the hub's side of an approval: a paired till sends a manager's user and PIN, and the
 * service answers with a token stored for that till's device. Input and role are checked first,
 * then the PIN with a wrong-attempt limit tied to the calling terminal, and a grant also clears
 * out expired tokens. The tests read the token and counter tables directly to see what each call
 * left behind. Time moves only when a test advances the clock.
 */
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/log_capture.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/tests/support/staff_session_on_disk.hpp"

namespace restaurant {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::FieldsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The two ids play different parts: tokens are stored under the device id, while a lock for wrong
// PINs holds for one terminal and leaves the other free.
const PairedTillCaller kTillA{.terminal_id = "term-a", .device_id = "dev-a"};
const PairedTillCaller kTillB{.terminal_id = "term-b", .device_id = "dev-b"};

class PairedTillApprovalTest : public ::testing::Test {
 protected:
  PairedTillApprovalTest() {
    // Both have a staff row and differ in role, so wanda's refusals show the order of the checks.
    // The tests use 1234 as mona's right PIN.
    disk.add_cashier("mona", "Mona Manager", true, R"(["Restaurant Manager"])");
    disk.add_cashier("wanda", "Wanda Waiter", true, R"(["Waiter"])");
  }

  Result<HubApproval> approve(const PairedTillCaller& caller, std::string_view user, std::string_view pin) {
    return disk.service->approve_for_paired_till(caller, user, pin);
  }

  // token, device_id, approver, created_at, expires_at
  std::vector<std::tuple<std::string, std::string, std::string, std::string, std::string>> approvals() {
    std::vector<std::tuple<std::string, std::string, std::string, std::string, std::string>> rows;
    disk.on_database([&](pos::Connection& db) {
      // Ordered by creation time, so rows made at the same instant have no fixed order. Tests that
      // expect several rows advance the clock between approvals.
      rows = db.query<std::string, std::string, std::string, std::string, std::string>(
          "SELECT token, device_id, approver, created_at, expires_at FROM rest_hub_approval ORDER BY created_at");
    });
    return rows;
  }

  // Every wrong-PIN counter row of users and callers.
  std::int64_t counter_rows() {
    std::int64_t rows = 0;
    disk.on_database([&](pos::Connection& db) {
      // Adds the two counts inside one statement, which gives exactly one row even when both
      // tables are empty, so `at(0)` holds.
      rows = std::get<0>(db.query<std::int64_t>(
                               "SELECT (SELECT count(*) FROM pin_attempt) + (SELECT count(*) FROM pin_remote_attempt)")
                             .at(0));
    });
    return rows;
  }

  testing::StaffSessionOnDisk disk;
};

TEST_F(PairedTillApprovalTest, RefusesBeforeAnyPinIsCounted) {
  const RestaurantError choose(ErrorCode::validation, "Choose a manager and enter the PIN");
  struct Case {
    const char* name;
    std::string user;
    std::string pin;
    RestaurantError expected;
  };
  // Ordered as the service decides: blank input and length first, then role and staff list. None
  // of these may cost the caller one of the limited PIN attempts.
  const Case cases[] = {
      {"blank user", " \t", "1234", choose},
      {"empty PIN", "mona", "", choose},
      // The waiter: a role check run before the PIN's length would refuse with
      // the permission error instead.
      {"33-byte PIN", "wanda", std::string(33, '1'), choose},
      {"waiter only",
       "wanda",
       "1234",
       {ErrorCode::permission, "Wanda Waiter may not approve voids (needs the Restaurant Manager role)"}},
      {"not on the staff list", "ghost", "1234", {ErrorCode::auth, "Unknown user"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(approve(kTillA, c.user, c.pin), std::unexpected(c.expected)) << c.name;
  }
  // Zero rows in both tables: a refused request mustn't bring the terminal nearer to its lock.
  EXPECT_EQ(counter_rows(), 0);
  EXPECT_THAT(disk.cashier_audit(), IsEmpty());
  EXPECT_THAT(approvals(), IsEmpty());
}

TEST_F(PairedTillApprovalTest, WrongPinsLockOnlyTheTerminalThatSentThem) {
  // Four wrong PINs get the plain answer; the fifth is the one that locks.
  for (int attempt = 1; attempt <= 4; ++attempt) {
    EXPECT_EQ(approve(kTillA, "mona", "0000"), std::unexpected(RestaurantError(ErrorCode::auth, "Wrong PIN")))
        << attempt;
  }
  const auto fifth = approve(kTillA, "mona", "0000");
  ASSERT_FALSE(fifth);
  EXPECT_EQ(fifth.error().code, ErrorCode::validation);
  // Only the start is compared, because the message goes on with the waiting time.
  EXPECT_THAT(fifth.error().message, StartsWith("Too many wrong PINs from this device, try again in "));
  // The right PIN from the locked terminal is refused as well.
  const auto locked = approve(kTillA, "mona", "1234");
  ASSERT_FALSE(locked);
  EXPECT_THAT(locked.error().message, StartsWith("Too many wrong PINs from this device"));

  // Another terminal still asks, and the manager is not locked out.
  EXPECT_EQ(approve(kTillB, "mona", "0000"), std::unexpected(RestaurantError(ErrorCode::auth, "Wrong PIN")));
  // Terminal B's own wrong PIN just before doesn't stop it, being far below the limit of five.
  const auto granted = approve(kTillB, "mona", "1234");
  ASSERT_TRUE(granted) << granted.error().message;
  // One row in all: none of the refused calls, including the right PIN from the locked terminal,
  // stored a token.
  EXPECT_THAT(approvals(), ElementsAre(FieldsAre(granted->token, "dev-b", "mona", ::testing::_, ::testing::_)));
}

TEST_F(PairedTillApprovalTest, EachApprovalIsANewTokenForTheTillsDevice) {
  // Must exist before the first approval to see its log lines.
  const pos::testing::LogCapture logs;
  const auto first = approve(kTillA, " mona ", "1234");
  ASSERT_TRUE(first) << first.error().message;
  // Gives the second row a later `created_at`, which fixes the order of the rows below.
  disk.clock->advance(1s);
  const auto second = approve(kTillA, "mona", "1234");
  ASSERT_TRUE(second) << second.error().message;

  EXPECT_EQ(first->user, "mona");
  EXPECT_EQ(first->full_name, "Mona Manager");
  EXPECT_NE(first->token, second->token);
  // Both tokens stay valid side by side; a new one doesn't replace the old. Each expires 12 hours
  // after its own creation, 09:00:00 to 21:00:00 and 09:00:01 to 21:00:01.
  EXPECT_THAT(
      approvals(),
      ElementsAre(FieldsAre(first->token, "dev-a", "mona", "2026-03-14T09:00:00.000Z", "2026-03-14T21:00:00.000Z"),
                  FieldsAre(second->token, "dev-a", "mona", "2026-03-14T09:00:01.000Z", "2026-03-14T21:00:01.000Z")));
  EXPECT_THAT(logs.lines(), ::testing::Contains("info manager approval for a paired till device=dev-a approver=mona"));
  // The log names device and approver, but the PIN must not turn up in any line.
  EXPECT_THAT(logs.lines(), ::testing::Not(::testing::Contains(HasSubstr("1234"))));
}

TEST_F(PairedTillApprovalTest, AnExpiredTokenIsGoneAfterTheNextApproval) {
  const auto old = approve(kTillA, "mona", "1234");
  ASSERT_TRUE(old) << old.error().message;
  disk.clock->advance(1h);
  const auto younger = approve(kTillB, "mona", "1234");
  ASSERT_TRUE(younger) << younger.error().message;

  // The second token is then 11 h 1 s old and still within its 12 hours, so the cleanup must tell
  // the two apart.
  disk.clock->advance(11h + 1s);  // the first is 12 h 1 s old
  // Granting this approval is what removes the expired row; the passing of time alone is not what
  // the test relies on.
  const auto next = approve(kTillA, "mona", "1234");
  ASSERT_TRUE(next) << next.error().message;
  EXPECT_THAT(approvals(), ElementsAre(FieldsAre(younger->token, "dev-b", "mona", ::testing::_, ::testing::_),
                                       FieldsAre(next->token, "dev-a", "mona", ::testing::_, ::testing::_)));
}

}  // namespace
}  // namespace restaurant
