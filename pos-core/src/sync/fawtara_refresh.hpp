#pragma once

// The e-invoicing status refresh at the end of a sync pass: a batch of recent
// synced invoices without a final national e-invoicing status is asked of the
// back office and the answers stored. Nothing here stops the pass; every
// failure is logged and the step ends.

#include <string_view>

#include "pos-core/src/erp/client.hpp"
#include "pos-core/src/erp/error.hpp"

namespace pos {

class PosApp;

inline constexpr std::string_view kFawtaraStatusMethod = "fawtara.get_status";

// The server lacks the method called: a not-found answer, or a server-side
// error whose message says it failed to get the method.
bool is_method_missing(const ErpError& error);

// Asks for the statuses of at most 50 invoices due for a check (none once
// the server showed it has no such method) and stores each asked invoice's
// answer and check time.
void refresh_fawtara_statuses(PosApp& app, const ErpClient& client, std::string_view device_id);

}  // namespace pos
