#pragma once

// The shell's states over a real restaurant service on a temporary database,
// and its command dispatcher with tasks run at once.

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos-core/src/json/parse.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"
#include "restaurant-pos/src/commands/dispatcher.hpp"
#include "restaurant-pos/tests/support/command_calls.hpp"

namespace tovira::testing {

class ShellOnDisk {
 public:
  explicit ShellOnDisk(Mode mode = Mode::station, bool with_service = true,
                       std::shared_ptr<restaurant::RestaurantPullContext> master_pull = nullptr)
      : disk(kShellTime, nullptr, nullptr, std::move(master_pull)),
        states_(std::make_shared<ShellStates>(mode)),
        tasks_(std::make_shared<InlineTasks>()),
        dispatcher_(states_, tasks_) {
    // The service lives in `disk`; the states only borrow it.
    if (with_service) {
      states_->manage_service(
          std::shared_ptr<const restaurant::RestaurantService>(std::shared_ptr<void>(), &disk.service()));
    }
  }

  // The answer of one call; the call must name a command.
  Outcome call(std::string name, CallBody body) {
    auto reply = std::make_shared<RecordingAnswer>();
    CommandCall command{std::move(name), std::move(body), reply};
    if (!dispatcher_.dispatch_command(command)) throw std::logic_error("not a command: " + command.name);
    const std::vector<Outcome> outcomes = reply->outcomes();
    if (outcomes.size() != 1) throw std::logic_error("a call was not answered exactly once");
    return outcomes.front();
  }
  // The same with the body given as JSON text.
  Outcome call_json(std::string name, std::string_view body_json) {
    auto body = pos::parse_json(body_json);
    if (!body) throw std::invalid_argument(body.error().text());
    return call(std::move(name), CallBody(std::move(*body)));
  }

  ShellStates& states() { return *states_; }
  std::shared_ptr<const ShellStates> shared_states() const { return states_; }
  const CommandDispatcher& dispatcher() const { return dispatcher_; }
  const InlineTasks& tasks() const { return *tasks_; }

  static constexpr pos::Instant kShellTime{std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} +
                                           std::chrono::hours(12)};
  restaurant::testing::ServiceOnDisk disk;

 private:
  std::shared_ptr<ShellStates> states_;
  std::shared_ptr<InlineTasks> tasks_;
  CommandDispatcher dispatcher_;
};

}  // namespace tovira::testing
