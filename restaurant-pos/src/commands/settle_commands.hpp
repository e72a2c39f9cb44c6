#pragma once

// The answers of the commands that end a bill: the settlement of one part,
// and the cancel of a House Account bill as its service keeps it.

#include <optional>
#include <string>

#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/bills/settle_payments.hpp"
#include "restaurant-core/src/records/print_outcome.hpp"
#include "restaurant-pos/src/commands/handlers.hpp"

namespace tovira::commands {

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
  std::optional<restaurant::PrintOutcome> print;  // the cancellation slip
};

// The settlement's answer, the order in its stored record form; a record
// that cannot be written is internal "serialization error: {}".
Answer settle_answer(const restaurant::SettleResult& result);

// "returnLocalId" ... "reason" always; "newOutstanding", "asOf" and "print"
// only when the service gave them.
pos::JsonValue cancel_view_json(const CancelView& view);

}  // namespace tovira::commands
