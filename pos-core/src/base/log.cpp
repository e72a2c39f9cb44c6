/*
 * Builds one text line from an event name and its fields and hands it to spdlog's default logger.
 * Values are quoted only where a reader could not tell their end.
 */
#include "pos-core/src/base/log.hpp"

#include <spdlog/spdlog.h>

namespace pos {

namespace {

spdlog::level::level_enum spdlog_level(LogLevel level) {
  switch (level) {
    case LogLevel::trace: return spdlog::level::trace;
    case LogLevel::debug: return spdlog::level::debug;
    case LogLevel::info: return spdlog::level::info;
    case LogLevel::warn: return spdlog::level::warn;
    case LogLevel::error: return spdlog::level::err;
  }
  return spdlog::level::info;
}

bool needs_quotes(std::string_view value) {
  return value.empty() || value.find_first_of(" \"=\t\r\n") != std::string_view::npos;
}

void append_value(std::string& out, std::string_view value) {
  // A backslash alone does not call for quotes, so it is doubled only inside a quoted value.
  if (!needs_quotes(value)) {
    out += value;
    return;
  }
  out += '"';
  for (const char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  out += '"';
}

}  // namespace

void log_event(LogLevel level, std::string_view event, std::initializer_list<LogField> fields,
               std::source_location where) {
  const auto spd_level = spdlog_level(level);
  auto logger = spdlog::default_logger();
  // Asked before the line is built, so a disabled level costs no formatting.
  if (!logger->should_log(spd_level)) return;
  std::string line(event);
  for (const auto& field : fields) {
    line += ' ';
    line += field.name;
    line += '=';
    append_value(line, field.value);
  }
  // The line goes in as an argument, not as the format, so braces in a value are written
  // literally.
  logger->log(spdlog::source_loc{where.file_name(), static_cast<int>(where.line()), where.function_name()}, spd_level,
              "{}", line);
}

}  // namespace pos
