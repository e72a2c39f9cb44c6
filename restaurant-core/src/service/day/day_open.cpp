/*
 * Opens the till's day in three stages: checks that read only, the core's opening of the shift,
 * and a recording step whose failure does not undo the shift. OpeningFacts gathers what was found
 * about the last close and feeds the decision, the refusal's wording and the records alike. An
 * ApprovedOpening travels beside it and stays empty when no manager had to agree. The order
 * matters, as a refusal has to come before the shift is opened.
 */
#include "restaurant-core/src/service/day/day_open.hpp"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "pos-core/src/repo/sales/audit.hpp"
#include "pos-core/src/service/shifts.hpp"
#include "restaurant-core/src/day/business_day.hpp"
#include "restaurant-core/src/day/day_open_event.hpp"
#include "restaurant-core/src/gateway/outlet_env_load.hpp"
#include "restaurant-core/src/service/admin/settings_access.hpp"
#include "restaurant-core/src/service/day/day_lookups.hpp"

namespace restaurant {

namespace {

// Built only after the reason was accepted and the manager's PIN approved, so holding one is the
// proof of approval that the recording step relies on.
struct ApprovedOpening {
  std::string approved_by;
  std::string reason;  // normalised
};

// What decides whether an opening needs a manager.
struct OpeningFacts {
  // None when no closed shift was found among the recent ones, or when its count has no row for
  // the cash mode.
  std::optional<std::string> last_counted_cash;
  bool reopen = false;
};

// The order of the tests is the rule: a reopening needs a manager even with a zero float, while a
// zero float on a first opening of the day needs none, whatever was counted. With 1500 counted
// last, a float of 1500 passes and 2000 needs approval; with no count known, any float but zero
// does. The two are compared as amounts, not as text.
Result<bool> approval_needed(const OpeningFacts& facts, const pos::Decimal& opening_float) {
  if (facts.reopen) return true;
  if (opening_float.is_zero()) return false;
  if (!facts.last_counted_cash) return true;
  TRY_ASSIGN(const pos::Decimal counted, amount_from_text(*facts.last_counted_cash, "Last counted cash"));
  return counted != opening_float;
}

// The refusal of an opening that needs a manager and has none.
RestaurantError approval_refusal(const OpeningFacts& facts, const DayHeader& day, std::string_view opening_float) {
  // The cases follow approval_needed, so the message names the rule that applied. The last one is
  // reached only with a count present, which makes its dereference valid.
  if (facts.reopen) {
    return {ErrorCode::permission,
            fmt::format("Day already opened and closed for {} on {}: opening it again needs a manager's PIN and a "
                        "reason",
                        day.device_label, display_date(day.business_date, '-'))};
  }
  if (!facts.last_counted_cash) {
    return {ErrorCode::permission, "Opening this till's first day needs a manager's PIN and a reason"};
  }
  return {ErrorCode::permission,
          fmt::format("Opening the day with {} instead of the {} counted at the last close needs a manager's PIN and "
                      "a reason",
                      opening_float, *facts.last_counted_cash)};
}

Result<ApprovedOpening> approve_opening(const RestaurantService& service,
                                        const std::optional<DayOpenApproval>& approval, const OpeningFacts& facts,
                                        const DayHeader& day, std::string_view opening_float) {
  if (!approval) return std::unexpected(approval_refusal(facts, day, opening_float));
  // The reason is checked before the PIN, so an unacceptable reason ends the attempt without
  // asking for the manager's approval.
  TRY_ASSIGN(std::string reason, normalize_opening_cash_reason(approval->reason));
  TRY_ASSIGN(ManagerEntry manager, service.manager_approval(approval->approver, approval->pin, kApproveOpeningCash));
  return ApprovedOpening{.approved_by = std::move(manager.user), .reason = std::move(reason)};
}

// In one transaction: the approval's audit row and, where the outlet sends
// day opens, the Day Open event. The events queued.
Result<std::int64_t> record_day_open(const RestaurantService& service, const pos::ShiftSummaryView& shift,
                                     const std::string& business_date, const OpeningFacts& facts,
                                     const std::optional<ApprovedOpening>& approved) {
  // Taken once, so that the audit row and the event carry the same time.
  const pos::Instant now = service.clock().now();
  return in_day_transaction(service, [&](pos::Connection& db) -> Result<std::int64_t> {
    // An opening that needed no manager leaves no audit row, though it may still queue an event
    // below.
    if (approved) {
      pos::JsonValue detail = pos::JsonValue::object();
      detail.set("approved_by", approved->approved_by);
      detail.set("business_date", business_date);
      detail.set("last_counted_cash", pos::json_or_null(facts.last_counted_cash));
      detail.set("opened_by", shift.cashier);
      detail.set("opening_float", shift.opening_float);
      detail.set("reason", approved->reason);
      detail.set("reopen", facts.reopen);
      detail.set("shift_number", shift.shift_number);
      TRY(from_core(pos::insert_audit_event(db, "day_open_approved", "Tovira POS Shift", shift.local_id, detail,
                                            approved->approved_by, now)));
    }
    TRY_ASSIGN(const auto profile, from_core(pos::Bootstrap::load_cached(db)));
    // Returning an error here rolls the whole transaction back, the audit row written above
    // included.
    if (!profile) return std::unexpected(RestaurantError(ErrorCode::not_configured, kNoOutletMessage));
    const pos::JsonValue settings = restaurant_settings(*profile);
    const pos::JsonValue* sync = settings.is_object() ? settings.find("day_open_sync") : nullptr;
    pos::EventQueue queue{.connection = db, .registry = service.app().registry(), .queued = 0, .now = now};
    // Only a JSON true turns sending on; a missing key, a number or a text such as "true" leaves
    // it off, and the function then answers 0.
    if (sync != nullptr && sync->is_bool() && sync->as_bool()) {
      TRY(queue_day_open_event(
          queue, shift, *profile,
          DayOpenDetails{.business_date = business_date,
                         .approved_by = approved ? std::optional(approved->approved_by) : std::nullopt,
                         .reason = approved ? std::optional(approved->reason) : std::nullopt,
                         .last_counted_cash = facts.last_counted_cash,
                         .recovered = false}));
    }
    return queue.queued;
  });
}

}  // namespace

Result<pos::ShiftSummaryView> open_day(const RestaurantService& service, std::string_view opening_float,
                                       const std::optional<DayOpenApproval>& approval) {
  const std::string_view trimmed = pos::trim(opening_float);
  // A blank entry means no cash: "  " becomes "0", which needs a manager only when the day is
  // being reopened.
  const std::string float_text = trimmed.empty() ? std::string(1, '0') : std::string(trimmed);
  TRY_ASSIGN(const pos::Decimal amount, amount_from_text(float_text, "Opening cash"));
  // The zero test lets through a zero that carries a minus sign.
  if (amount.is_negative() && !amount.is_zero()) {
    return std::unexpected(RestaurantError(ErrorCode::validation, "Opening cash cannot be negative"));
  }

  // Held until the function returns, so the check for an open shift and the opening itself form
  // one step towards others that take this lock.
  const SettlePermit day_lock = service.write_lock().acquire();
  TRY_ASSIGN(const std::optional<pos::ShiftSummaryView> open, open_shift_summary(service));
  TRY_ASSIGN(const DayHeader day, day_open_requirement(service, open));
  // The day was read for the open shift, so given_date is that shift's own date. The two messages
  // tell an earlier day left open from today's day already open.
  if (open) {
    if (day.behind()) {
      return std::unexpected(
          RestaurantError(ErrorCode::validation, day_still_open_message(day.device_label, *day.given_date)));
    }
    return std::unexpected(
        RestaurantError(ErrorCode::validation, day_already_open_message(day.device_label, day.business_date)));
  }

  TRY_ASSIGN(const std::optional<pos::ShiftSummaryView> last_closed, last_closed_shift(service));
  OpeningFacts facts{.last_counted_cash = last_counted_cash(last_closed, day.cash_mode), .reopen = false};
  std::optional<ApprovedOpening> approved;
  // Where the outlet does not require a day open, the settings access check takes the place of the
  // approval rules: a passed approval is ignored and reopen stays false.
  if (!day.day_open_required) {
    TRY(settings_actor(service));
  } else {
    TRY(service.acting_user());
    // Has to be known before approval_needed runs, as a reopening overrides the comparison of the
    // cash.
    TRY_ASSIGN(facts.reopen, closed_today(service, day.business_date, last_closed));
    TRY_ASSIGN(const bool needed, approval_needed(facts, amount));
    if (needed) {
      TRY_ASSIGN(approved, approve_opening(service, approval, facts, day, float_text));
    }
  }

  // The checked text is passed on, not the parsed amount, so a blank entry arrives as "0".
  TRY_ASSIGN(pos::ShiftSummaryView shift, from_core(pos::open_shift(service.app(), float_text)));
  // The shift is committed: what follows only records around it.
  const auto recorded = record_day_open(service, shift, day.business_date, facts, approved);
  // The shift is returned even so: a caller given an error would try again and be refused because
  // the day is already open.
  if (!recorded) {
    pos::log_warn(fmt::format("day open not recorded: {}", recorded.error().message), {{"shift", shift.shift_number}});
  } else if (*recorded > 0) {
    service.app().refresh_outbox_counts();
  }
  return shift;
}

}  // namespace restaurant
