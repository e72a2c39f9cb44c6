#pragma once

// The cancel of a House Account bill as its service answers and keeps it:
// what went back to the account, what was refunded, and what its slip
// prints besides.

#include <optional>
#include <string>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/records/credit/credit_bill.hpp"
#include "restaurant-core/src/records/printing/print_outcome.hpp"

namespace restaurant {

struct CancelView {
  std::string return_local_id{};
  std::string credited_to_account{};
  std::string refunded{};
  std::optional<std::string> refund_mode{};
  bool offline = false;
  std::string approver{};
  std::string reason{};
  std::optional<std::string> new_outstanding{};
  std::optional<std::string> as_of{};
  std::optional<PrintOutcome> print{};  // the cancellation slip, only in the answer that made the cancel

  bool operator==(const CancelView&) const = default;
};

// What the slip prints besides the view.
struct SlipInfo {
  CreditBill bill{};  // the cancelled bill, its total the cancelled amount
  std::string customer{};
  std::string date{};  // "%Y-%m-%d %H:%M" in the outlet's zone

  bool operator==(const SlipInfo&) const = default;
};

// The row a cancel keeps: the view without "print", and the slip.
struct KeptCancel {
  CancelView view{};
  std::optional<SlipInfo> slip{};

  bool operator==(const KeptCancel&) const = default;
};

// "returnLocalId" ... "reason" always; "newOutstanding", "asOf" and "print"
// only when the service gave them.
pos::JsonValue cancel_view_json(const CancelView& view);

// The view's members without "print", then "slip" (null, or "bill",
// "customer", "date").
pos::JsonValue kept_cancel_json(const KeptCancel& kept);

// One JSON object: "slip" null, absent or a SlipInfo (object or array of its
// three values); the other members read as a view, its optional ones absent
// or null, unknown ones skipped, a member given twice refused.
pos::JsonResult<KeptCancel> read_kept_cancel(const pos::JsonValue& value);

}  // namespace restaurant
