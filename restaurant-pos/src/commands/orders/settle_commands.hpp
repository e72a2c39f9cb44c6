#pragma once

// The command that settles one part of a bill, and its answer.

#include "restaurant-core/src/bills/settle_payments.hpp"
#include "restaurant-pos/src/commands/handlers.hpp"

namespace tovira::commands {

// The settlement's answer, the order in its stored record form; a record
// that cannot be written is internal "serialization error: {}".
Answer settle_answer(const restaurant::SettleResult& result);

}  // namespace tovira::commands
