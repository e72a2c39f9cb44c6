#pragma once

// The process's log: one file per UTC day in the log folder, seven kept,
// written by one background thread from a bounded queue that never makes a
// caller wait; the level from TOVIRA_LOG; every panic recorded first.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace tovira {

enum class LevelFilter : std::uint8_t { off, error, warn, info, debug, trace };

// TOVIRA_LOG's value (none: unset or not valid text) as a level filter.
LevelFilter level_from_env(std::optional<std::string_view> value);

// Keeps the log writer thread running; logging stops when the last copy goes.
class LogGuard;

// Installs the level, the file writer when the folder and today's file can
// be made, the process's logger and the panic hook, then writes the start
// record. Null without a file: records are then discarded.
std::shared_ptr<LogGuard> start_logging(const std::filesystem::path& folder, LevelFilter level);

// Records "panic: {description}" at error level and flushes the file.
void log_panic(std::string_view description);

}  // namespace tovira
