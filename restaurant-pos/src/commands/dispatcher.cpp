#include "restaurant-pos/src/commands/dispatcher.hpp"

#include <utility>
#include <variant>

#include <fmt/core.h>

#include "pos-core/src/json/value.hpp"
#include "pos-core/src/json/write.hpp"
#include "restaurant-pos/src/commands/arguments.hpp"
#include "restaurant-pos/src/commands/command_errors.hpp"
#include "restaurant-pos/src/commands/command_table.hpp"

namespace tovira {

namespace {

// The command layer's own failures reach the pages as JSON strings.
void fail_with_text(const CommandCall& call, std::string_view text) {
  call.reply->fail(pos::write_json(pos::JsonValue(text)));
}

// A handler that throws fails its call as an internal error; nothing escapes
// into the runtime, which would end the process.
restaurant::Result<std::string> run_handler(const CommandSpec& spec, const CommandInput& input) {
  try {
    return spec.handler(input);
  } catch (const std::exception& error) {
    return std::unexpected(restaurant::RestaurantError(restaurant::ErrorCode::internal,
                                                       fmt::format("command {} failed: {}", spec.name, error.what())));
  }
}

void answer_with(const CommandCall& call, const CommandSpec& spec, const CommandInput& input,
                 const ShellStates& states) {
  restaurant::Result<std::string> answer = run_handler(spec, input);
  if (answer) {
    call.reply->answer(std::move(*answer));
    return;
  }
  // Commands without the service mask with no site known; "/api/" addresses
  // are still hidden.
  const auto service = states.service();
  const restaurant::KnownSites no_sites;
  call.reply->fail(
      command_failure_json(answer.error(), service != nullptr ? service->known_sites() : no_sites, spec.failure));
}

}  // namespace

void run_command(const CommandSpec& spec, const ShellStates& states, CommandCall call) {
  auto input = read_command_input(spec, states, call.body);
  if (!input) return fail_with_text(call, input.error());
  answer_with(call, spec, *input, states);
}

CommandDispatcher::CommandDispatcher(std::shared_ptr<const ShellStates> states,
                                     std::shared_ptr<restaurant::BackgroundTasks> tasks)
    : states_(std::move(states)), tasks_(std::move(tasks)) {}

bool CommandDispatcher::dispatch_command(CommandCall& call) const {
  const CommandSpec* spec = find_command(call.name);
  if (spec == nullptr) return false;
  if (std::holds_alternative<OversizedBody>(call.body)) {
    fail_with_text(call, fmt::format("The request to {} is too large: a command takes at most {} MiB", spec->name,
                                     kMaxCommandBodyBytes >> 20));
    return true;
  }
  if (spec->state == StateKey::mode) {
    // shell_info: answered on the delivering thread, without a task, from a
    // copy of its small call: the caller's stays whole.
    run_command(*spec, *states_, call);
    return true;
  }
  const auto reply = call.reply;
  const bool started = tasks_->start(
      [states = states_, spec, call = std::move(call)]() mutable { run_command(*spec, *states, std::move(call)); });
  if (!started)
    reply->fail(
        pos::write_json(pos::JsonValue(fmt::format("Command {} was not started: the till is closing", spec->name))));
  return true;
}

std::string command_not_found(std::string_view name) { return fmt::format("Command {} not found", name); }

}  // namespace tovira
