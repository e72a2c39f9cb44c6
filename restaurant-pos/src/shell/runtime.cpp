#include "restaurant-pos/src/shell/runtime.hpp"

#include <algorithm>
#include <utility>

#include "pos-core/src/app/runtime/blocking_pool.hpp"

namespace tovira {

Runtime::Runtime(std::size_t threads) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run_tasks(); });
}

Runtime::~Runtime() { stop_and_wait(); }

bool Runtime::start(std::function<void()> task) {
  const std::scoped_lock lock(mutex_);
  if (stopped_) return false;
  tasks_.push_back(std::move(task));
  if (!idle_.empty()) {
    // Woken under the lock: the waiting thread's record lives on its stack
    // and goes with the thread, which cannot end before the lock is free.
    IdleThread* const next = idle_.back();
    idle_.pop_back();
    next->woken = true;
    next->wake.notify_one();
  }
  return true;
}

void Runtime::stop() {
  std::deque<std::function<void()>> dropped;
  {
    const std::scoped_lock lock(mutex_);
    stopped_ = true;
    dropped.swap(tasks_);
    for (IdleThread* waiting : idle_) {
      waiting->woken = true;
      waiting->wake.notify_one();
    }
    idle_.clear();
  }
  // What the dropped tasks hold goes outside the lock: letting go of it may
  // hand this runtime a task.
}

void Runtime::stop_and_wait() {
  stop();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void Runtime::run_tasks() {
  const pos::BlockingThread may_block;
  IdleThread self;
  std::unique_lock lock(mutex_);
  while (!stopped_) {
    if (tasks_.empty()) {
      self.woken = false;
      idle_.push_back(&self);
      self.wake.wait(lock, [&] { return self.woken; });
      continue;
    }
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    // What the task held goes before the thread waits again.
    task = nullptr;
    lock.lock();
  }
}

std::size_t Runtime::default_size() { return std::max(4U, std::thread::hardware_concurrency()); }

}  // namespace tovira
