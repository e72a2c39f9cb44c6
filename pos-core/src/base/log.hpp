#pragma once

// Structured event logging: an event name and its named values, one record
// each, through the process's logger, tagged with the source file that wrote
// it so that the application's log can name the module.

#include <initializer_list>
#include <source_location>
#include <string>
#include <string_view>

namespace pos {

// One named value of a log record.
struct LogField {
  std::string_view name;
  std::string_view value;
};

enum class LogLevel { trace, debug, info, warn, error };

// Writes one structured record, "{event} name=value ...", to the process's
// logger (the application sets up where it goes), with the caller's source
// location.
void log_event(LogLevel level, std::string_view event, std::initializer_list<LogField> fields = {},
               std::source_location where = std::source_location::current());

inline void log_info(std::string_view event, std::initializer_list<LogField> fields = {},
                     std::source_location where = std::source_location::current()) {
  log_event(LogLevel::info, event, fields, where);
}
inline void log_warn(std::string_view event, std::initializer_list<LogField> fields = {},
                     std::source_location where = std::source_location::current()) {
  log_event(LogLevel::warn, event, fields, where);
}

}  // namespace pos
