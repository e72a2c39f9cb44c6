/*
 * Sets up the process's log and records its end. start_logging puts a daily file behind the line
 * queue, makes the result spdlog's default logger and installs the terminate handler; the returned
 * guard stops the queue when its last owner lets go. On termination the handler logs through the
 * same logger and flushes it before the earlier handler runs.
 */
#include "restaurant-pos/src/logging/logging.hpp"

#include <array>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/utf8.hpp"
#include "pos-core/src/platform/private_folder.hpp"
#include "restaurant-pos/src/logging/daily_file_sink.hpp"
#include "restaurant-pos/src/logging/line_queue_sink.hpp"
#include "restaurant-pos/src/shell/app_info.hpp"

namespace tovira {

// Stops the queue explicitly because the default logger also holds it: dropping this pointer alone
// would leave the writer thread running.
class LogGuard {
 public:
  explicit LogGuard(std::shared_ptr<LineQueueSink> queue) : queue_(std::move(queue)) {}
  LogGuard(const LogGuard&) = delete;
  LogGuard& operator=(const LogGuard&) = delete;
  ~LogGuard() { queue_->stop(); }

 private:
  std::shared_ptr<LineQueueSink> queue_;
};

namespace {

constexpr std::size_t kQueueCapacity = 128000;

spdlog::level::level_enum spdlog_level(LevelFilter level) {
  switch (level) {
    case LevelFilter::off: return spdlog::level::off;
    case LevelFilter::error: return spdlog::level::err;
    case LevelFilter::warn: return spdlog::level::warn;
    case LevelFilter::info: return spdlog::level::info;
    case LevelFilter::debug: return spdlog::level::debug;
    case LevelFilter::trace: return spdlog::level::trace;
  }
  return spdlog::level::info;
}

std::terminate_handler previous_terminate = nullptr;

// Records why the process is ending, then lets the handler installed before
// report it.
[[noreturn]] void on_terminate() {
  // This text remains when std::terminate was called with no exception in flight.
  std::string description = "terminate called";
  if (const std::exception_ptr current = std::current_exception()) {
    try {
      // Rethrowing is how the message is reached, as an exception_ptr gives no direct access to
      // what it holds.
      std::rethrow_exception(current);
    } catch (const std::exception& error) {
      description = error.what();
    } catch (...) {
      description = "unknown exception";
    }
  }
  log_panic(description);
  if (previous_terminate != nullptr) previous_terminate();
  // Reached without an earlier handler, or if that one returns; a terminate handler must not
  // return.
  std::abort();
}

// The folder and today's file behind the writer thread; null when either
// cannot be made.
std::shared_ptr<LineQueueSink> open_log_file(const std::filesystem::path& folder) {
  // The call yields a value that tests true on failure.
  if (pos::make_private_folder(folder)) return nullptr;
  std::shared_ptr<UtcDailyFileSink> file;
  try {
    file = std::make_shared<UtcDailyFileSink>(folder, spdlog::log_clock::now());
  } catch (const std::system_error&) {
    return nullptr;
  }
  return std::make_shared<LineQueueSink>(std::move(file), kQueueCapacity);
}

}  // namespace

LevelFilter level_from_env(std::optional<std::string_view> value) {
  // Unset and blank differ: no value or invalid UTF-8 means info, while a value of only blanks
  // means error.
  if (!value || !pos::is_valid_utf8(*value)) return LevelFilter::info;
  std::string_view text = pos::trim(*value);
  if (text.empty()) return LevelFilter::error;
  static constexpr std::array<LevelFilter, 6> kByNumber = {LevelFilter::off,  LevelFilter::error, LevelFilter::warn,
                                                           LevelFilter::info, LevelFilter::debug, LevelFilter::trace};
  static constexpr std::array<std::string_view, 6> kNames = {"off", "error", "warn", "info", "debug", "trace"};
  // Numbers may carry one plus sign and leading zeros: "+03" becomes "03", then "3", which is
  // info.
  std::string_view digits = text.starts_with('+') ? text.substr(1) : text;
  if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) {
    const std::size_t significant = digits.find_first_not_of('0');
    // Digits that are all zeros, such as "000", mean off.
    if (significant == std::string_view::npos) return LevelFilter::off;
    digits.remove_prefix(significant);
    // With the zeros gone, a single digit up to 5 is an index into kByNumber. Longer or larger
    // numbers such as "12" or "7" fall back to info, and no integer is parsed that could overflow.
    return digits.size() == 1 && digits[0] <= '5' ? kByNumber[static_cast<std::size_t>(digits[0] - '0')]
                                                  : LevelFilter::info;
  }
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    // kNames and kByNumber must keep the same order, since one index serves both.
    if (pos::equals_ignoring_ascii_case(text, kNames[i])) return kByNumber[i];
  }
  return LevelFilter::info;
}

std::shared_ptr<LogGuard> start_logging(const std::filesystem::path& folder, LevelFilter level) {
  std::shared_ptr<LineQueueSink> queue = open_log_file(folder);
  std::vector<spdlog::sink_ptr> sinks;
  if (queue) sinks.push_back(queue);
  // With no sink the logger still works and simply writes nowhere, so callers need no check for a
  // missing file.
  auto logger = std::make_shared<spdlog::logger>("tovira", sinks.begin(), sinks.end());
  logger->set_level(spdlog_level(level));
  spdlog::set_default_logger(std::move(logger));

  static std::once_flag panic_hook;
  // Installed once only: a second set_terminate would return on_terminate itself, and
  // previous_terminate would then call it without end.
  std::call_once(panic_hook, [] { previous_terminate = std::set_terminate(on_terminate); });

  const std::string dir = folder.string();
  pos::log_info("tovira restaurant started", {{"version", kAppVersion}, {"dir", dir}});
  return queue ? std::make_shared<LogGuard>(std::move(queue)) : nullptr;
}

void log_panic(std::string_view description) {
  // Must live until the record is queued, so that a full queue does not drop it.
  const PastTheBound urgent;
  pos::log_event(pos::LogLevel::error, "panic: " + std::string(description));
  // The process may end right after this, so the call waits for the writer to put the record into
  // the file.
  spdlog::default_logger()->flush();
}

}  // namespace tovira
