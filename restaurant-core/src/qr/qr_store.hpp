#pragma once

// The QR requests this deciding device keeps in `rest_qr`: a request stored
// as the back office last sent it, read back one by one or all together.
// Every function works on the caller's connection inside its database job and
// opens no transaction of its own: the feed's batch and the pull page bring
// theirs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/engine/pulled_orders.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/qr/qr_views.hpp"

namespace restaurant {

// The columns both reads take, in this order.
inline constexpr std::string_view kQrStoredColumns = "record_json, status, local_status, decision_json, first_seen";

// True when the row was inserted or changed. Validation "bad qr_request
// record: {}" for a value that does not read; false, writing nothing, for a
// blank name and for a copy with the stored status and stamp. This device's
// decision survives a new copy only while the back office says "pending".
Result<bool> store_qr_record(pos::Connection& db, const pos::JsonValue& value, pos::Instant now);

// not_found "QR request {} is not on this device".
Result<QrStoredRequest> read_stored_qr_request(pos::Connection& db, std::string_view name);

// Purges requests decided by the back office and idle for a day, then the
// view of every one left, by first sight and name.
Result<std::vector<QrRequestView>> list_stored_qr_requests(pos::Connection& db, std::int64_t expire_minutes,
                                                           pos::Instant now);

// Pulled "qr_request" records stored by the same rule as the feed's.
class QrRecordStore final : public QrRequestUpsert {
 public:
  Result<bool> upsert_pulled_qr_request(pos::Connection& db, const pos::JsonValue& record,
                                        pos::Instant now) const override {
    return store_qr_record(db, record, now);
  }
};

}  // namespace restaurant
