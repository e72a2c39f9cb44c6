#pragma once

// The restaurant's pulled entities: orders the back office sends down
// ("restaurant_order") and QR customer requests ("qr_request"). Both apply a
// page inside the sync's page transaction and open none of their own; what
// they changed is reported through the restaurant's shared state. Also the
// rules by which this till's copy of an order meets another device's copy.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/repo/sync/pull_entity.hpp"
#include "restaurant-core/src/engine/shared_state.hpp"
#include "restaurant-core/src/engine/state/order_record.hpp"
#include "restaurant-core/src/engine/state/order_state.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

inline constexpr std::string_view kPulledOrderEntity = "restaurant_order";
inline constexpr std::string_view kPulledQrRequestEntity = "qr_request";

// The order's outbox events not sent yet (pending, leased or retry).
Result<std::int64_t> count_pending_order_events(pos::Connection& db, std::string_view order_local_id);

// This till's copy of an order (`stored`, none when it has none) wins over
// another device's record of it while this till has events of the order not
// sent yet, or has invoiced more of it than the record says with an invoice
// still on its way to the back office.
Result<bool> own_copy_wins(pos::Connection& db, const OrderRecord& other, const std::optional<StoredOrder>& stored);

enum class CancelledLines { compared, set_aside };

// Whether the state built from another device's record agrees with this
// till's copy. The invoices that settled the order never count, as a record
// does not carry them; cancelled lines count unless set aside.
bool order_matches_hub_copy(OrderState other, OrderState stored, CancelledLines cancelled);

// Applies pulled orders without overwriting what this till has not sent yet,
// nor a stored row with a newer back-office time: a record whose "modified",
// or a tombstone whose page's "server_time", is older than the row's
// `server_modified` leaves it as it is. On a paired till nothing is written: the ids are noted once each in
// `sent_to_terminal`. Otherwise the ids written or deleted are appended to
// `changed_orders`. A tombstone names an order by local id or back-office
// name.
pos::Result<void> apply_pulled_orders(pos::Connection& db, const pos::PullPage& page,
                                      const pos::PullApplyContext& context, RestaurantSharedState& shared);

// How a pulled QR request is stored; answers whether anything changed.
class QrRequestUpsert {
 public:
  virtual ~QrRequestUpsert() = default;
  virtual Result<bool> upsert_pulled_qr_request(pos::Connection& db, const pos::JsonValue& record,
                                                pos::Instant now) const = 0;
};

// Stores pulled QR requests and deletes the named ones, raising `qr_changed`
// when anything changed; a paired till leaves them to its hub.
pos::Result<void> apply_pulled_qr_requests(pos::Connection& db, const pos::PullPage& page,
                                           const pos::PullApplyContext& context, const QrRequestUpsert& store,
                                           RestaurantSharedState& shared);

// "restaurant_order": required.
class PulledOrdersHandler final : public pos::PullEntityHandler {
 public:
  explicit PulledOrdersHandler(std::shared_ptr<RestaurantSharedState> shared) : shared_(std::move(shared)) {}

  std::string_view entity() const override { return kPulledOrderEntity; }
  bool optional() const override { return false; }
  pos::Result<void> apply_page(pos::Connection& db, const pos::PullPage& page,
                               const pos::PullApplyContext& context) const override {
    return apply_pulled_orders(db, page, context, *shared_);
  }

 private:
  std::shared_ptr<RestaurantSharedState> shared_;
};

// "qr_request": optional, as older back offices do not offer it.
class PulledQrRequestsHandler final : public pos::PullEntityHandler {
 public:
  PulledQrRequestsHandler(std::shared_ptr<RestaurantSharedState> shared, std::shared_ptr<const QrRequestUpsert> store)
      : shared_(std::move(shared)), store_(std::move(store)) {}

  std::string_view entity() const override { return kPulledQrRequestEntity; }
  bool optional() const override { return true; }
  pos::Result<void> apply_page(pos::Connection& db, const pos::PullPage& page,
                               const pos::PullApplyContext& context) const override {
    return apply_pulled_qr_requests(db, page, context, *store_, *shared_);
  }

 private:
  std::shared_ptr<RestaurantSharedState> shared_;
  std::shared_ptr<const QrRequestUpsert> store_;
};

}  // namespace restaurant
