#include "restaurant-pos/src/shell/runtime.hpp"

#include <chrono>
#include <future>
#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "pos-core/src/app/blocking_pool.hpp"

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
  std::promise<void> release;
  std::promise<pos::Result<bool>> ran;
  Runtime runtime(1);
  pos::BlockingPool pool(1);
  // The pool's one thread stays busy until the task's work has run: a task
  // that handed its work over would wait for it for ever.
  pool.post([held = release.get_future().share()] { held.wait(); });
  ASSERT_TRUE(runtime.start([&] { ran.set_value(pool.run("test task failed: {}", [] { return true; })); }));
  auto answer = ran.get_future();
  const bool finished = answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  release.set_value();
  ASSERT_TRUE(finished) << "the task waited for the busy pool";
  EXPECT_EQ(answer.get(), true);
  // The thread that started the task hands its own work over still.
  EXPECT_FALSE(pos::BlockingThread::marked());
}

}  // namespace
}  // namespace tovira
