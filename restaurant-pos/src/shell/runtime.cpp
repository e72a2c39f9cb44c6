#include "restaurant-pos/src/shell/runtime.hpp"

#include <algorithm>
#include <thread>
#include <utility>

#include <boost/asio/post.hpp>

#include "pos-core/src/app/blocking_pool.hpp"

namespace tovira {

Runtime::Runtime(std::size_t threads) : pool_(threads) {}

Runtime::~Runtime() { stop_and_wait(); }

bool Runtime::start(std::function<void()> task) {
  if (stopped_.load()) return false;
  boost::asio::post(pool_, [task = std::move(task)] {
    const pos::BlockingThread may_block;
    task();
  });
  return true;
}

void Runtime::stop() {
  stopped_.store(true);
  pool_.stop();
}

void Runtime::stop_and_wait() {
  stop();
  pool_.join();
}

std::size_t Runtime::default_size() { return std::max(4U, std::thread::hardware_concurrency()); }

}  // namespace tovira
