#pragma once

// The cancel of a House Account bill as its service keeps it: what went back
// to the account, what was refunded and the slip printed for it.

#include <optional>
#include <string>

#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/records/printing/print_outcome.hpp"

namespace restaurant {

struct CancelView {
  std::string return_local_id;
  std::string credited_to_account;
  std::string refunded;
  std::optional<std::string> refund_mode;
  bool offline = false;
  std::string approver;
  std::string reason;
  std::optional<std::string> new_outstanding;
  std::optional<std::string> as_of;
  std::optional<PrintOutcome> print;  // the cancellation slip
};

// "returnLocalId" ... "reason" always; "newOutstanding", "asOf" and "print"
// only when the service gave them.
pos::JsonValue cancel_view_json(const CancelView& view);

}  // namespace restaurant
