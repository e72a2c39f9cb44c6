#pragma once

// The log file writer: one plain-text line per record into one file per UTC
// day, "tovira-restaurant.YYYY-MM-DD.log", keeping the seven newest such files.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include <spdlog/formatter.h>
#include <spdlog/sinks/base_sink.h>

namespace tovira {

// "2026-12-27T06:12:31.123456Z  INFO restaurant_core::service: message name=value":
// the UTC time with microseconds, the level right-aligned to five, the target
// taken from the record's source file, a colon and the message.
class LogLineFormatter final : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
  std::unique_ptr<spdlog::formatter> clone() const override;
};

// The name of the log file of the UTC day.
std::string daily_log_file_name(std::chrono::sys_days day);

// Writes each record to the file of the record's UTC day, starting a new file
// when that day changes; every start of a file deletes the oldest of the
// folder's log files beyond seven (other files are left alone).
class UtcDailyFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  static constexpr std::size_t kFilesKept = 7;

  // Opens the file of `now`'s UTC day in the existing `folder`; throws
  // std::system_error when it cannot be opened.
  UtcDailyFileSink(std::filesystem::path folder, spdlog::log_clock::time_point now);

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  // Opens the day's file (appending) and prunes the old ones; throws
  // std::system_error when it cannot be opened, leaving no file open.
  void open_day(std::chrono::sys_days day);
  void delete_old_files(const std::string& current) const;

  std::filesystem::path folder_;
  std::chrono::sys_days day_{};
  std::unique_ptr<std::FILE, CloseFile> file_;
};

}  // namespace tovira
