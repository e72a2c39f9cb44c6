// Reservations of bill parts by device role: a till on its own reserves
// nothing, the hub till decides in its own database, a terminal asks the hub
// and keeps a copy of the granted hold, deciding from its copies while the hub
// cannot be reached.

#include "restaurant-core/src/service/settle/bill_reservations.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/base/try.hpp"
#include "restaurant-core/src/bills/bill_quote.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/gateway/item_catalog.hpp"
#include "restaurant-core/src/service/live/hub_calls.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

namespace {

using pos::JsonValue;

constexpr std::string_view kReserveRequest = "bill_reserve";
// Serves both a till giving back its own part and a manager's override; the override is told apart
// by the extra "force", "approver" and "approval" arguments.
constexpr std::string_view kReleaseRequest = "bill_release";
constexpr std::string_view kHubAwayForRelease =
    "The outlet hub is not reachable: its reservations cannot be released now";

// Runs as a database job of its own, so the answer is the bill as it stood when that job ran, not
// a snapshot shared with the caller's other reads.
Result<std::optional<StoredBill>> stored_bill_now(const RestaurantService& service, const std::string& order_local_id) {
  return job_result(service.app().db_task([&](pos::Connection& db) { return load_order_bill(db, order_local_id); }));
}

// An equal split is reserved as one part, whether the request or the bill
// stored for the order splits equally.
bool reserved_as_one_part(const BillRequest& request, const std::optional<StoredBill>& stored) {
  return std::holds_alternative<SplitEqual>(request.split) || (stored && is_equal_split(stored->request));
}

// Settles the part id that holds are stored and compared under. Reserving and releasing both go
// through here, so a release names the same part the reservation did, as long as the split has not
// changed in between.
Result<std::string> reserved_part_id(const RestaurantService& service, const BillRequest& request,
                                     std::string_view part_id) {
  // An equal split in the request already decides the answer, which saves reading the stored bill.
  // Any other split still needs that read, because a bill stored as an equal split makes the part
  // a whole one too.
  if (std::holds_alternative<SplitEqual>(request.split)) return reservation_part_id(true, part_id);
  TRY_ASSIGN(const std::optional<StoredBill> stored, stored_bill_now(service, request.order_local_id));
  return reservation_part_id(reserved_as_one_part(request, stored), part_id);
}

// The starting answer for every role: no expiry and the hub not reported away. A standalone till
// returns it unchanged; the hub and a terminal fill in `until` once a hold is granted.
BillPartReservation unreserved(const BillRequest& request, std::string part_id) {
  return BillPartReservation{.order_local_id = request.order_local_id,
                             .part_id = std::move(part_id),
                             .until = std::nullopt,
                             .hub_unreachable = false};
}

// A missing cashier, an unknown one and a blank name all answer none; only a failed read is an
// error.
Result<std::optional<std::string>> cashier_name_of(const RestaurantService& service,
                                                   const std::optional<std::string>& cashier) {
  if (!cashier) return std::nullopt;
  TRY_ASSIGN(const std::optional<StaffEntry> found, load_staff_entry(service.app(), *cashier));
  // A blank name leaves the holder named by the cashier's user.
  if (!found || pos::is_blank(found->full_name)) return std::nullopt;
  return found->full_name;
}

Result<void> save_hold(const RestaurantService& service, const Hold& hold) {
  return job_result(service.app().db_task([&](pos::Connection& db) { return insert_bill_hold(db, hold); }));
}

// The hub cannot be reached: the terminal decides from its own copies of the
// holds. Another till's hold blocks every part unless this till already holds
// the part or the whole bill.
Result<BillPartReservation> reserve_while_hub_away(const RestaurantService& service, const HoldRequest& request) {
  // Comes before the copies are read, so a bill that may not be handled offline is refused
  // whatever the holds say.
  TRY(service.check_bill_allowed_offline(request.order_local_id));
  const pos::Instant now = service.clock().now();
  TRY_ASSIGN(const std::vector<Hold> holds, job_result(service.app().db_task([&](pos::Connection& db) {
               return list_bill_holds(db, request.order_local_id, now);
             })));
  // This till's claim on the part: a hold on that very part, or one on the whole bill, which
  // covers each part of it.
  const auto own = std::ranges::find_if(holds, [&](const Hold& hold) {
    return hold.device_id == request.device_id && (hold.part_id == request.part_id || is_whole_bill_part(hold.part_id));
  });
  const auto other = std::ranges::find_if(holds, [&](const Hold& hold) { return hold.device_id != request.device_id; });
  // Example: this till holds seat 1 and another till holds seat 2. Asking for seat 1 again passes,
  // because the own hold is found; asking for seat 3 is a conflict, although nobody holds seat 3,
  // since the hub cannot confirm what the other till has taken meanwhile.
  if (own == holds.end() && other != holds.end()) {
    return std::unexpected(RestaurantError::conflict(
        fmt::format("{} (as last seen; the outlet hub is not reachable)", bill_hold_message(*other))));
  }

  Hold hold;
  if (own != holds.end()) {
    // An existing expiry is not extended: only the hub renews a reservation.
    hold = *own;
    // A started payment must not lapse halfway, so its hold loses the expiry altogether.
    if (request.started) hold.expires_at.reset();
  } else {
    // Reached only when the copies show no hold of another till, so this new hold rests on what
    // this terminal last saw. It is written like a granted one, which lets later offline requests
    // find it as their own.
    hold = Hold{.order_local_id = request.order_local_id,
                .part_id = request.part_id,
                .device_id = request.device_id,
                .device_name = request.device_name,
                .cashier = request.cashier,
                .cashier_name = request.cashier_name,
                .created_at = pos::format_utc_millis(now),
                .expires_at = reservation_expiry(!request.started, now)};
  }
  // Saved before answering: if the write fails the cashier gets the error rather than a
  // reservation with no record behind it.
  TRY(save_hold(service, hold));
  // The answer names the part asked for, even where the hold behind it is the one on the whole
  // bill.
  return BillPartReservation{.order_local_id = request.order_local_id,
                             .part_id = request.part_id,
                             .until = hold.expires_at,
                             .hub_unreachable = true};
}

// The two arguments each release carries; an override adds its approval to the same object.
JsonValue release_arguments(std::string_view order_local_id, std::string_view part_id) {
  JsonValue arguments = JsonValue::object();
  arguments.set("local_id", JsonValue(std::string(order_local_id)));
  arguments.set("part_id", JsonValue(std::string(part_id)));
  return arguments;
}

}  // namespace

// The signed-in user and the part id are settled first, so those failures surface on every role,
// the standalone till included. After that the role decides: answer at once, write the hold in
// this database, or ask the hub.
Result<BillPartReservation> RestaurantService::reserve_bill_part(const BillRequest& request, std::string_view part_id,
                                                                 bool started) const {
  // A till on its own reserves nothing.
  TRY_ASSIGN(const std::optional<std::string> cashier, acting_user());
  TRY_ASSIGN(std::string part, reserved_part_id(*this, request, part_id));
  BillPartReservation reservation = unreserved(request, std::move(part));

  const pos::DeviceRole role = device_role();
  if (role == pos::DeviceRole::standalone) return reservation;

  // The hold is recorded under this till's device id, so a till without an outlet profile cannot
  // reserve.
  TRY_ASSIGN(const TillIdentity till, require_outlet_profile());
  TRY_ASSIGN(std::optional<std::string> cashier_name, cashier_name_of(*this, cashier));
  const HoldRequest hold_request{.order_local_id = request.order_local_id,
                                 .part_id = reservation.part_id,
                                 .device_id = till.device_id,
                                 .device_name = till.device_name,
                                 .cashier = cashier,
                                 .cashier_name = std::move(cashier_name),
                                 .started = started};

  if (role == pos::DeviceRole::hub) {
    const pos::Instant now = clock().now();
    // A refusal is an ordinary value of this job, not an error, so a failed read and a bill owned
    // elsewhere stay distinct: the first returns the job's error, the second a conflict with the
    // message. The same `now` serves this check and the hold below, so both judge by one moment.
    TRY_ASSIGN(const std::optional<std::string> refusal, job_result(app().db_task([&](pos::Connection& db) {
                 return check_order_billing_owner(db, request.order_local_id, till.device_id, now, shared());
               })));
    if (refusal) return std::unexpected(RestaurantError(ErrorCode::conflict, *refusal));
    TRY_ASSIGN(
        const Hold hold,
        job_result(app().db_task([&](pos::Connection& db) { return reserve_bill_hold(db, hold_request, now); })));
    // Announced only once the hold is stored, so whoever reacts to it can already read the hold.
    announce_order_change(request.order_local_id);
    reservation.until = hold.expires_at;
    return reservation;
  }

  // Four endings: a busy hub and an unreachable one both lead to the local decision, any other
  // error, such as the hub's refusal, is returned, and a granted hold is copied here.
  auto replied = outlet_hub().call_outlet_hub(kReserveRequest, hold_request_to_value(hold_request));
  // A hub that could not get its database in time held nothing: the bill is
  // reserved here as while the hub is away, rather than the cashier waiting.
  if (!replied && is_outlet_hub_busy(replied.error())) {
    return reserve_while_hub_away(*this, hold_request);
  }
  TRY_ASSIGN(const HubReply reply, std::move(replied));
  if (reply.hub_away) return reserve_while_hub_away(*this, hold_request);
  // The expiry and the copy come from the hub's hold, not from the request, so both tills work
  // with the same times.
  auto granted = read_hold(reply.answer);
  if (!granted) return std::unexpected(serialization_error(granted.error().text()));
  // The hub keeps the reservation even when this copy cannot be saved; it
  // lapses there at its expiry.
  TRY(save_hold(*this, *granted));
  reservation.until = granted->expires_at;
  return reservation;
}

// The part id must be worked out as for reserving, or the release would miss the hold. A
// standalone till has nothing to give back and succeeds.
Result<void> RestaurantService::release_bill_part(const BillRequest& request, std::string_view part_id) const {
  TRY(acting_user());
  TRY_ASSIGN(const std::string part, reserved_part_id(*this, request, part_id));

  const pos::DeviceRole role = device_role();
  if (role == pos::DeviceRole::standalone) return {};

  TRY_ASSIGN(const TillIdentity till, require_outlet_profile());
  if (role == pos::DeviceRole::hub) {
    // Passing this till's device id and no approver limits the release to its own hold.
    return release_bill_hold(request.order_local_id, part, till.device_id, std::nullopt);
  }

  // Only an error stops here, leaving the local copy in place; a reply saying the hub is away
  // passes on to the local release.
  TRY(outlet_hub().call_outlet_hub(kReleaseRequest, release_arguments(request.order_local_id, part)));
  // Answered or away: this till stops treating the part as its own.
  const pos::Instant now = clock().now();
  return job_result(app().db_task([&](pos::Connection& db) {
    return release_own_bill_hold(db, request.order_local_id, part, till.device_id, now);
  }));
}

// Removes a hold whichever till has it, on a manager's approval. The approval is asked for even on
// a standalone till, where there is no hold to remove, so a wrong PIN is refused alike on every
// role.
Result<void> RestaurantService::override_bill_hold(std::string_view order_local_id, std::string_view part_id,
                                                   std::string_view approver, std::string_view pin) const {
  const pos::DeviceRole role = device_role();
  if (role == pos::DeviceRole::standalone) {
    TRY(manager_approval(approver, pin, kApproveVoids));
    return {};
  }
  if (role == pos::DeviceRole::hub) {
    TRY_ASSIGN(const ManagerEntry manager, manager_approval(approver, pin, kApproveVoids));
    // No device id means the hold is not tied to one till; the manager's user goes along as the
    // approver instead.
    return release_bill_hold(order_local_id, part_id, std::nullopt, manager.user);
  }

  TRY(acting_user());
  // The PIN is checked on this terminal before the hub is asked, so a failed check never reaches
  // it. The user this check answers, not the typed approver, is what goes to the hub.
  TRY_ASSIGN(const CheckedManager manager, check_manager_pin(approver, pin, kApproveVoids));
  TRY_ASSIGN(const HubApproval approval, manager_approval_via_hub(manager.user, pin));
  // The token is spent by this release, so it is not kept for another change.
  hub_approvals().take(approval.user, approval.token);
  JsonValue arguments = release_arguments(order_local_id, part_id);
  arguments.set("force", JsonValue(true));
  arguments.set("approver", JsonValue(approval.user));
  arguments.set("approval", JsonValue(approval.token));
  TRY_ASSIGN(const HubReply reply, outlet_hub().call_outlet_hub(kReleaseRequest, arguments));
  // Unlike a till's own release, an override cannot be settled locally: the hold lives at the hub,
  // so an unreachable hub is an error here.
  if (reply.hub_away) return std::unexpected(RestaurantError(ErrorCode::offline, kHubAwayForRelease));
  return {};
}

// The shared last step of a release on the hub: with a device id for a till's own hold, with an
// approver for an override.
Result<void> RestaurantService::release_bill_hold(std::string_view order_local_id, std::string_view part_id,
                                                  std::optional<std::string_view> device_id,
                                                  std::optional<std::string_view> approver) const {
  const BillHoldRelease release{.order_local_id = std::string(order_local_id),
                                .part_id = std::string(part_id),
                                .device_id = device_id ? std::optional<std::string>(*device_id) : std::nullopt,
                                .approver = approver ? std::optional<std::string>(*approver) : std::nullopt,
                                .now = clock().now()};
  // The `restaurant::` prefix is needed: inside this method the plain name would find the member
  // itself and hide the free function that does the database work.
  TRY_ASSIGN(
      const std::optional<Hold> removed,
      job_result(app().db_task([&](pos::Connection& db) { return restaurant::release_bill_hold(db, release); })));
  // Nothing removed is still a success, but without an announcement, so releasing the same part
  // twice tells the other tills only once.
  if (removed) announce_order_change(order_local_id);
  return {};
}

Result<ReservedToSettle> reserve_bill_part_to_settle(const RestaurantService& service, const BillRequest& request,
                                                     std::string_view part_id,
                                                     const std::optional<StoredBill>& checked) {
  // `checked` is handed back without a second read, and the user check is made here because this
  // path skips `reserve_bill_part`, which would have made it.
  if (service.device_role() == pos::DeviceRole::standalone) {
    TRY(service.acting_user());
    return ReservedToSettle{
        .reservation = unreserved(request, reservation_part_id(reserved_as_one_part(request, checked), part_id)),
        .stored = checked};
  }
  // The order matters: reading the bill before reserving could miss a part another till paid in
  // between.
  TRY_ASSIGN(BillPartReservation reservation, service.reserve_bill_part(request, part_id, false));
  TRY_ASSIGN(std::optional<StoredBill> stored, stored_bill_now(service, request.order_local_id));
  return ReservedToSettle{.reservation = std::move(reservation), .stored = std::move(stored)};
}

// Reads this till's own database without asking the hub, so on a terminal the answer is the copies
// it last kept.
Result<std::vector<Hold>> RestaurantService::bill_holds(std::string_view order_local_id) const {
  const pos::Instant now = clock().now();
  return job_result(app().db_task([&](pos::Connection& db) { return list_bill_holds(db, order_local_id, now); }));
}

}  // namespace restaurant
