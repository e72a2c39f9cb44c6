/*
 * Checks which records a bounded queue keeps, drops and writes, and in what order. The target
 * blocks inside its first write, so the test can fill the queue to an exact count before letting
 * the writer go on.
 */
#include "restaurant-pos/src/logging/line_queue_sink.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

namespace tovira {
namespace {

// Keeps the messages it is given; holds the writer inside the first one until
// released, so that the queue fills behind it.
class HeldSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  void wait_until_holding() {
    // Once a message is stored, the writer has taken it off the queue and is stuck in sink_it_, so
    // the queue's whole room is free again.
    std::unique_lock lock(state_);
    changed_.wait(lock, [&] { return !messages_.empty(); });
  }
  void release() {
    const std::lock_guard lock(state_);
    released_ = true;
    changed_.notify_all();
  }
  std::vector<std::string> messages() {
    const std::lock_guard lock(state_);
    return messages_;
  }
  int flushes() {
    const std::lock_guard lock(state_);
    return flushes_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    std::unique_lock lock(state_);
    messages_.emplace_back(msg.payload.data(), msg.payload.size());
    changed_.notify_all();
    // Waiting gives up state_, so the test can still call release() while the writer is held.
    // After the release, later messages pass straight through.
    changed_.wait(lock, [&] { return released_; });
  }
  void flush_() override {
    const std::lock_guard lock(state_);
    ++flushes_;
  }

 private:
  std::mutex state_;
  std::condition_variable changed_;
  std::vector<std::string> messages_;
  bool released_ = false;
  int flushes_ = 0;
};

void log_text(LineQueueSink& queue, const std::string& text) {
  queue.log(spdlog::details::log_msg("tovira", spdlog::level::info, text));
}

TEST(LineQueueSink, DropsNewRecordsWhileFullExceptAPanicAndKeepsTheOrder) {
  auto target = std::make_shared<HeldSink>();
  // Room for three: "0" is already with the target, so "1" to "3" fill the queue and "4" and "5"
  // are dropped.
  LineQueueSink queue(target, 3);
  log_text(queue, "0");
  target->wait_until_holding();
  for (const char* text : {"1", "2", "3", "4 dropped", "5 dropped"}) log_text(queue, text);
  {
    // Lifts the limit only while it is in scope, which is why "5b" is dropped again.
    const PastTheBound urgent;
    log_text(queue, "panic: kept");
  }
  log_text(queue, "5b dropped");
  target->release();
  // Must wait until everything queued is written, as the messages are compared straight
  // afterwards.
  queue.flush();
  EXPECT_EQ(target->messages(), (std::vector<std::string>{"0", "1", "2", "3", "panic: kept"}));
  EXPECT_GE(target->flushes(), 1);

  log_text(queue, "6");
  // Stopping still writes "6"; later records are discarded, and a flush after it must return.
  queue.stop();
  log_text(queue, "7 after the stop");
  queue.flush();
  EXPECT_EQ(target->messages(), (std::vector<std::string>{"0", "1", "2", "3", "panic: kept", "6"}));
}

}  // namespace
}  // namespace tovira
