#pragma once

// Hands records to one writer thread through a bounded queue, so that no
// caller ever waits for the disk: when the queue is full, the new record is
// dropped.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <spdlog/details/log_msg_buffer.h>
#include <spdlog/sinks/sink.h>

namespace tovira {

// While one lives on a thread, the records that thread writes pass a full
// queue: the record of a panic is never the one dropped.
class PastTheBound {
 public:
  PastTheBound();
  ~PastTheBound();
  PastTheBound(const PastTheBound&) = delete;
  PastTheBound& operator=(const PastTheBound&) = delete;

  static bool active();
};

class LineQueueSink final : public spdlog::sinks::sink {
 public:
  // Starts the writer thread, which passes every queued record to `target`
  // in order; throws std::system_error when the thread cannot be started.
  LineQueueSink(std::shared_ptr<spdlog::sinks::sink> target, std::size_t capacity);
  ~LineQueueSink() override;
  LineQueueSink(const LineQueueSink&) = delete;
  LineQueueSink& operator=(const LineQueueSink&) = delete;

  // Queues a copy of the record, or drops it when `capacity` records wait
  // (unless PastTheBound is active).
  void log(const spdlog::details::log_msg& msg) override;
  // Returns once every record queued before has been written and the target
  // flushed.
  void flush() override;
  void set_pattern(const std::string& pattern) override;
  void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override;

  // Writes what is queued, flushes the target and ends the writer thread;
  // later records are dropped.
  void stop();

 private:
  // A record to write, or (none) a flush request with its ticket.
  struct Entry {
    std::optional<spdlog::details::log_msg_buffer> record;
    std::uint64_t flush_ticket = 0;
  };

  void write_queued();

  const std::shared_ptr<spdlog::sinks::sink> target_;
  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable flushed_;
  std::deque<Entry> entries_;
  std::size_t records_ = 0;
  std::uint64_t tickets_issued_ = 0;
  std::uint64_t tickets_done_ = 0;
  bool stopping_ = false;
  std::thread writer_;
};

}  // namespace tovira
