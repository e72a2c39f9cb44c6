#pragma once

// A service's commands through the shell's command dispatcher onto the
// shell's runtime, as the window hands them over: the road a person waits on,
// the hop to a runtime thread and back included.

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "pos-core/src/json/parse.hpp"
#include "restaurant-pos/src/commands/dispatcher.hpp"
#include "restaurant-pos/src/shell/runtime.hpp"
#include "restaurant-pos/tests/support/command_calls.hpp"

namespace restaurant::bench {

class DispatchedCommands {
 public:
  explicit DispatchedCommands(std::shared_ptr<const RestaurantService> service) {
    states_->manage_service(std::move(service));
  }

  // The answer of a call that must succeed.
  std::string call(std::string name, std::string_view body_json) {
    auto body = pos::parse_json(body_json);
    if (!body) throw std::invalid_argument(body.error().text());
    auto reply = std::make_shared<tovira::testing::RecordingAnswer>();
    tovira::CommandCall command{std::move(name), tovira::CallBody(std::move(*body)), reply};
    if (!dispatcher_.dispatch_command(command)) throw std::logic_error("not a command: " + command.name);
    const tovira::testing::Outcome outcome = reply->wait();
    if (outcome.failed) throw std::runtime_error(command.name + ": " + outcome.json);
    return outcome.json;
  }

 private:
  std::shared_ptr<tovira::ShellStates> states_ = std::make_shared<tovira::ShellStates>(tovira::Mode::station);
  std::shared_ptr<tovira::Runtime> runtime_ = std::make_shared<tovira::Runtime>();
  tovira::CommandDispatcher dispatcher_{states_, runtime_};
};

}  // namespace restaurant::bench
