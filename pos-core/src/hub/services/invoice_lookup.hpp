#pragma once

// The branch hub's answer to "hub.get_invoice": one invoice the branch keeps,
// any till's, with the short code of the till that recorded it. A database
// job: it reads on the caller's connection and writes nothing.

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

// The request's `local_id`, taken as sent: "invoice id is required" without
// a text, "Invalid invoice id" for anything but 1 to 64 ASCII letters, digits
// and '-', "Invoice not found" when the branch does not hold it.
Result<JsonValue> hub_get_invoice(Connection& connection, const JsonValue& params);

}  // namespace pos
