#pragma once

// The command layer between the pages and the services: matches a call's
// name against the command table, answers shell_info at once and runs every
// other command in a task of its own on the shell's runtime.

#include <memory>
#include <string>
#include <string_view>

#include "restaurant-core/src/service/sync/status_listener.hpp"
#include "restaurant-pos/src/commands/command_call.hpp"
#include "restaurant-pos/src/commands/command_table.hpp"
#include "restaurant-pos/src/shell/shell_states.hpp"

namespace tovira {

class CommandDispatcher {
 public:
  // `tasks` is the shell's runtime.
  CommandDispatcher(std::shared_ptr<const ShellStates> states, std::shared_ptr<restaurant::BackgroundTasks> tasks);

  // True when the name is a command's: the call is answered (shell_info) or
  // its task started. False leaves the call untouched.
  bool dispatch_command(CommandCall& call) const;

 private:
  std::shared_ptr<const ShellStates> states_;
  std::shared_ptr<restaurant::BackgroundTasks> tasks_;
};

// The body of a command's task: reads the state and the arguments in the
// row's order, runs the handler and answers the call. The call is the task's:
// a handler may take a JSON argument out of its body.
void run_command(const CommandSpec& spec, const ShellStates& states, CommandCall call);

// The failure text of a call whose name no command has.
std::string command_not_found(std::string_view name);

}  // namespace tovira
