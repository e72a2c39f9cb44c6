#pragma once

// The sync problems list: the outbox events that need a person, the bills
// whose charge does not match the outlet hub's copy of their order, and the
// refused cancellations and credit facility changes of the last seven days.
// Reads only; retrying and dismissing are in sync_retry and sync_dismiss.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/app/handlers/outbox_retry.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/bills/charge_gap.hpp"
#include "restaurant-core/src/records/sync/sync_problem_view.hpp"
#include "restaurant-core/src/service/service_seams.hpp"

namespace restaurant {

// What the sync problem commands ask of the shell beyond the service's seams.
class SyncProblemHooks {
 public:
  virtual ~SyncProblemHooks() = default;

  // The hub status view is rebuilt and published again.
  virtual void publish_hub_status() = 0;
  // Under the live link's lock: the orders the restaurant hooks marked for a
  // fresh copy from the outlet hub, leaving the list empty.
  virtual std::vector<std::string> take_hub_refresh_orders() = 0;
};

// The core's seam for retrying and dismissing outbox events: the approver's
// PIN proven by this till's session, the sync loop woken through the
// service's events.
class SessionSyncEventSeam final : public pos::SyncEventSeam {
 public:
  SessionSyncEventSeam(StaffSessionSeam& session, ServiceEvents& events) : session_(session), events_(events) {}

  pos::Result<std::string> verify_approver_pin(pos::PosApp& app, std::string_view approver, std::string_view pin,
                                               std::span<const std::string> approver_roles) override;
  void sync_wakeup() override { events_.wake_sync(); }

 private:
  StaffSessionSeam& session_;
  ServiceEvents& events_;
};

// One `rest_charge_check` row as the problem list and the dismissal read it.
struct ChargeCheckRow {
  std::string invoice_local_id;
  std::string order_local_id;
  std::optional<std::string> receipt_no;
  std::string state;
  std::optional<ChargeGap> gap;  // none when `gap_json` is null or unreadable
  std::string created_at;
  std::optional<std::string> checked_at;

  bool operator==(const ChargeCheckRow&) const = default;
};

// The columns read_charge_check_row reads, in its order.
inline constexpr std::string_view kChargeCheckColumns =
    "invoice_local_id, order_local_id, receipt_no, state, gap_json, created_at, checked_at";

// Throws SqliteError when a column has another type.
ChargeCheckRow read_charge_check_row(const pos::Row& row);

// What the charge problem entry says of the gap; `receipt_no` is the bill's.
std::string charge_problem_message(const ChargeGap& gap, const std::optional<std::string>& receipt_no);

// The interface's answer to a retry: the ids put back into the queue.
struct RetryResult {
  std::vector<std::string> retried;

  bool operator==(const RetryResult&) const = default;
};

pos::JsonValue retry_result_json(const RetryResult& result);

}  // namespace restaurant
