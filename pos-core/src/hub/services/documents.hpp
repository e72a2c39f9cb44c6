#pragma once

// The branch master's answers about documents to its authenticated tills:
// what became of their pushed invoices, the branch's invoices and shifts,
// held bills, House Account figures and open bills, the invoice a return is
// made against, and bill photos passed on. Blocking; each read one job.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/hub/server/channel.hpp"
#include "pos-core/src/hub/server/router.hpp"
#include "pos-core/src/repo/credit/customer.hpp"

namespace pos {

inline constexpr std::size_t kMaxStatusIds = 200;
inline constexpr std::size_t kMaxInvoiceTextLength = 140;

// One document method of an authenticated till whose device right passed.
struct HubDocumentCall {
  PosApp& app;
  std::string_view method;
  const JsonValue& params;
  const HubTerminalCaller& caller;
  Instant now;
};

// The answer, or none when `call.method` is not one of these methods.
std::optional<HubMethodOutcome> answer_document_method(const HubDocumentCall& call);

// What the devices other than `device_id` put on the customer's House
// Account at the branch that the back office may not count yet, cut off
// `since_secs_ago` seconds before `now` when given (negative counts as 0), as
// decimal text at the outlet currency's precision. Runs in the caller's job.
Result<std::string> branch_credit_unsynced(Connection& connection, std::string_view device_id,
                                           const CustomerKey& customer, std::optional<std::int64_t> since_secs_ago,
                                           Instant now);

}  // namespace pos
