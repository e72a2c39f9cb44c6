#include "restaurant-pos/src/shell/runtime.hpp"

#include <chrono>
#include <future>
#include <latch>
#include <thread>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tovira
