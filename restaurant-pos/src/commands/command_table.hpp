#pragma once

// The commands the pages may call, as data: each one's name, the shared state
// it receives, its arguments in the order they are read, and the handler that
// runs it (none while the service behind it is not built).

#include <any>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/error.hpp"

namespace tovira {

class CommandInput;

// The shared state a command receives; its key names it in a failure.
enum class StateKey : std::uint8_t { service, updates, log_dir, mode };

// "state", "updates", "dir", "mode".
std::string_view state_key_text(StateKey key);

enum class ArgKind : std::uint8_t {
  text,
  // A text never echoed in a refusal (PINs, passwords).
  secret_text,
  optional_text,  // missing or null: none
  flag,
  whole_number,
  optional_whole_number,
  // A count of things to list: an unsigned 32-bit integer.
  count,
  // A record, or a list of records, read by its service's reader.
  record,
  optional_record,
  // Any JSON value, null included; its service checks it.
  json,
};

// A reader of a record that keeps what it read.
using RecordReader = pos::JsonResult<std::any> (*)(const pos::JsonValue& value);

struct ArgSpec {
  std::string_view key;  // the camelCase member of the argument object
  ArgKind kind = ArgKind::text;
  // Records: the struct a refusal names, and its reader; a record whose reader
  // comes with its service is checked for its shape only until then.
  std::string_view record = {};
  RecordReader read = nullptr;
};

// How a failure reaches the pages.
enum class FailurePath : std::uint8_t {
  common,          // an internal failure logged, server addresses masked
  addresses_kept,  // logged the same, the message left as built
};

// A command's answer as JSON text, or the failure its service gave.
using CommandHandler = restaurant::Result<std::string> (*)(const CommandInput& input);

inline constexpr std::size_t kMaxCommandArgs = 6;

struct CommandSpec {
  std::string_view name;
  StateKey state = StateKey::service;
  std::array<ArgSpec, kMaxCommandArgs> arg_slots{};
  std::size_t arg_count = 0;
  CommandHandler handler = nullptr;
  FailurePath failure = FailurePath::common;

  constexpr std::span<const ArgSpec> args() const { return {arg_slots.data(), arg_count}; }
};

// Names are 4 to 22 bytes long.
inline constexpr std::size_t kShortestCommandName = 4;
inline constexpr std::size_t kLongestCommandName = 22;

// Every command, grouped by area.
std::span<const CommandSpec> command_table();

// The command of exactly this name (same length, same bytes); none
// otherwise. Allocates nothing and compares only names of the same length.
const CommandSpec* find_command(std::string_view name);

}  // namespace tovira
