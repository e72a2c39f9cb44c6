/*
 * Turns each log record into one line and appends it to the file of the record's UTC day. The
 * sink's base class holds its mutex around sink_it_ and flush_, so folder_, day_ and file_ need no
 * lock of their own. A change of day goes through open_day, which closes the old file, opens the
 * new one and then prunes the folder.
 */
#include "restaurant-pos/src/logging/daily_file_sink.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "restaurant-pos/src/logging/log_target.hpp"

namespace tovira {

namespace {

using namespace std::chrono;

constexpr std::string_view kFilePrefix = "tovira-restaurant.";
constexpr std::string_view kFileSuffix = ".log";
// Gives both the length and the pattern of the date: a '0' stands for any digit, and any other
// character must match itself.
constexpr std::string_view kDateShape = "0000-00-00";

// INFO and WARN carry a leading space so that all levels are five wide. The default case covers
// errors and critical records.
std::string_view level_text(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return "TRACE";
    case spdlog::level::debug: return "DEBUG";
    case spdlog::level::info: return " INFO";
    case spdlog::level::warn: return " WARN";
    default: return "ERROR";
  }
}

// "tovira-restaurant.", a date of the form YYYY-MM-DD, ".log".
bool is_log_file_name(std::string_view name) {
  // With the length fixed at 18 + 10 + 4 = 32, the prefix and suffix cannot overlap and the date
  // is exactly what lies between them. Only its shape is checked, so "2026-99-99" would pass.
  if (name.size() != kFilePrefix.size() + kDateShape.size() + kFileSuffix.size()) return false;
  if (!name.starts_with(kFilePrefix) || !name.ends_with(kFileSuffix)) return false;
  const std::string_view date = name.substr(kFilePrefix.size(), kDateShape.size());
  for (std::size_t i = 0; i < kDateShape.size(); ++i) {
    const bool digit = date[i] >= '0' && date[i] <= '9';
    if (kDateShape[i] == '0' ? !digit : date[i] != kDateShape[i]) return false;
  }
  return true;
}

// A record stays on one line: control characters in its text, which may come
// from a server's answer, are written escaped.
void append_one_line(std::string_view text, spdlog::memory_buf_t& dest) {
  for (const char c : text) {
    if (c == '\n') {
      dest.append(std::string_view("\\n"));
    } else if (c == '\r') {
      dest.append(std::string_view("\\r"));
    } else if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
      // The cast keeps bytes from 0x80 up, as in UTF-8 text, out of this branch, since a signed
      // char would make them negative. An escape byte comes out as "\x1b", while a tab stays as it
      // is.
      fmt::format_to(std::back_inserter(dest), "\\x{:02x}", static_cast<unsigned>(c));
    } else {
      dest.push_back(c);
    }
  }
}

}  // namespace

void LogLineFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
  const auto day = floor<days>(msg.time);
  const year_month_day date{day};
  const hh_mm_ss time{floor<microseconds>(msg.time - day)};
  // The file name is null when a record was logged without a source location.
  const std::string target = log_target(msg.source.filename == nullptr ? "" : msg.source.filename);
  fmt::format_to(
      std::back_inserter(dest), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z {} {}: ", static_cast<int>(date.year()),
      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
      time.minutes().count(), time.seconds().count(), time.subseconds().count(), level_text(msg.level), target);
  append_one_line(std::string_view(msg.payload.data(), msg.payload.size()), dest);
  dest.push_back('\n');
}

std::unique_ptr<spdlog::formatter> LogLineFormatter::clone() const { return std::make_unique<LogLineFormatter>(); }

std::string daily_log_file_name(sys_days day) {
  const year_month_day date{day};
  return fmt::format("{}{:04}-{:02}-{:02}{}", kFilePrefix, static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), kFileSuffix);
}

UtcDailyFileSink::UtcDailyFileSink(std::filesystem::path folder, spdlog::log_clock::time_point now)
    : spdlog::sinks::base_sink<std::mutex>(std::make_unique<LogLineFormatter>()), folder_(std::move(folder)) {
  // Opening here makes an unusable folder fail at construction and not at the first record.
  open_day(floor<days>(now));
}

void UtcDailyFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  const auto day = floor<days>(msg.time);
  // The test is for a different day, not a later one, so a record dated before midnight that
  // arrives after it reopens the earlier file. A null file_ means the last open failed, and each
  // new record tries again.
  if (day != day_ || file_ == nullptr) open_day(day);
  spdlog::memory_buf_t line;
  formatter_->format(msg, line);
  if (std::fwrite(line.data(), 1, line.size(), file_.get()) != line.size()) {
    throw std::system_error(errno, std::generic_category(), "log file write");
  }
}

void UtcDailyFileSink::flush_() {
  if (file_ != nullptr) std::fflush(file_.get());
}

void UtcDailyFileSink::open_day(sys_days day) {
  // Closing first means that a throw below leaves file_ null, which sink_it_ takes as the sign to
  // retry.
  file_.reset();
  day_ = day;
  const std::string name = daily_log_file_name(day);
  // Only this user may read the log; a file left more open before is closed up.
  const int fd = ::open((folder_ / name).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "log file open");
  // The mode passed to open counts only when the file is created, hence the fchmod for an existing
  // one. Once fdopen succeeds, file_ owns the descriptor, so it is closed by hand only on failure.
  if (::fchmod(fd, 0600) == 0) file_.reset(::fdopen(fd, "a"));
  if (file_ == nullptr) {
    // Saved because close may overwrite errno.
    const int cause = errno;
    ::close(fd);
    throw std::system_error(cause, std::generic_category(), "log file open");
  }
  delete_old_files(name);
}

void UtcDailyFileSink::delete_old_files(const std::string& current) const {
  std::vector<std::string> names;
  std::error_code error;
  // A folder that cannot be opened sets error and yields no entries, so nothing is deleted.
  for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
    std::string name = entry.path().filename().string();
    if (is_log_file_name(name)) names.push_back(std::move(name));
  }
  if (names.size() <= kFilesKept) return;
  // The dates in the names sort as the days do.
  std::sort(names.begin(), names.end());
  // Cuts the list down to the names to delete: of nine sorted names the first two, the oldest,
  // remain.
  names.resize(names.size() - kFilesKept);
  for (const auto& name : names) {
    // The file just opened can be among the oldest when a record of a past day opened it, and it
    // must survive.
    if (name != current) std::filesystem::remove(folder_ / name, error);
  }
}

}  // namespace tovira
