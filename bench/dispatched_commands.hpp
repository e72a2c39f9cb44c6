#pragma once

// A service's commands through the shell's command dispatcher onto the
// shell's runtime, as the window hands them over: the road a person waits on,
// the hop to a runtime thread and back included; and the arguments of the
// order road's commands the benchmarks send.

#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/json/parse.hpp"
#include "restaurant-pos/src/commands/dispatcher.hpp"
#include "restaurant-pos/src/shell/runtime.hpp"
#include "restaurant-pos/tests/support/command_calls.hpp"

namespace restaurant::bench {

// order_create's arguments: takeaway order `local_id` of ten lines of one
// each, the items in turn, line n's id "{line_prefix}-l{n}", its rate
// "{2 + n % 4}.50" and `line_extra` (JSON members) on every line.
inline std::string order_create_arguments(std::string_view local_id, std::string_view line_prefix,
                                          const std::array<std::string_view, 5>& items, std::string_view line_extra) {
  std::string lines;
  for (int line = 0; line < 10; ++line) {
    if (line > 0) lines += ',';
    lines += fmt::format(R"({{"line_id":"{}-l{}","item_code":"{}","qty":"1","rate":"{}.50",{}}})", line_prefix, line,
                         items[line % 5], 2 + line % 4, line_extra);
  }
  return fmt::format(R"({{"payload":{{"local_id":"{}","order_type":"takeaway","items":[{}]}}}})", local_id, lines);
}

// settle_bill's arguments: the whole bill of `request`, `total` paid in cash.
inline std::string cash_settle(std::string_view request, std::string_view total) {
  return fmt::format(
      R"({{"input":{{"request":{},"partId":"all","payments":[{{"modeOfPayment":"Cash","amount":"{}"}}]}}}})", request,
      total);
}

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
