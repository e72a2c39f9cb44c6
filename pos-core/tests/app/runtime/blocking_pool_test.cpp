#include "pos-core/src/app/runtime/blocking_pool.hpp"

#include <future>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "pos-core/tests/support/held_busy_pool.hpp"

namespace pos {
namespace {

constexpr std::string_view kFailed = "test task failed: {}";

// The thread that ran a piece of work handed to `pool` from the calling thread.
std::thread::id runner(BlockingPool& pool) {
  return *pool.run(kFailed, [] { return std::this_thread::get_id(); });
}

TEST(BlockingPool, OnlyAMarkedThreadRunsTheWorkItself) {
  BlockingPool pool(2);
  const std::thread::id here = std::this_thread::get_id();
  EXPECT_FALSE(BlockingThread::marked());
  EXPECT_NE(runner(pool), here);
  {
    const BlockingThread outer;
    EXPECT_EQ(runner(pool), here);
    {
      const BlockingThread inner;
      EXPECT_EQ(runner(pool), here);
    }
    // The inner mark gone, the outer one still holds.
    EXPECT_EQ(runner(pool), here);
    // Work that throws fails the same way as on a pool thread.
    EXPECT_EQ(pool.run(kFailed, []() -> int { throw std::runtime_error("disk on fire"); }).error(),
              CoreError::database("test task failed: disk on fire"));
  }
  EXPECT_FALSE(BlockingThread::marked());
  EXPECT_NE(runner(pool), here);
}

TEST(BlockingPool, AMarkedThreadNeedsNoFreePoolThread) {
  testing::HeldBusyPool busy;
  auto caller = std::async(std::launch::async, [&] {
    const BlockingThread may_block;
    return busy.pool.run(kFailed, [] { return 7; });
  });
  ASSERT_TRUE(busy.answered_while_held(caller)) << "the marked caller waited for the busy pool";
  EXPECT_EQ(caller.get(), 7);
}

}  // namespace
}  // namespace pos
