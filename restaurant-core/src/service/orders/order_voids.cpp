/*
 * Carries out a void and records it for the day report. void_order proves the approver, reads the
 * order, sends the void down the order road, then compares the order before and after to find the
 * lines it cancelled. Those lines are summed into a detail object and written as one audit row.
 * The earlier order has to be read before the void is submitted, because the amounts come from it.
 * Once the void has gone through, trouble with the audit row is only logged.
 */
#include "restaurant-core/src/service/orders/order_voids.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/repo/sales/audit.hpp"
#include "restaurant-core/src/gateway/order_document.hpp"
#include "restaurant-core/src/service/order_jobs.hpp"
#include "restaurant-core/src/service/orders/order_road.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

namespace {

// Adds up one text field of the lines, chosen by `text`. A text that does not parse is skipped, so
// "2", "x" and "1.5" give 3.5, and no lines give zero. `what` only words the error.
template <class Text>
Result<pos::Decimal> sum_texts(std::span<const OrderLineRecord> lines, Text text, std::string_view what) {
  pos::Decimal sum;
  for (const OrderLineRecord& line : lines) {
    const auto value = pos::Decimal::parse(text(line));
    if (!value) continue;
    const auto added = sum.add(*value);
    if (!added) {
      return std::unexpected(RestaurantError(ErrorCode::internal, fmt::format("the voided {} do not add up", what)));
    }
    sum = *added;
  }
  return sum;
}

}  // namespace

std::vector<OrderLineRecord> voided_lines(const OrderRecord& before, const OrderRecord& after) {
  std::vector<OrderLineRecord> voided;
  for (const OrderLineRecord& line : after.lines) {
    if (line.status != "cancelled") continue;
    // Lines are matched by id, not by position. A line cancelled by an earlier void was already
    // "cancelled" in `before` and is left out, so voiding twice does not count it twice. A line
    // `before` does not have is left out as well.
    const auto earlier = std::ranges::find(before.lines, line.line_id, &OrderLineRecord::line_id);
    if (earlier != before.lines.end() && earlier->status != "cancelled") voided.push_back(*earlier);
  }
  return voided;
}

Result<pos::Decimal> sum_line_qty(std::span<const OrderLineRecord> lines) {
  return sum_texts(
      lines, [](const OrderLineRecord& line) -> const std::string& { return line.qty; }, "quantities");
}

Result<pos::Decimal> sum_line_amount(std::span<const OrderLineRecord> lines) {
  return sum_texts(
      lines, [](const OrderLineRecord& line) -> const std::string& { return line.amount; }, "amounts");
}

Result<pos::JsonValue> order_voided_detail(const OrderRecord& after, std::span<const OrderLineRecord> lines,
                                           const std::optional<std::string>& approver) {
  TRY_ASSIGN(const pos::Decimal qty, sum_line_qty(lines));
  TRY_ASSIGN(const pos::Decimal amount, sum_line_amount(lines));
  // Set in ascending key order, the order the audit row is written in.
  pos::JsonValue detail = pos::JsonValue::object();
  detail.set("amount", amount.to_string());
  // Null when the void needed no approver, so the key is present in every row.
  detail.set("approved_by", approver ? pos::JsonValue(*approver) : pos::JsonValue());
  detail.set("lines", static_cast<std::int64_t>(lines.size()));
  detail.set("order", after.local_id);
  detail.set("qty", qty.to_normalized_string());
  // Taken from the order's status after the void, not from how many lines were cancelled.
  detail.set("whole_order", after.status == "void");
  return detail;
}

Result<void> record_order_voided(pos::PosApp& app, std::string_view order_local_id,
                                 const std::optional<std::string>& actor, const pos::JsonValue& detail,
                                 pos::Instant at) {
  return from_core(app.db_task([&](pos::Connection& db) {
    return pos::insert_audit_event(db, "order_voided", "Tovira Order", order_local_id, detail,
                                   actor ? std::optional<std::string_view>(*actor) : std::nullopt, at);
  }));
}

Result<OrderRecord> RestaurantService::void_order(const pos::JsonValue& payload, std::string_view approver_pin) const {
  TRY_ASSIGN(const std::optional<std::string> actor, acting_user());
  const std::vector<std::string> approvers = order_event_approvers("void", payload);
  // Only the first approver the void event yields is proven, and the same name is written into the
  // payload below, so the proof and the event speak of one person.
  const std::optional<std::string> approver = approvers.empty() ? std::nullopt : std::optional(approvers.front());
  OrderEventCall call{.operation = "void", .payload = payload, .proof = {}};
  NamedApproverProof named;
  if (approver) {
    call.payload.set("approved_by", *approver);
    TRY_ASSIGN(named, named_approver_proof(*approver, approver_pin, kApproveVoids, actor, kHubMustCheckVoidPin));
    call.proof = named.proof;
  }

  const pos::JsonValue* local_id = payload.is_object() ? payload.find("local_id") : nullptr;
  // A payload without a text "local_id" gives an empty id here; the refusal of such a void is left
  // to the submission.
  const std::string order_id = local_id != nullptr && local_id->is_string() ? local_id->as_string() : "";
  // The order as it was, read once for the void tickets and the day report.
  // Without it the void still goes ahead; only those are missing.
  std::optional<OrderRecord> before;
  if (auto loaded =
          job_result(app_->db_task([&](pos::Connection& db) { return load_order_state_record(db, order_id); }))) {
    before = std::move(*loaded);
  }

  auto changed = submit_void_event(call, actor, before);
  if (!changed) {
    // The void did not happen, so the approval obtained for it is handed back before the error is
    // returned. From here on the void stands and the approval stays used.
    give_back_approval(named);
    return std::unexpected(std::move(changed).error());
  }
  TRY_ASSIGN(OrderRecord order, first_order_of_result(std::move(*changed)));

  if (before) {
    const std::vector<OrderLineRecord> lines = voided_lines(*before, order);
    // A void that cancelled nothing new writes no audit row.
    if (!lines.empty()) {
      const auto recorded = [&]() -> Result<void> {
        TRY_ASSIGN(const pos::JsonValue detail, order_voided_detail(order, lines, approver));
        return record_order_voided(*app_, order.local_id, actor, detail, clock_->now());
      }();
      // The order is already voided at this point. Returning an error would tell the caller that
      // the void failed, so the failure goes to the log and the order is still returned.
      if (!recorded) pos::log_warn(fmt::format("void not recorded for the day report: {}", recorded.error().message));
    }
  }
  return order;
}

}  // namespace restaurant
