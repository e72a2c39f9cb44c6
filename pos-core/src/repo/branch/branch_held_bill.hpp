#pragma once

// The branch hub's held bills (`branch_held_bill`), shared by every till of
// the branch. Each function runs in its caller's job and transaction and opens
// none of its own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/records/sales/held_bill.hpp"

namespace pos {

// The bill read from a row (cart empty) with its stored cart text read into
// it, or the database error "held bill {} is unreadable: {}".
Result<HeldBill> parse_held_bill(HeldBill bill, std::string_view cart_json);

// Every held bill with its cart, newest first (the later insert first among
// equal times); the first unreadable cart fails the whole list.
Result<std::vector<HeldBill>> list_branch_held_bills(Connection& connection);

Result<std::int64_t> count_branch_held_bills(Connection& connection);

// Whether some held bill carries the label, without regard to letter case.
Result<bool> branch_held_label_taken(Connection& connection, std::string_view label);

// None when no bill has the id; an unreadable cart is an error.
Result<std::optional<HeldBill>> held_bill_by_local_id(Connection& connection, std::string_view local_id);

// Stores the bill as given, held by that device; the bill's own `tillName` is
// not used. A bill already held under the id fails on the primary key.
Result<void> insert_branch_held_bill(Connection& connection, const HeldBill& bill, std::string_view device_id,
                                     std::optional<std::string_view> device_name);

// The device holding the bill, none when no bill has the id.
Result<std::optional<std::string>> held_bill_holder(Connection& connection, std::string_view local_id);

// The device's last resume or delete (`event_type` its audit event) and the
// bill it answered, kept so that the device's retry answers the same. Each
// device keeps only its last one.
Result<void> record_held_bill_take(Connection& connection, std::string_view device_id, std::string_view event_type,
                                   const HeldBill& bill, Instant now);

// The bill of that device's last take when it was of this id and kind and
// made at `since` or later; none otherwise.
Result<std::optional<HeldBill>> last_held_bill_take(Connection& connection, std::string_view device_id,
                                                    std::string_view local_id, std::string_view event_type,
                                                    Instant since);

}  // namespace pos
