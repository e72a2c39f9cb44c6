/*
 * Keeps a per-thread mark that nested BlockingThread objects set and restore, and works out the
 * pool's default size.
 */
#include "pos-core/src/app/runtime/blocking_pool.hpp"

#include <algorithm>
#include <thread>
#include <utility>

namespace pos {

namespace {

thread_local bool blocking_thread = false;

}  // namespace

BlockingThread::BlockingThread() : previous_(std::exchange(blocking_thread, true)) {}

BlockingThread::~BlockingThread() { blocking_thread = previous_; }

bool BlockingThread::marked() { return blocking_thread; }

std::size_t BlockingPool::default_size() {
  // hardware_concurrency may answer 0, which counts as one core; 2 cores give 8 threads, 6 give
  // 12.
  const std::size_t cores = std::max(1U, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(2 * cores, 8, 32);
}

}  // namespace pos
