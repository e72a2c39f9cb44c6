#pragma once

// A print spooler whose answers the test writes down beforehand: per queue,
// the states the printer reports and the states a job goes through, each list
// read one answer per call with its last answer repeated. It records what was
// sent, what was cancelled and how often a job was read. Safe to call from
// several threads.

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos-core/src/platform/print_spooler.hpp"

namespace pos::testing {

class ScriptedPrintSpooler final : public PrintSpooler {
 public:
  struct SentJob {
    std::string queue;
    std::string title;
    std::vector<std::uint8_t> bytes;
    int id = 0;
  };

  // A queue the server knows, healthy and idle unless scripted otherwise.
  void add_queue(const std::string& queue) {
    const std::lock_guard lock(mutex_);
    queues_[queue];
    order_.push_back(queue);
  }
  // The destination list as the server gives it, repeats and all.
  void list_as(SpoolerResult<std::vector<std::string>> destinations) {
    const std::lock_guard lock(mutex_);
    listed_ = std::move(destinations);
  }
  void script_printer(const std::string& queue, std::vector<SpoolerResult<SpoolerPrinterState>> answers) {
    const std::lock_guard lock(mutex_);
    queues_[queue].printer = std::move(answers);
  }
  void script_job(const std::string& queue, std::vector<SpoolerResult<SpoolerJobState>> answers) {
    const std::lock_guard lock(mutex_);
    queues_[queue].job = std::move(answers);
  }
  // The next job sent to the queue fails with this instead.
  void refuse_jobs(const std::string& queue, SpoolerError error) {
    const std::lock_guard lock(mutex_);
    queues_[queue].refusal = std::move(error);
  }
  // Cancelling a job of the queue fails with this.
  void refuse_cancels(const std::string& queue, SpoolerError error) {
    const std::lock_guard lock(mutex_);
    queues_[queue].cancel_refusal = std::move(error);
  }

  std::vector<SentJob> sent() const {
    const std::lock_guard lock(mutex_);
    return sent_;
  }
  std::vector<int> cancelled() const {
    const std::lock_guard lock(mutex_);
    return cancelled_;
  }
  int printer_reads() const {
    const std::lock_guard lock(mutex_);
    return printer_reads_;
  }
  int job_reads() const {
    const std::lock_guard lock(mutex_);
    return job_reads_;
  }

  SpoolerResult<std::vector<std::string>> destinations() const override {
    const std::lock_guard lock(mutex_);
    if (listed_) return *listed_;
    return order_;
  }

  SpoolerResult<SpoolerPrinterState> printer_state(const std::string& queue) const override {
    const std::lock_guard lock(mutex_);
    ++printer_reads_;
    const auto found = queues_.find(queue);
    if (found == queues_.end()) return unknown_queue(queue);
    return next(found->second.printer, found->second.printer_calls, SpoolerPrinterState{});
  }

  SpoolerResult<int> send_raw_job(const std::string& queue, std::string_view title,
                                  std::span<const std::uint8_t> bytes) const override {
    const std::lock_guard lock(mutex_);
    const auto found = queues_.find(queue);
    if (found == queues_.end()) return unknown_queue(queue);
    if (found->second.refusal) return std::unexpected(*found->second.refusal);
    sent_.push_back({queue, std::string(title), {bytes.begin(), bytes.end()}, ++last_job_});
    return last_job_;
  }

  SpoolerResult<SpoolerJobState> job_state(const std::string& queue, int) const override {
    const std::lock_guard lock(mutex_);
    ++job_reads_;
    const auto found = queues_.find(queue);
    if (found == queues_.end()) return unknown_queue(queue);
    return next(found->second.job, found->second.job_calls, SpoolerJobState::completed);
  }

  SpoolerResult<void> cancel_job(const std::string& queue, int job) const override {
    const std::lock_guard lock(mutex_);
    const auto found = queues_.find(queue);
    if (found == queues_.end()) return unknown_queue(queue);
    if (found->second.cancel_refusal) return std::unexpected(*found->second.cancel_refusal);
    cancelled_.push_back(job);
    return {};
  }

 private:
  struct Queue {
    std::vector<SpoolerResult<SpoolerPrinterState>> printer;
    std::size_t printer_calls = 0;
    std::vector<SpoolerResult<SpoolerJobState>> job;
    std::size_t job_calls = 0;
    std::optional<SpoolerError> refusal;
    std::optional<SpoolerError> cancel_refusal;
  };

  static std::unexpected<SpoolerError> unknown_queue(const std::string& queue) {
    return std::unexpected(
        SpoolerError{SpoolerError::Kind::not_found, "The printer or class does not exist: " + queue});
  }

  template <class T>
  static SpoolerResult<T> next(const std::vector<SpoolerResult<T>>& answers, std::size_t& calls, T fallback) {
    if (answers.empty()) return fallback;
    const std::size_t at = std::min(calls, answers.size() - 1);
    ++calls;
    return answers[at];
  }

  mutable std::mutex mutex_;
  mutable std::map<std::string, Queue> queues_;
  std::vector<std::string> order_;
  std::optional<SpoolerResult<std::vector<std::string>>> listed_;
  mutable std::vector<SentJob> sent_;
  mutable std::vector<int> cancelled_;
  mutable int last_job_ = 0;
  mutable int printer_reads_ = 0;
  mutable int job_reads_ = 0;
};

}  // namespace pos::testing
