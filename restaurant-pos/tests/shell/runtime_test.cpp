#include "restaurant-pos/src/shell/runtime.hpp"

#include <chrono>
#include <future>
#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "pos-core/src/app/blocking_pool.hpp"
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
