/*
 * Checks the sign-in commands as a thin layer over the session: `unlock` and `lock` pass the
 * request on and answer with the setup status, and `pin_check` hands back the session's verdict.
 * The scripted session records its steps as text, which shows whether it was reached and in what
 * order relative to building the status.
 */
#include <chrono>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class SessionCommandsTest : public ::testing::Test {
 protected:
  SessionCommandsTest() { disk.set_up_outlet(); }

  // The setup status cannot be built once its staff list cannot be read.
  void break_setup_status() {
    // Dropping the table makes every later status in the same test fail, so call it first.
    disk.on_database([](pos::Connection& db) { db.execute("DROP TABLE cashier"); });
  }

  testing::ServiceOnDisk disk{std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} + std::chrono::hours(12)};
  // Refers into `disk`, which therefore has to be declared before it.
  testing::ScriptedActingUser& session = *disk.stand_ins.acting_user;
};

TEST_F(SessionCommandsTest, UnlockSignsInAndAnswersTheSetupStatus) {
  const auto status = disk.service().unlock("amira", "1234");
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(*status, disk.service().setup_status().value());
  EXPECT_THAT(session.steps, ElementsAre("sign in amira with 1234"));

  // The session's core error comes out as a restaurant error with the same code and text.
  session.unlock_answer = std::unexpected(pos::CoreError::auth("Wrong PIN"));
  EXPECT_EQ(disk.service().unlock("amira", "0000"), std::unexpected(RestaurantError(ErrorCode::auth, "Wrong PIN")));
}

TEST_F(SessionCommandsTest, AStatusThatCannotBeBuiltEndsUnlockBeforeThePinButLockStillSignsOut) {
  break_setup_status();
  // The status is built before the PIN is tried, so a failure here leaves nobody signed in.
  EXPECT_FALSE(disk.service().unlock("amira", "1234"));
  EXPECT_THAT(session.steps, IsEmpty());

  // The order is reversed for locking: the sign-out happens even though the command then reports
  // failure, so a broken status can't keep the till open.
  EXPECT_FALSE(disk.service().lock());
  EXPECT_THAT(session.steps, ElementsAre("sign out"));
}

TEST_F(SessionCommandsTest, LockSignsOutAndAnswersTheSetupStatus) {
  const auto status = disk.service().lock();
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(*status, disk.service().setup_status().value());
  EXPECT_THAT(session.steps, ElementsAre("sign out"));
}

TEST_F(SessionCommandsTest, PinCheckAnswersTheSessionsVerdict) {
  session.pin_check_answer = true;
  EXPECT_EQ(disk.service().pin_check("amira", "1234"), true);
  session.pin_check_answer = std::unexpected(pos::CoreError::validation("Choose who enters the PIN"));
  EXPECT_EQ(disk.service().pin_check(" ", "1234"),
            std::unexpected(RestaurantError(ErrorCode::validation, "Choose who enters the PIN")));
  // The blank user arrives untrimmed, hence three spaces: two separators around the " " itself.
  // Judging it is left to the session.
  EXPECT_THAT(session.steps, ElementsAre("check typed amira 1234", "check typed   1234"));
}

}  // namespace
}  // namespace restaurant
