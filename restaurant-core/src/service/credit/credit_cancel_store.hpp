#pragma once

// The kept answers of House Account bill cancels (`rest_credit_cancel`) and
// what a reprint finds of a cancel. On the caller's connection inside its
// job; each statement is its own unit.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/db/sqlite.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/credit/credit_cancel_view.hpp"

namespace restaurant {

// Inserts the row once; an existing row of the reference stays unchanged.
Result<void> keep_cancel(pos::Connection& connection, std::string_view client_ref, std::string_view bill_key,
                         const KeptCancel& kept, std::string_view created_at);

// The view kept under the reference (never with "print") and the bill key
// it was kept for; none without a row.
struct KeptAnswer {
  std::string bill_key;
  CancelView view;
};
Result<std::optional<KeptAnswer>> find_kept_cancel(pos::Connection& connection, std::string_view client_ref);

// A stored view_json read back; "serialization error: {}" when it does not read.
Result<KeptCancel> read_kept_cancel_text(std::string_view text);

struct CancelBillRow {
  std::string local_id;
  std::optional<std::string> erp_name;
  std::string offline_number;
};

// What a reprint has of a bill's cancel: the bill, the newest cancel kept
// under any of its keys, else the newest return against it.
struct CancelLookup {
  std::optional<CancelBillRow> bill{};
  std::optional<KeptCancel> kept{};
  std::optional<std::string> return_local_id{};  // looked for only without a kept cancel
};
Result<CancelLookup> find_cancel_view(pos::Connection& connection, std::string_view key);

// The approver the newest outbox event of a document names
// ("/approval/approved_by" as a text); none otherwise.
Result<std::optional<std::string>> outbox_approver(pos::Connection& connection, std::string_view local_id);

}  // namespace restaurant
