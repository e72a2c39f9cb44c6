#pragma once

// An outlet of three cores, each on its own database file: the hub till and
// two paired tills whose hub channel runs the hub's bill-hold steps on the
// hub's database. As the hub's registry would, the channel names the asking
// till by the till the request came from, never by the request's arguments.

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/json/record.hpp"
#include "restaurant-core/src/bills/bill_hold_steps.hpp"
#include "restaurant-core/src/engine/hub_approvals.hpp"
#include "restaurant-core/tests/support/hub_registry.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant::testing {

class OutletHubFixture {
 public:
  static constexpr std::string_view kHubName = "Hub till";
  static constexpr std::string_view kBarName = "Bar till";
  static constexpr std::string_view kPatioName = "Patio till";

  // All three cores start at the same instant. The hub is set up before the tills are paired with
  // it.
  explicit OutletHubFixture(pos::Instant now) : hub(now), bar(now), patio(now) {
    hub.set_up_outlet(kHubName, "hub");
    hub.stand_ins.hub->role = pos::DeviceRole::hub;
    pair_with_hub(bar, kBarName);
    pair_with_hub(patio, kPatioName);
  }

  // The tills' handlers capture this object and its till members by address, so a copy's handlers
  // would still point into the original.
  OutletHubFixture(const OutletHubFixture&) = delete;
  OutletHubFixture& operator=(const OutletHubFixture&) = delete;

  // Moves the three clocks together: the hub dates requests by its own clock, so moving a till's
  // alone would leave the two disagreeing about the time.
  void set_now(pos::Instant now) {
    for (ServiceOnDisk* core : {&hub, &bar, &patio}) core->clock().set(now);
  }

  // An open order that the hub has and no till opened.
  void open_order_on_hub(std::string_view local_id) {
    on(hub, [&](pos::Connection& db) { save_device_order(db, local_id, std::nullopt, "open", hub.clock().now()); });
  }

  // A staff member in every core's staff list.
  void add_staff(std::string_view user, std::string_view full_name, std::string_view roles_json = "[]") {
    for (ServiceOnDisk* core : {&hub, &bar, &patio}) {
      on(*core, [&](pos::Connection& db) {
        db.execute("INSERT INTO cashier (user, full_name, enabled, roles_json, updated_at) VALUES (?1, ?2, 1, ?3, 'x')",
                   user, full_name, roles_json);
      });
    }
  }

  // A manager whose PIN the hub and every till accept.
  void add_manager(const std::string& user, const std::string& pin, const std::string& full_name) {
    add_staff(user, full_name, R"(["Restaurant Manager"])");
    for (ServiceOnDisk* core : {&hub, &bar, &patio}) core->stand_ins.approvals->add(user, pin, full_name);
    managers_[user] = {pin, full_name};
  }

  // The hub's holds of the order, as a till keeps them from the hub's snapshots.
  void show_hub_holds(ServiceOnDisk& till, std::string_view order_local_id) {
    // Takes one copy at the time of the call. Holds that change on the hub later do not show on
    // the till until the test calls this again.
    auto holds = hub.service().bill_holds(order_local_id);
    if (!holds) throw std::runtime_error(holds.error().message);
    on(till, [&](pos::Connection& db) {
      if (auto kept = replace_bill_holds(db, order_local_id, *holds); !kept) {
        throw std::runtime_error(kept.error().message);
      }
    });
  }

  // While set, no till reaches the hub.
  bool hub_away = false;
  // The hub goes away as this request arrives and stays away.
  std::optional<std::string> away_from;

  // Declared before the tills and so destroyed after them, since their handlers call into it.
  ServiceOnDisk hub;
  ServiceOnDisk bar;
  ServiceOnDisk patio;

 private:
  // Runs set-up work that returns nothing as a database task of the core. A failed task throws, so
  // the test stops there instead of going on with half an outlet.
  template <class Work>
  static void on(ServiceOnDisk& core, Work&& work) {
    auto done = core.app().db_task([&](pos::Connection& db) -> pos::Result<void> {
      work(db);
      return {};
    });
    if (!done) throw std::runtime_error(done.error().message);
  }

  // A till a manager confirmed on the hub.
  void pair_with_hub(ServiceOnDisk& till, std::string_view name) {
    till.set_up_outlet(name, "terminal");
    till.stand_ins.hub->role = pos::DeviceRole::terminal;
    // Writes the confirmation straight into the till's own database, so no pairing exchange has to
    // run first.
    on(till, [](pos::Connection& db) {
      db.execute(
          "INSERT INTO rest_meta (key, value) VALUES ('hub_access', "
          "'{\"confirmed\":true,\"confirmedType\":\"restaurant_pos\",\"checkedAt\":null}')");
    });
    // The name is copied into the handler because the view passed in need not outlive this call.
    // The till is held by reference, and its device id is read afresh for each request.
    till.stand_ins.hub->handler = [this, &till, name = std::string(name)](std::string_view request,
                                                                          const pos::JsonValue& arguments) {
      return hub_answer({till.device_id(), name}, request, arguments);
    };
  }

  // Unlike `on`, hands a failure back as a Result, so that the asking till receives it as the
  // hub's answer. T cannot be deduced from the job, so callers name it.
  template <class T>
  static Result<T> hub_job(ServiceOnDisk& core, auto&& job) {
    return job_result(core.app().db_task(job));
  }

  Result<HubReply> hub_answer(const TillIdentity& caller, std::string_view request, const pos::JsonValue& arguments) {
    // With away_from set to "bill_release", a bill_reserve is still answered; the bill_release
    // then finds the hub gone, and so does an approve after it. To bring the hub back for that
    // request too, clear both away_from and hub_away, or its next arrival sets the flag again.
    if (away_from && *away_from == request) hub_away = true;
    // Being away is a reply, not an error, which lets the till tell an unreachable hub from one
    // that refused.
    if (hub_away) return HubReply::away();
    const pos::Instant now = hub.clock().now();
    if (request == "bill_reserve") return reserve(caller, arguments, now);
    if (request == "bill_release") return release(caller, arguments, now);
    if (request == "approve") return approve(caller, arguments, now);
    return std::unexpected(RestaurantError(ErrorCode::validation, fmt::format("unknown request {}", request)));
  }

  Result<HubReply> reserve(const TillIdentity& caller, const pos::JsonValue& arguments, pos::Instant now) {
    auto read = read_hold_request(arguments);
    if (!read) return std::unexpected(RestaurantError(ErrorCode::validation, read.error().message));
    HoldRequest request = std::move(*read);
    // Set after the arguments are read, so that the caller's identity replaces whatever device the
    // request named.
    request.device_id = caller.device_id;
    request.device_name = caller.device_name;
    // Two layers to unwrap: an error means that the check itself failed, while a text inside a
    // successful result is the reason for refusing, returned as a conflict. With neither, the hold
    // is reserved.
    auto refusal = hub_job<std::optional<std::string>>(hub, [&](pos::Connection& db) {
      return check_order_billing_owner(db, request.order_local_id, caller.device_id, now, hub.service().shared());
    });
    if (!refusal) return std::unexpected(refusal.error());
    if (*refusal) return std::unexpected(RestaurantError(ErrorCode::conflict, **refusal));
    auto hold = hub_job<Hold>(hub, [&](pos::Connection& db) { return reserve_bill_hold(db, request, now); });
    if (!hold) return std::unexpected(hold.error());
    return HubReply::answered(hold_to_value(*hold));
  }

  Result<HubReply> release(const TillIdentity& caller, const pos::JsonValue& arguments, pos::Instant now) {
    std::string local_id, part_id;
    std::optional<bool> force;
    std::optional<std::string> approver, approval;
    auto read = pos::read_record(arguments, {.expecting = "struct BillRelease"}, pos::field("local_id", local_id),
                                 pos::field("part_id", part_id), pos::field("force", force),
                                 pos::field("approver", approver), pos::field("approval", approval));
    if (!read) return std::unexpected(RestaurantError(ErrorCode::validation, read.error().message));
    // Starts as an ordinary release, made in the caller's name and without an approver. A forced
    // one swaps the two further down.
    BillHoldRelease release{.order_local_id = local_id,
                            .part_id = part_id,
                            .device_id = caller.device_id,
                            .approver = std::nullopt,
                            .now = now};
    if (force.value_or(false)) {
      if (!approver) {
        return std::unexpected(RestaurantError(ErrorCode::validation, "A manager releases another till's reservation"));
      }
      // The approval is tied to the asking till, the manager and this one part of the bill: order
      // "o1" and part "p2" give "bill_release:o1/p2".
      auto used = hub_job<bool>(hub, [&](pos::Connection& db) {
        return consume_hub_approval(db, approval.value_or(""), caller.device_id, *approver,
                                    fmt::format("bill_release:{}/{}", local_id, part_id), now);
      });
      if (!used) return std::unexpected(used.error());
      if (!*used) {
        return std::unexpected(RestaurantError(ErrorCode::permission,
                                               "The outlet hub did not check this manager's PIN for this till: enter "
                                               "it again"));
      }
      // Clearing the device lifts the tie to the asking till, so this must stay after the approval
      // has been accepted.
      release.device_id.reset();
      release.approver = approver;
    }
    auto removed =
        hub_job<std::optional<Hold>>(hub, [&](pos::Connection& db) { return release_bill_hold(db, release); });
    // Tests whether the task worked, not whether a hold was removed: the till gets the same null
    // answer in both cases.
    if (!removed) return std::unexpected(removed.error());
    return HubReply::answered(pos::JsonValue());
  }

  Result<HubReply> approve(const TillIdentity& caller, const pos::JsonValue& arguments, pos::Instant now) {
    std::string user, pin;
    auto read =
        pos::read_record(arguments, {.expecting = "struct Approve"}, pos::field("user", user), pos::field("pin", pin));
    if (!read) return std::unexpected(RestaurantError(ErrorCode::validation, read.error().message));
    const auto manager = managers_.find(user);
    // An unknown user and a wrong PIN get the same answer.
    if (manager == managers_.end() || manager->second.first != pin) {
      return std::unexpected(RestaurantError(ErrorCode::auth, "Wrong PIN"));
    }
    // The token is issued for the asking till and this user, the same pair that release passes
    // when it consumes the approval.
    auto token = hub_job<std::string>(
        hub, [&](pos::Connection& db) { return issue_hub_approval(db, caller.device_id, user, now); });
    if (!token) return std::unexpected(token.error());
    pos::JsonValue answer = pos::JsonValue::object();
    answer.set("token", pos::JsonValue(*token));
    answer.set("user", pos::JsonValue(user));
    answer.set("fullName", pos::JsonValue(manager->second.second));
    return HubReply::answered(std::move(answer));
  }

  // Filled by add_manager alone, so a person added with add_staff cannot approve on the hub,
  // whatever their roles.
  std::map<std::string, std::pair<std::string, std::string>> managers_;  // user: PIN, full name
};

}  // namespace restaurant::testing
