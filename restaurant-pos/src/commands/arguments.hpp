#pragma once

// Reading a command's state and arguments out of a call, with the plain
// failure texts the pages receive when one cannot be read, and what a
// handler is given.

#include <any>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-pos/src/commands/command_call.hpp"
#include "restaurant-pos/src/commands/command_table.hpp"
#include "restaurant-pos/src/shell/shell_states.hpp"

namespace tovira {

// One argument as read; monostate for an optional one that is none. A JSON
// argument is the member of the call's body itself, which outlives the input.
using ArgValue = std::variant<std::monostate, std::string, bool, std::int64_t, pos::JsonValue*, std::any>;

// What a command's handler receives: its state and its arguments, read.
// Asking for a key the command's row does not list, or for another kind than
// the row gives it, is a fault of the handler and throws.
class CommandInput {
 public:
  // The states; each is present for the commands that receive it.
  const restaurant::RestaurantService& service() const;
  const LogDir& log_dir() const;
  Updates& updates() const;
  Mode mode() const { return mode_; }

  const std::string& text(std::string_view key) const;
  const pos::JsonValue& json(std::string_view key) const;
  // A JSON argument handed over to a handler that keeps it, with no copy:
  // the call's body holds null in its place from then on.
  pos::JsonValue take_json(std::string_view key) const;
  // An optional text argument; none when it was missing or null.
  std::optional<std::string> optional_text(std::string_view key) const;
  bool flag(std::string_view key) const;
  // A whole number or count argument.
  std::int64_t whole(std::string_view key) const;
  // An optional argument was given and not null.
  bool has(std::string_view key) const;
  template <class T>
  const T& record(std::string_view key) const {
    return std::any_cast<const T&>(std::get<std::any>(value(key)));
  }
  // An optional record argument; none when it was missing or null.
  template <class T>
  std::optional<T> optional_record(std::string_view key) const {
    if (!has(key)) return std::nullopt;
    return record<T>(key);
  }
  // The argument object as sent, for services that read members of their own
  // beside the listed ones.
  const pos::JsonValue& object() const { return *object_; }

 private:
  friend std::expected<CommandInput, std::string> read_command_input(const CommandSpec& spec, const ShellStates& states,
                                                                     CallBody& body);
  friend std::expected<CommandInput, std::string> read_command_arguments(const CommandSpec& spec, CallBody& body);

  CommandInput(const CommandSpec& spec, const pos::JsonValue* object);
  const ArgValue& value(std::string_view key) const;

  const CommandSpec* spec_;
  const pos::JsonValue* object_;  // a null value unless the body is a JSON object
  std::shared_ptr<const restaurant::RestaurantService> service_;
  std::optional<LogDir> log_dir_;
  std::shared_ptr<Updates> updates_;
  Mode mode_ = Mode::station;
  std::vector<ArgValue> values_;  // in the row's order
};

// The command's arguments from the body, in the row's order; the failure
// text of the first one that cannot be read. States are not read. A JSON
// argument may be taken out of the body by its handler.
std::expected<CommandInput, std::string> read_command_arguments(const CommandSpec& spec, CallBody& body);

// The state first, then the arguments.
std::expected<CommandInput, std::string> read_command_input(const CommandSpec& spec, const ShellStates& states,
                                                            CallBody& body);

}  // namespace tovira
