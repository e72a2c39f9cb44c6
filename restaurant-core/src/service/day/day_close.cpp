/*
 * Closes the business day in three stages. Under both locks it reads the open shift and the open
 * orders and makes the checks that can refuse the close: bills paid in equal parts, open orders,
 * and a count that differs without a reason. Then the core closes the shift with the counted rows
 * and the note built from those same readings. After that come the sync, the audit row, the report
 * and, when asked, its print. A new check that may refuse the close belongs before the call to
 * pos::close_shift.
 */
#include "restaurant-core/src/service/day/day_close.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/utf8.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "pos-core/src/service/shift_close.hpp"
#include "restaurant-core/src/day/business_day.hpp"
#include "restaurant-core/src/day/shift_audit.hpp"
#include "restaurant-core/src/records/value_helpers.hpp"
#include "restaurant-core/src/service/admin/settings_access.hpp"
#include "restaurant-core/src/service/day/day_lookups.hpp"
#include "restaurant-core/src/service/day/day_status.hpp"
#include "restaurant-core/src/service/settle/settle_bill.hpp"
#include "restaurant-core/src/service/settle/shift_report.hpp"

namespace restaurant {

namespace {

std::vector<std::string> labels_of(const std::vector<OpenOrderSummary>& orders) {
  std::vector<std::string> labels;
  labels.reserve(orders.size());
  for (const OpenOrderSummary& order : orders) labels.push_back(order.label);
  return labels;
}

// The first `count` characters of the text.
std::string first_characters(std::string_view text, std::size_t count) {
  // A cut by bytes could split a character of several bytes, so the text is decoded and the kept
  // characters are encoded again.
  const std::u32string characters = pos::decode_utf8(text);
  if (characters.size() <= count) return std::string(text);
  std::string out;
  for (std::size_t i = 0; i < count; ++i) pos::append_utf8(characters[i], out);
  return out;
}

// The counts handed to the shift: the service providers' mode is never
// counted by hand; its expected amount stands for it.
std::vector<pos::CountedAmount> counted_rows(const CloseDayInput& input, const pos::ShiftSummaryView& shift,
                                             const std::optional<std::string>& provider_mode) {
  std::vector<pos::CountedAmount> rows;
  for (const pos::ShiftAmount& row : input.counted) {
    // A row the caller sends for this mode is dropped, so it can neither double nor replace the
    // one added below. With 80 expected and 75 sent, the shift gets 80. If the shift expects
    // nothing in this mode, no row is added at all.
    if (provider_mode && pos::trim(row.mode_of_payment) == *provider_mode) continue;
    rows.push_back({row.mode_of_payment, row.amount});
  }
  if (provider_mode) {
    const auto expected = std::ranges::find(shift.expected, *provider_mode, &pos::ShiftAmount::mode_of_payment);
    if (expected != shift.expected.end()) rows.push_back({*provider_mode, expected->amount});
  }
  return rows;
}

// Whether any expected mode was counted differently (by value).
Result<bool> count_differs(const pos::ShiftSummaryView& shift, const std::vector<pos::CountedAmount>& counted) {
  // The loop goes on after the first difference so that the remaining amounts are still read, and
  // one that is no valid amount is refused in any case.
  bool differs = false;
  for (const pos::ShiftAmount& expected : shift.expected) {
    const auto row = std::ranges::find_if(
        counted, [&](const pos::CountedAmount& c) { return pos::trim(c.mode_of_payment) == expected.mode_of_payment; });
    TRY_ASSIGN(const pos::Decimal want, amount_from_text(expected.amount, expected.mode_of_payment));
    // A mode nobody counted stands at zero: that is a difference when 20 was expected, and none
    // when 0 was.
    pos::Decimal got;
    if (row != counted.end()) {
      TRY_ASSIGN(got, amount_from_text(row->amount, expected.mode_of_payment));
    }
    if (got != want) differs = true;
  }
  return differs;
}

// Each carried order's total less what was paid of it; a text that does not
// read counts as zero.
pos::Decimal carried_amount(const std::vector<OpenOrderSummary>& carried) {
  pos::Decimal sum;
  for (const OpenOrderSummary& order : carried) {
    // Orders of 50 with 20 paid and of 30 with nothing paid give 60. An order whose subtraction or
    // addition fails is left out and the sum so far is kept.
    const auto left = parse_decimal_or_zero(order.total).sub(parse_decimal_or_zero(order.paid));
    if (!left) continue;
    if (const auto added = sum.add(*left)) sum = *added;
  }
  return sum;
}

}  // namespace

// With a reason "Short 5" and the labels T1 and T2 the note reads "Short 5. Carried to the next
// day: 2 open orders (T1, T2). Closed with the approval of" and the manager's name. The cut falls
// at the end, so a normalised reason always fits whole, while a long list of labels can push the
// approval out; the audit detail names the manager separately.
std::string close_notes(const std::optional<std::string>& reason, std::span<const std::string> carried_labels,
                        std::string_view manager_full_name) {
  std::vector<std::string> notes;
  if (reason) notes.push_back(*reason);
  if (!carried_labels.empty()) {
    notes.push_back(fmt::format("Carried to the next day: {} open orders ({})", carried_labels.size(),
                                fmt::join(carried_labels, ", ")));
  }
  notes.push_back(fmt::format("Closed with the approval of {}", manager_full_name));
  return first_characters(fmt::format("{}", fmt::join(notes, ". ")), kCloseNotesMax);
}

Result<std::optional<std::string>> normalise_close_reason(const std::optional<std::string>& reason) {
  // Asks for one character more than the limit, so that an overlong reason can be told from one of
  // exactly 300. The length is that of the collapsed text, so extra white space does not count
  // against it.
  pos::CollapsedText cleaned = pos::collapse_white_space(reason.value_or(""), kCloseReasonMax + 1);
  if (cleaned.characters > kCloseReasonMax) {
    return std::unexpected(RestaurantError(ErrorCode::validation,
                                           fmt::format("The reason is longer than {} characters", kCloseReasonMax)));
  }
  if (cleaned.text.empty()) return std::nullopt;
  return std::move(cleaned.text);
}

Result<bool> open_orders_block_close(const RestaurantService& service) {
  return job_result(service.app().db_task([](pos::Connection& db) -> pos::Result<Result<bool>> {
    TRY_ASSIGN(const pos::JsonValue settings, to_core(load_restaurant_settings_or_null(db)));
    // Settings that are no object, a missing rule and a rule that is not text all mean that open
    // orders do not block. Only a failure to load the settings is an error.
    const pos::JsonValue* rule = settings.is_object() ? settings.find("open_orders_at_day_close") : nullptr;
    return rule != nullptr && rule->is_string() && pos::equals_ignoring_ascii_case(rule->as_string(), "block");
  }));
}

Result<DayClosed> close_day(const RestaurantService& service, const CloseDayInput& input) {
  TRY_ASSIGN(const ManagerEntry manager, settings_actor(service));
  TRY_ASSIGN(const std::optional<std::string> closing_user, service.acting_user());

  // The settlement lock is taken before the day lock. Code that needs both must keep this order,
  // or two callers could each wait for the lock the other holds.
  const SettlePermit settling = service.settle_lock().acquire();
  // Held in an optional so that it can be given back before the function ends; an early return
  // releases it as well.
  std::optional<SettlePermit> day_lock(service.write_lock().acquire());

  // Read only once both locks are held, so that a close that waited for them judges the state as
  // it is now.
  TRY_ASSIGN(const std::optional<pos::ShiftSummaryView> open, open_shift_summary(service));
  if (!open) {
    return std::unexpected(
        RestaurantError(ErrorCode::validation, "No bill since the last day close: there is nothing to close"));
  }
  TRY_ASSIGN(const DayCloseOrders orders,
             service.day_close_orders(service.clock().now(), service.device_role() == pos::DeviceRole::hub));
  // Tested ahead of the carry-over choice and apart from it: such a bill stops the close even when
  // open orders may be carried.
  if (!orders.paid_in_equal_parts.empty()) {
    return std::unexpected(RestaurantError::conflict(fmt::format(
        "Finish the bill paid in equal parts first: {}", fmt::join(labels_of(orders.paid_in_equal_parts), ", "))));
  }
  TRY_ASSIGN(const bool blocking, open_orders_block_close(service));
  // A blocking outlet refuses with any order open, even when the caller asked to carry them.
  // Otherwise the caller decides: two open orders without carry_over are refused, with it they
  // pass and are noted as carried.
  if (!orders.open.empty() && (blocking || !input.carry_over)) {
    const std::string_view next =
        blocking ? "Void or tender them to continue" : "Bill them, or carry them to the next day";
    return std::unexpected(RestaurantError::conflict(fmt::format("{} orders are still open: {}. {}", orders.open.size(),
                                                                 fmt::join(labels_of(orders.open), ", "), next)));
  }
  TRY_ASSIGN(const std::optional<std::string> reason, normalise_close_reason(input.reason));
  TRY_ASSIGN(const std::optional<std::string> provider_mode, service_provider_mode_name(service));
  const std::vector<pos::CountedAmount> counted = counted_rows(input, *open, provider_mode);
  // Compares the same rows that are handed to the core below. The service providers' mode holds
  // its expected amount there and so never asks for a reason.
  TRY_ASSIGN(const bool differs, count_differs(*open, counted));
  if (differs && !reason) {
    return std::unexpected(
        RestaurantError(ErrorCode::validation, "The count differs from what was expected: give the reason"));
  }

  // Stays empty when carrying was allowed but nothing was open; the note then has no carried part,
  // while the audit still records carry_over as true.
  const std::vector<OpenOrderSummary> carried = input.carry_over ? orders.open : std::vector<OpenOrderSummary>{};
  const std::string notes = close_notes(reason, labels_of(carried), manager.full_name);
  TRY_ASSIGN(const pos::ShiftSummaryView closed,
             from_core(pos::close_shift(service.app(), counted, notes, closing_user)));
  // The shift is closed for good: nothing below turns the close into a failure.
  service.app().refresh_outbox_counts();
  service.app().wake_sync();
  // The day lock is given back here so that work waiting for it is not held up by the audit, the
  // report and the printer. The settlement lock stays until the function returns.
  day_lock.reset();

  std::vector<std::string> carried_ids;
  for (const OpenOrderSummary& order : carried) carried_ids.push_back(order.local_id);
  pos::JsonValue detail = pos::JsonValue::object();
  // The approving manager and the signed-in user are recorded apart, as they may be two people;
  // closed_by is null when there is no signed-in user.
  detail.set("approved_by", manager.user);
  detail.set("carried", pos::texts_json(carried_ids));
  detail.set("carried_amount", carried_amount(carried).to_string());
  detail.set("carried_orders", static_cast<std::int64_t>(carried.size()));
  detail.set("carry_over", input.carry_over);
  detail.set("closed_by", pos::json_or_null(closing_user));
  detail.set("reason", pos::json_or_null(reason));
  detail.set("shift_number", closed.shift_number);
  if (const auto audited =
          record_day_closed(service.app().database(), closed.local_id, detail, manager.user, service.clock().now());
      !audited) {
    pos::log_warn(fmt::format("day close not audited: {}", audited.error().message), {{"shift", closed.shift_number}});
  }
  const std::string carried_count = std::to_string(carried.size());
  pos::log_info("day closed", {{"shift", closed.shift_number}, {"carried", carried_count}});

  TRY_ASSIGN(SalesReportView report, build_shift_report(service, closed));
  DayClosed answer{.report = std::move(report), .print = std::nullopt};
  if (input.print) {
    // Prints from the answer because the report has been moved into it; the local `report` must
    // not be read any more.
    auto printed = print_shift_report(service, answer.report);
    answer.print = printed ? std::move(*printed) : PrintOutcome::not_printed(std::nullopt, printed.error().message);
  }
  return answer;
}

}  // namespace restaurant
