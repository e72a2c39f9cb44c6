/*
 * Turns a call's JSON body into typed values that a handler fetches by key. read_command_input
 * gets the state named in the command's row, then read_command_arguments fills values_ with one
 * entry per argument, and the accessors find an entry by its position in the row. A bad call comes
 * back as a failure text, while a handler asking these accessors for a wrong key or kind gets a
 * std::logic_error. The input points into the spec and the body, so both must outlive it.
 */
#include "restaurant-pos/src/commands/arguments.hpp"

#include <stdexcept>
#include <utility>

#include <fmt/core.h>

#include "pos-core/src/json/record.hpp"

namespace tovira {

namespace {

// Lets object() hand out a reference even when the body is no JSON object.
const pos::JsonValue kNoObject;

std::string bytes_body(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key);
}

std::string missing_key(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string invalid_args(std::string_view command, std::string_view key, const pos::JsonError& error) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, error.message);
}

std::string state_not_managed(std::string_view command, StateKey key) {
  return fmt::format(
      "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command",
      state_key_text(key), command);
}

// A new optional kind must be added here, or leaving it out is reported as a missing key.
bool is_optional(ArgKind kind) {
  return kind == ArgKind::optional_text || kind == ArgKind::optional_whole_number || kind == ArgKind::optional_record;
}

pos::JsonResult<std::any> read_record_value(const ArgSpec& arg, const pos::JsonValue& value) {
  // The reader does its own checking, so the value need not be an object: print_bill's optional
  // print is read by pos::read_bool.
  if (arg.read != nullptr) return arg.read(value);
  // Records come as an object or as the positional array of their fields.
  if (!value.is_object() && !value.is_array()) {
    return std::unexpected(pos::invalid_type(value, fmt::format("struct {}", arg.record)));
  }
  return std::any{};
}

// A present, non-null member (null too for required ones) read by its kind.
pos::JsonResult<ArgValue> read_member(const ArgSpec& arg, pos::JsonValue& member) {
  // The type a reader returns picks the ArgValue alternative, and with it the accessor that can
  // fetch the value.
  auto wrap = [](auto read) -> pos::JsonResult<ArgValue> {
    if (!read) return std::unexpected(std::move(read).error());
    return ArgValue(std::move(*read));
  };
  switch (arg.kind) {
    case ArgKind::text:
    case ArgKind::optional_text: return wrap(pos::read_string(member));
    case ArgKind::secret_text: return wrap(pos::read_secret_string(member));
    case ArgKind::flag: return wrap(pos::read_bool(member));
    case ArgKind::whole_number:
    case ArgKind::optional_whole_number: return wrap(pos::read_integer<std::int64_t>(member));
    case ArgKind::count: {
      // Held as a whole number: the argument values have no unsigned kind.
      auto read = pos::read_integer<std::uint32_t>(member);
      if (!read) return std::unexpected(std::move(read).error());
      // Widening loses nothing: the largest count, 4294967295, fits a signed 64-bit number.
      return ArgValue(std::int64_t{*read});
    }
    case ArgKind::record:
    case ArgKind::optional_record: return wrap(read_record_value(arg, member));
    // Only the address is kept, which lets take_json move the value out of the body later.
    case ArgKind::json: return ArgValue(&member);
  }
  return ArgValue();
}

}  // namespace

CommandInput::CommandInput(const CommandSpec& spec, const pos::JsonValue* object)
    : spec_(&spec), object_(object != nullptr ? object : &kNoObject) {}

// Null when the row names another state or when the arguments were read without the states.
const restaurant::RestaurantService& CommandInput::service() const {
  if (service_ == nullptr) throw std::logic_error(fmt::format("command {} has no service", spec_->name));
  return *service_;
}

const LogDir& CommandInput::log_dir() const {
  if (!log_dir_) throw std::logic_error(fmt::format("command {} has no log folder", spec_->name));
  return *log_dir_;
}

Updates& CommandInput::updates() const {
  if (updates_ == nullptr) throw std::logic_error(fmt::format("command {} has no updater", spec_->name));
  return *updates_;
}

const ArgValue& CommandInput::value(std::string_view key) const {
  const auto args = spec_->args();
  for (std::size_t i = 0; i < args.size(); ++i) {
    // The index fits both lists because values_ has an entry even for an optional argument left
    // out.
    if (args[i].key == key) return values_.at(i);
  }
  throw std::logic_error(fmt::format("command {} has no argument {}", spec_->name, key));
}

const std::string& CommandInput::text(std::string_view key) const {
  // A secret text is held as a std::string too, so this fetches both.
  const auto* text = std::get_if<std::string>(&value(key));
  if (text == nullptr) throw std::logic_error(fmt::format("argument {} is not a text", key));
  return *text;
}

const pos::JsonValue& CommandInput::json(std::string_view key) const {
  const auto* json = std::get_if<pos::JsonValue*>(&value(key));
  if (json == nullptr) throw std::logic_error(fmt::format("argument {} is not a JSON value", key));
  return **json;
}

pos::JsonValue CommandInput::take_json(std::string_view key) const {
  const auto* json = std::get_if<pos::JsonValue*>(&value(key));
  if (json == nullptr) throw std::logic_error(fmt::format("argument {} is not a JSON value", key));
  pos::JsonValue taken;
  // Swapping leaves the member in its object, so pointers held for other JSON arguments stay
  // valid. Taking the same key again gives null.
  std::swap(taken, **json);
  return taken;
}

std::optional<std::string> CommandInput::optional_text(std::string_view key) const {
  const ArgValue& argument = value(key);
  if (std::holds_alternative<std::monostate>(argument)) return std::nullopt;
  return text(key);
}

bool CommandInput::flag(std::string_view key) const {
  const auto* flag = std::get_if<bool>(&value(key));
  if (flag == nullptr) throw std::logic_error(fmt::format("argument {} is not a flag", key));
  return *flag;
}

std::int64_t CommandInput::whole(std::string_view key) const {
  const auto* number = std::get_if<std::int64_t>(&value(key));
  if (number == nullptr) throw std::logic_error(fmt::format("argument {} is not a whole number", key));
  return *number;
}

bool CommandInput::has(std::string_view key) const { return !std::holds_alternative<std::monostate>(value(key)); }

std::expected<CommandInput, std::string> read_command_arguments(const CommandSpec& spec, CallBody& body) {
  auto* json = std::get_if<pos::JsonValue>(&body);
  // For JSON that is no object, such as an array, this stays null: required arguments are then
  // reported missing and optional ones read as none.
  pos::JsonValue* object = json != nullptr && json->is_object() ? json : nullptr;
  CommandInput input(spec, object);
  input.values_.reserve(spec.arg_count);
  for (const ArgSpec& arg : spec.args()) {
    // Tested inside the loop, so a command without arguments accepts whatever body came. Raw bytes
    // and an oversized body both end here.
    if (json == nullptr) return std::unexpected(bytes_body(spec.name, arg.key));
    pos::JsonValue* member = object != nullptr ? object->find(arg.key) : nullptr;
    if (is_optional(arg.kind) && (member == nullptr || member->is_null())) {
      // The empty entry keeps values_ in step with the row; without it, later arguments would land
      // on the wrong keys.
      input.values_.emplace_back();
      continue;
    }
    // A required argument sent as null is not missing; it goes on to be read by its kind.
    if (member == nullptr) return std::unexpected(missing_key(spec.name, arg.key));
    auto read = read_member(arg, *member);
    if (!read) return std::unexpected(invalid_args(spec.name, arg.key, read.error()));
    input.values_.push_back(std::move(*read));
  }
  return input;
}

std::expected<CommandInput, std::string> read_command_input(const CommandSpec& spec, const ShellStates& states,
                                                            CallBody& body) {
  std::shared_ptr<const restaurant::RestaurantService> service;
  std::optional<LogDir> log_dir;
  std::shared_ptr<Updates> updates;
  switch (spec.state) {
    case StateKey::service:
      // The input keeps this shared pointer, so the service lives as long as the handler's input
      // does.
      service = states.service();
      if (service == nullptr) return std::unexpected(state_not_managed(spec.name, spec.state));
      break;
    case StateKey::log_dir:
      log_dir = states.log_dir();
      if (!log_dir) return std::unexpected(state_not_managed(spec.name, spec.state));
      break;
    case StateKey::mode: break;
    case StateKey::updates:
      updates = states.updates();
      if (updates == nullptr) return std::unexpected(state_not_managed(spec.name, spec.state));
      break;
  }
  // Comes after the state, so a call that lacks both the service and a key gets the state's
  // failure text.
  auto input = read_command_arguments(spec, body);
  if (!input) return input;
  input->service_ = std::move(service);
  input->log_dir_ = std::move(log_dir);
  input->updates_ = std::move(updates);
  input->mode_ = states.mode();
  return input;
}

}  // namespace tovira
