/*
 * Builds payment rows by joining each payment with its profile method, terminal payment and
 * entered reference through the mode of payment, and converts approval actions between enumeration
 * and text. The conversions share kApprovalActionNames, where an action's numeric value is its
 * index, so the enumeration and the table must change together.
 */
#include "pos-core/src/records/sale_helpers.hpp"

#include <algorithm>
#include <utility>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/records/payload_enum.hpp"

namespace pos {

// The two maps are taken by value because the function uses them up: an entry is extracted when a
// payment claims it, so payment order decides who gets it. Rows come out in the order of the
// payments, one for each.
std::vector<SalePaymentRow> sale_payment_rows(std::span<const SalePayment> payments,
                                              std::span<const ProfilePaymentMethod> methods,
                                              std::map<std::string, TerminalPayment> terminal_payments,
                                              std::map<std::string, std::string> entered_references) {
  std::vector<SalePaymentRow> rows;
  rows.reserve(payments.size());
  for (const auto& payment : payments) {
    SalePaymentRow row;
    row.idx = payment.idx;
    row.mode_of_payment = payment.mode_of_payment;
    row.amount_minor = payment.amount_minor;
    row.tendered_minor = payment.tendered_minor;
    const auto method = std::find_if(methods.begin(), methods.end(), [&](const ProfilePaymentMethod& m) {
      return m.mode_of_payment == payment.mode_of_payment;
    });
    // A mode missing from the profile is no error; the row is kept with an empty payment_type. If
    // the profile lists a mode twice, the first entry counts.
    if (method != methods.end()) row.payment_type = method->type;
    // A terminal payment id is unique among payment rows: it serves one payment.
    if (auto terminal = terminal_payments.extract(payment.mode_of_payment)) {
      row.terminal_payment_id = std::move(terminal.mapped().id);
      row.card_last4 = std::move(terminal.mapped().card_last4);
      row.reference = std::move(terminal.mapped().reference);
    }
    // The terminal's own reference wins. An entered one is extracted only when the row still has
    // none, so it stays available to a later payment: with two "Card" payments, a terminal payment
    // that has a reference and one entered reference, the first row gets the terminal's and the
    // second the entered one.
    if (!row.reference) {
      auto entered = entered_references.extract(payment.mode_of_payment);
      if (entered) row.reference = std::move(entered.mapped());
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Repeats are kept: someone who approved both the credit sale and its excess over the limit is
// listed twice.
std::vector<std::string> credit_approvers(std::span<const UsedApproval> approvals) {
  std::vector<std::string> approvers;
  for (const auto& approval : approvals) {
    if (approval.action == ApprovalAction::credit_sale || approval.action == ApprovalAction::credit_over_limit) {
      approvers.push_back(approval.approver);
    }
  }
  return approvers;
}

// The action must be one of the enumerators, as the index is not checked. For example, return_ has
// the value 4 and gives "return", without the underscore.
std::string_view approval_action_name(ApprovalAction action) {
  return kApprovalActionNames[static_cast<std::size_t>(action)];
}

// The position of the match becomes the action: " no_sale " is trimmed, found at index 6 and
// returned as ApprovalAction::no_sale.
std::optional<ApprovalAction> approval_action_from_name(std::string_view name) {
  const auto found = std::ranges::find(kApprovalActionNames, trim(name));
  if (found == kApprovalActionNames.end()) return std::nullopt;
  return static_cast<ApprovalAction>(found - kApprovalActionNames.begin());
}

// Only a string that trimming shortens is rebuilt. Other values, the object form among them, go to
// read_payload_enum unchanged, so a key inside an object is not trimmed here.
JsonResult<ApprovalAction> read_approval_action(const JsonValue& value) {
  // Names are read trimmed, then exactly.
  if (value.is_string() && trim(value.as_string()).size() != value.as_string().size()) {
    return read_payload_enum<ApprovalAction>(JsonValue(std::string(trim(value.as_string()))), kApprovalActionNames);
  }
  return read_payload_enum<ApprovalAction>(value, kApprovalActionNames);
}

}  // namespace pos
