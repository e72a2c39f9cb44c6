#pragma once

// Calling the shell's commands in tests: an answer channel that records what
// a call was answered with, background tasks that run at once on the calling
// thread, and a log sink that keeps each record's level, text and target.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include "pos-core/src/base/log.hpp"
#include "restaurant-core/src/service/sync/status_listener.hpp"
#include "restaurant-pos/src/commands/command_call.hpp"
#include "restaurant-pos/src/logging/log_target.hpp"

namespace tovira::testing {

// How a call was answered: its JSON text, and whether it failed.
struct Outcome {
  bool failed = false;
  std::string json;

  bool operator==(const Outcome&) const = default;
  friend void PrintTo(const Outcome& outcome, std::ostream* out) {
    *out << (outcome.failed ? "failed with " : "answered ") << outcome.json;
  }
};

// Keeps every answer, so a test sees a second one where there should be one.
class RecordingAnswer final : public AnswerChannel {
 public:
  void answer(std::string json) override { record({false, std::move(json)}); }
  void fail(std::string json) override { record({true, std::move(json)}); }

  // Waits for the first answer; a task on another thread gives it later.
  Outcome wait() {
    std::unique_lock lock(mutex_);
    answered_.wait(lock, [&] { return !outcomes_.empty(); });
    return outcomes_.front();
  }
  std::vector<Outcome> outcomes() const {
    const std::lock_guard lock(mutex_);
    return outcomes_;
  }

 private:
  void record(Outcome outcome) {
    {
      const std::lock_guard lock(mutex_);
      outcomes_.push_back(std::move(outcome));
    }
    answered_.notify_all();
  }

  mutable std::mutex mutex_;
  std::condition_variable answered_;
  std::vector<Outcome> outcomes_;
};

// Runs each task as it is started, on the caller's thread.
class InlineTasks final : public restaurant::BackgroundTasks {
 public:
  bool start(std::function<void()> task) override {
    ++started;
    task();
    return true;
  }

  int started = 0;
};

struct LogRecord {
  spdlog::level::level_enum level;
  std::string text;
  std::string target;  // as the file sink names the writing module

  bool operator==(const LogRecord&) const = default;
  friend void PrintTo(const LogRecord& record, std::ostream* out) {
    *out << spdlog::level::to_string_view(record.level).data() << " [" << record.target << "] " << record.text;
  }
};

inline constexpr std::string_view kCommandsTarget = "tovira_restaurant_lib::commands";

// Routes the process logger into memory for the life of the object.
class LogRecords {
 public:
  LogRecords() : sink_(std::make_shared<Sink>()), previous_(spdlog::default_logger()) {
    auto logger = std::make_shared<spdlog::logger>("records", sink_);
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(std::move(logger));
  }
  LogRecords(const LogRecords&) = delete;
  LogRecords& operator=(const LogRecords&) = delete;
  ~LogRecords() { spdlog::set_default_logger(previous_); }

  std::vector<LogRecord> records() const {
    const std::lock_guard lock(sink_->records_mutex);
    return sink_->records;
  }
  // The records the command layer wrote.
  std::vector<LogRecord> command_records() const {
    std::vector<LogRecord> out;
    for (LogRecord& record : records()) {
      if (record.target == kCommandsTarget) out.push_back(std::move(record));
    }
    return out;
  }

 private:
  struct Sink final : spdlog::sinks::base_sink<std::mutex> {
    void sink_it_(const spdlog::details::log_msg& message) override {
      const std::lock_guard lock(records_mutex);
      records.push_back({message.level, std::string(message.payload.data(), message.payload.size()),
                         log_target(message.source.filename != nullptr ? message.source.filename : "")});
    }
    void flush_() override {}

    mutable std::mutex records_mutex;
    std::vector<LogRecord> records;
  };

  std::shared_ptr<Sink> sink_;
  std::shared_ptr<spdlog::logger> previous_;
};

}  // namespace tovira::testing
