#include "restaurant-pos/src/shell/idle_lock.hpp"

#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "restaurant-core/tests/support/service_seams.hpp"

namespace tovira {
namespace {

using ::testing::ElementsAre;

TEST(IdleLock, ChecksAfterEveryWakeAndEndsWithTheSession) {
  auto lock = std::make_shared<restaurant::testing::ScriptedActingUser>();
  auto session = std::make_shared<restaurant::testing::ScriptedSession>(
      lock, std::make_shared<restaurant::testing::ScriptedManagerPins>());
  const std::weak_ptr<restaurant::StaffSessionSeam> held = session;

  // Each check follows a wake; the fourth wake ends the loop.
  int wakes = 0;
  run_idle_lock(held, [&] { return ++wakes <= 3; });
  EXPECT_EQ(wakes, 4);
  EXPECT_THAT(lock->steps, ElementsAre("idle lock", "idle lock", "idle lock"));

  // Once the session is gone the task ends at its next wake.
  lock->steps.clear();
  wakes = 0;
  session.reset();
  run_idle_lock(held, [&] { return ++wakes <= 3; });
  EXPECT_EQ(wakes, 1);
  EXPECT_TRUE(lock->steps.empty());
}

}  // namespace
}  // namespace tovira
