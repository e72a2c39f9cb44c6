/*
 * Passes records and flush requests through one queue to a single writer thread, which calls the
 * target in queue order. mutex_ guards the queue, the counters and stopping_, and the writer
 * releases it while it writes, so log waits only for short queue work. A flush waits until its
 * numbered ticket has been handled.
 */
#include "restaurant-pos/src/logging/line_queue_sink.hpp"

#include <utility>

namespace tovira {

namespace {

// A count and not a flag, so that leaving an inner PastTheBound keeps an outer one on the same
// thread active.
thread_local int past_the_bound = 0;

}  // namespace

PastTheBound::PastTheBound() { ++past_the_bound; }
PastTheBound::~PastTheBound() { --past_the_bound; }
bool PastTheBound::active() { return past_the_bound > 0; }

LineQueueSink::LineQueueSink(std::shared_ptr<spdlog::sinks::sink> target, std::size_t capacity)
    : target_(std::move(target)), capacity_(capacity) {
  // Started in the body, when all members exist, because the thread uses them at once.
  writer_ = std::thread([this] { write_queued(); });
}

LineQueueSink::~LineQueueSink() { stop(); }

void LineQueueSink::log(const spdlog::details::log_msg& msg) {
  {
    const std::lock_guard lock(mutex_);
    // The bound counts records only; waiting flush requests take no room from them.
    if (stopping_ || (records_ >= capacity_ && !PastTheBound::active())) return;
    // The message only views its text, so the buffer must copy it before log returns.
    entries_.push_back(Entry{spdlog::details::log_msg_buffer(msg)});
    ++records_;
  }
  queued_.notify_one();
}

void LineQueueSink::flush() {
  std::unique_lock lock(mutex_);
  // After stop no writer is left to complete a ticket, and waiting for one would never end.
  if (stopping_) {
    lock.unlock();
    target_->flush();
    return;
  }
  const std::uint64_t ticket = ++tickets_issued_;
  entries_.push_back(Entry{std::nullopt, ticket});
  queued_.notify_one();
  flushed_.wait(lock, [&] { return tickets_done_ >= ticket; });
}

void LineQueueSink::set_pattern(const std::string& pattern) { target_->set_pattern(pattern); }

void LineQueueSink::set_formatter(std::unique_ptr<spdlog::formatter> formatter) {
  target_->set_formatter(std::move(formatter));
}

void LineQueueSink::stop() {
  {
    const std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  // The join has to happen without the mutex, which the writer needs to empty the queue.
  queued_.notify_one();
  writer_.join();
  target_->flush();
}

void LineQueueSink::write_queued() {
  std::unique_lock lock(mutex_);
  for (;;) {
    queued_.wait(lock, [&] { return stopping_ || !entries_.empty(); });
    // An empty queue gets past the wait only when stopping, so everything queued is written before
    // the thread ends.
    if (entries_.empty()) return;
    Entry entry = std::move(entries_.front());
    entries_.pop_front();
    if (entry.record) --records_;
    lock.unlock();
    // A line that cannot be written is lost; the writer goes on with the next.
    try {
      if (entry.record) {
        target_->log(*entry.record);
      } else {
        target_->flush();
      }
    } catch (const std::exception&) {
    }
    lock.lock();
    if (!entry.record) {
      // Set even if the flush threw; otherwise the caller in flush would wait forever.
      tickets_done_ = entry.flush_ticket;
      flushed_.notify_all();
    } else if (entries_.empty()) {
      // Caught up: what was written goes to the file now, so a process that
      // is killed loses at most what was still queued.
      lock.unlock();
      try {
        target_->flush();
      } catch (const std::exception&) {
      }
      lock.lock();
    }
  }
}

}  // namespace tovira
