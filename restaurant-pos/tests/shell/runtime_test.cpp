#include "restaurant-pos/src/shell/runtime.hpp"

#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "pos-core/src/app/runtime/blocking_pool.hpp"
#include "pos-core/tests/support/held_busy_pool.hpp"

namespace tovira {
namespace {

TEST(Runtime, RunsTasksSideBySideAndRefusesOnceStopped) {
  Runtime runtime(2);
  // Two tasks that each wait for the other finish only when both run at once.
  std::latch both(2);
  std::promise<void> first_done;
  std::promise<void> second_done;
  ASSERT_TRUE(runtime.start([&] {
    both.arrive_and_wait();
    first_done.set_value();
  }));
  ASSERT_TRUE(runtime.start([&] {
    both.arrive_and_wait();
    second_done.set_value();
  }));
  EXPECT_EQ(first_done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(second_done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);

  runtime.stop();
  EXPECT_FALSE(runtime.start([] {}));
}

TEST(Runtime, TasksHandedOverOneAtATimeStayOnTheThreadsThatRanTheLast) {
  // A pool that woke the thread idle the longest would run these on all
  // eight threads in turn. Each task finds the one before it ended a while
  // ago, so its thread is waiting again (the pause only gives it time to).
  Runtime runtime(8);
  std::set<std::thread::id> ran_on;
  for (int i = 0; i < 40; ++i) {
    std::promise<std::thread::id> ran;
    ASSERT_TRUE(runtime.start([&] { ran.set_value(std::this_thread::get_id()); }));
    ran_on.insert(ran.get_future().get());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_LE(ran_on.size(), 3U);
}

TEST(Runtime, StoppingDropsTheTasksNotStarted) {
  Runtime runtime(1);
  std::promise<void> release;
  std::promise<void> started;
  ASSERT_TRUE(runtime.start([&, held = release.get_future().share()] {
    started.set_value();
    held.wait();
  }));
  started.get_future().wait();
  const auto held_by_queued = std::make_shared<int>(0);
  bool queued_ran = false;
  ASSERT_TRUE(runtime.start([&queued_ran, held_by_queued] { queued_ran = true; }));
  runtime.stop();
  // The queued task and what it held are gone while the one under way runs on.
  EXPECT_EQ(held_by_queued.use_count(), 1);
  release.set_value();
  runtime.stop_and_wait();
  EXPECT_FALSE(queued_ran);
}

TEST(Runtime, TasksRunTheCoresBlockingWorkThemselves) {
  // A task that handed its work to the busy pool would wait for it for ever.
  pos::testing::HeldBusyPool busy;
  std::promise<pos::Result<bool>> ran;
  Runtime runtime(1);
  ASSERT_TRUE(runtime.start([&] { ran.set_value(busy.pool.run("test task failed: {}", [] { return true; })); }));
  auto answer = ran.get_future();
  ASSERT_TRUE(busy.answered_while_held(answer)) << "the task waited for the busy pool";
  EXPECT_EQ(answer.get(), true);
  // The thread that started the task hands its own work over still.
  EXPECT_FALSE(pos::BlockingThread::marked());
}

}  // namespace
}  // namespace tovira
