#pragma once

// Saving a settled sale through the facade: the till's lock, the branch's
// House Account figures refreshed, the managers' approvals redeemed, the sale
// recorded with the drawer decided in the same job, the approvals it used
// recorded, the sync woken, the branch master's stock relayed to its
// terminals and the cash drawer opened.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/records/staff/approval.hpp"
#include "pos-core/src/service/sale_record.hpp"

namespace pos {

class PosApp;
class Session;

struct SaleToSave {
  SaleInput input{};
  // Approvals a manager granted earlier by PIN; only those still granted count.
  std::vector<Approval> approvals{};
  // The customer's loyalty figures when a redemption is asked.
  std::optional<LoyaltySnapshot> loyalty_snapshot{};
  ShiftRule shift_rule = ShiftRule::own_shift;
  // As SaleRequest::event_dependency.
  std::function<Result<std::optional<std::string>>(Connection&, const std::map<std::string, JsonValue, std::less<>>&)>
      event_dependency{};
  // Runs in the recording's job once the sale is committed, on its
  // connection: what the caller reads after the sale, without a job of its
  // own. Not run when nothing was recorded.
  std::function<void(Connection&)> after_recorded{};
};

struct SavedSale {
  std::string local_id{};
  std::string receipt_number{};  // the offline number
};

// Records the sale as the signed-in cashier (refused while the till is
// locked), with the registry's invoice extenders. A refusal of the lock, the
// approvals or the recording writes nothing and gives the redeemed approvals
// back; an approval still required comes back as the core's permission error.
// What follows a recorded sale only logs.
Result<SavedSale> save_sale(PosApp& app, Session& session, const SaleToSave& sale);

}  // namespace pos
