#include "pos-core/src/hub/services/held_bills.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include <fmt/core.h>

#include "pos-core/src/base/identifiers.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/records/required_text.hpp"
#include "pos-core/src/repo/branch/branch_held_bill.hpp"
#include "pos-core/src/repo/branch/hub_terminal.hpp"
#include "pos-core/src/repo/sales/audit.hpp"

namespace pos {

namespace {

constexpr std::string_view kEntityType = "Held Bill";

// Taken as sent, never trimmed: the id is the bill's key on every till.
constexpr std::string_view kIdLabel = "held bill id";

// How long a device's repeated take is answered from its first answer: long
// enough for a retry after a lost answer, too short to hand back a cart
// that has since been sold.
constexpr auto kTakeRepeatWindow = std::chrono::minutes(2);

// The audit detail of holding and of taking a bill: its label, lines and
// total, and the device that acted.
JsonValue held_bill_detail(const HeldBill& bill, std::string_view device_id) {
  JsonValue detail = JsonValue::object();
  detail.set("label", bill.label);
  detail.set("lines", bill.line_count);
  detail.set("total", bill.total);
  detail.set("device", device_id);
  return detail;
}

// The lowest "Hold {n}" from the count of held bills plus one that no held
// bill carries, in any letter case.
Result<std::string> free_hold_label(Connection& connection, std::int64_t held) {
  for (std::int64_t n = held + 1;; ++n) {
    std::string label = fmt::format("Hold {}", n);
    TRY_ASSIGN(const bool taken, branch_held_label_taken(connection, label));
    if (!taken) return label;
  }
}

// Removes the bill named by `local_id` and audits it as `event_type`.
Result<HeldBill> take_branch_bill(Connection& connection, const JsonValue& params, std::string_view caller_device_id,
                                  Instant now, std::string_view event_type) {
  const JsonValue& id = params.member_or_null("local_id");
  if (!id.is_string()) return std::unexpected(CoreError::validation("held bill id is required"));
  const std::string& local_id = id.as_string();
  TRY(check_identifier(local_id, kIdLabel));
  return sqlite_guarded([&]() -> Result<HeldBill> {
    Transaction transaction(connection, TransactionKind::immediate);
    TRY_ASSIGN(auto bill, held_bill_by_local_id(connection, local_id));
    if (!bill) {
      // The device asking again after a lost answer hears the first answer.
      TRY_ASSIGN(auto taken,
                 last_held_bill_take(connection, caller_device_id, local_id, event_type, now - kTakeRepeatWindow));
      if (taken) return std::move(*taken);
      return std::unexpected(CoreError::not_found("Held bill not found"));
    }
    connection.execute("DELETE FROM branch_held_bill WHERE local_id = ?1", local_id);
    TRY(insert_audit_event(connection, event_type, kEntityType, local_id, held_bill_detail(*bill, caller_device_id),
                           std::nullopt, now));
    TRY(record_held_bill_take(connection, caller_device_id, event_type, *bill, now));
    transaction.commit();
    return std::move(*bill);
  });
}

}  // namespace

Result<HeldBill> hold_branch_bill(Connection& connection, const JsonValue& params, std::string_view caller_device_id,
                                  Instant now) {
  auto read = read_held_bill(params.member_or_null("bill"));
  if (!read) return std::unexpected(CoreError::validation(fmt::format("Invalid held bill: {}", read.error().message)));
  HeldBill bill = std::move(*read);

  if (bill.cart.lines.empty()) return std::unexpected(CoreError::validation("Cart is empty"));
  TRY(check_identifier(bill.local_id, kIdLabel));
  if (cart_input_text(bill.cart).size() > kMaxHeldCartBytes) {
    return std::unexpected(CoreError::validation("Cart is too large to hold"));
  }
  TRY_ASSIGN(const auto label, clean_text(bill.label, 60, "Label"));
  TRY_ASSIGN(const auto customer_name, clean_text(bill.customer_name, 140, "Customer"));
  bill.label = label.value_or("");
  bill.customer_name = customer_name.value_or("");
  const JsonValue& auto_label = params.member_or_null("auto_label");
  const bool name_it = bill.label.empty() || (auto_label.is_bool() && auto_label.as_bool());

  return sqlite_guarded([&]() -> Result<HeldBill> {
    Transaction transaction(connection, TransactionKind::immediate);
    // The holder asking again after a lost answer hears the first answer.
    TRY_ASSIGN(const auto holder, held_bill_holder(connection, bill.local_id));
    if (holder == caller_device_id) {
      TRY_ASSIGN(auto held_before, held_bill_by_local_id(connection, bill.local_id));
      if (held_before) return std::move(*held_before);
    }
    TRY_ASSIGN(const std::int64_t held, count_branch_held_bills(connection));
    if (held >= kMaxHeldBills) {
      return std::unexpected(
          CoreError::validation(fmt::format("Up to {} bills can be held; resume or delete one first", kMaxHeldBills)));
    }
    if (name_it) {
      TRY_ASSIGN(bill.label, free_hold_label(connection, held));
    }
    TRY_ASSIGN(const auto already, held_bill_by_local_id(connection, bill.local_id));
    if (already) return std::unexpected(CoreError::validation("This bill is already held"));

    bill.line_count = static_cast<std::uint32_t>(bill.cart.lines.size());
    bill.held_at = format_utc_millis(now);
    TRY_ASSIGN(bill.till_name, hub_terminal_name(connection, caller_device_id));
    TRY(insert_branch_held_bill(connection, bill, caller_device_id, bill.till_name));
    TRY(insert_audit_event(connection, "bill_held", kEntityType, bill.local_id,
                           held_bill_detail(bill, caller_device_id), std::nullopt, now));
    transaction.commit();
    return std::move(bill);
  });
}

Result<HeldBill> resume_branch_bill(Connection& connection, const JsonValue& params, std::string_view caller_device_id,
                                    Instant now) {
  return take_branch_bill(connection, params, caller_device_id, now, "held_bill_resumed");
}

Result<HeldBill> delete_branch_bill(Connection& connection, const JsonValue& params, std::string_view caller_device_id,
                                    Instant now) {
  return take_branch_bill(connection, params, caller_device_id, now, "held_bill_deleted");
}

Result<InvoiceFilter> invoice_filter_param(const JsonValue& params) {
  auto read = read_invoice_filter(params.member_or_null("filter"));
  if (!read) {
    return std::unexpected(CoreError::validation(fmt::format("Invalid invoice filter: {}", read.error().message)));
  }
  return std::move(*read);
}

}  // namespace pos
