#pragma once

// The settlement progress of an order's bill (`rest_bill`): the writer, the recording of one equal share, and the
// reading of the earlier shares back for the last one. `save_order_bill` is one statement inside the caller's job;
// `record_equal_share` is a whole job of its own.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/database.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/bills/settle_payments.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

// One `rest_bill` row: the request in force, part id -> invoice local id (""
// for an equal share paid without invoice yet), the sum of the shares so far
// as plain decimal text, and the payments taken before the one invoice.
using BillProgress = StoredBill;

// Equal shares put on a House Account: whose, and how much in all.
struct HouseAccountShare {
  std::string customer_local_id;
  pos::Decimal amount;

  bool operator==(const HouseAccountShare&) const = default;
};

// Upserts the order's row with `now` as updated_at. Internal "serialization
// error: {}" or "database error: {}"; the one statement is all it writes.
Result<void> save_order_bill(pos::Connection& db, std::string_view order_local_id, const BillProgress& progress,
                             pos::Instant now);

// One job: marks `part_id` paid without invoice, adds `share_amount` to the
// paid amount, appends this share's payments and then its House Account
// entry. A bill without progress starts one with `request`; stored progress
// keeps its own request. Either the row is written or it is unchanged.
Result<void> record_equal_share(pos::Database& database, std::string_view order_local_id, std::string_view part_id,
                                const pos::JsonValue& request, std::span<const SettlePayment> payments,
                                const std::optional<HouseAccountShare>& house_account, const pos::Decimal& share_amount,
                                pos::Instant now);

// The House Account shares among stored payment entries: the first one's
// customer and the sum of the amounts; none without any. Shares of two
// customers, or an unreadable amount, are refused.
Result<std::optional<HouseAccountShare>> equal_split_house_account(std::span<const pos::JsonValue> entries);

// The payments of the earlier shares, in stored order; House Account entries
// are skipped. An unreadable amount is refused with the amount message.
Result<std::vector<SettlePayment>> earlier_share_payments(std::span<const pos::JsonValue> entries);

// A bill goes on one customer's House Account: this share's customer must be
// the earlier shares' one.
Result<void> check_one_house_account(const std::optional<HouseAccountShare>& earlier,
                                     std::string_view customer_local_id);

// A bill is either paid or completed for its provider, the way its first
// share went: earlier payments by the provider mode must match
// `complete_for_provider`, and earlier House Account shares rule out
// completing for the provider.
Result<void> check_provider_or_paid(std::span<const pos::JsonValue> entries,
                                    const std::optional<std::string>& provider_mode, bool complete_for_provider);

}  // namespace restaurant
