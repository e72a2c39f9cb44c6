/*
 * Gathers the facts of one settled bill part into the record kept for the settle hook. Most fields
 * are copied from the input; the share references, the earlier equal shares and the extension are
 * derived here. The extension is built last because it reads the shares and the settles_order flag
 * set before it.
 */
#include "restaurant-core/src/bills/pending_settlement.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "pos-core/src/base/try.hpp"
#include "restaurant-core/src/bills/charge_check.hpp"

namespace restaurant {
namespace {

std::vector<ShareRef> share_refs(const BillPart& part) {
  std::vector<ShareRef> shares;
  for (const PartLine& line : part.lines) {
    if (line.share) shares.push_back({line.line_id, line.share->first});
  }
  return shares;
}

// In first-seen order; none past kMaxExtensionLineIds.
std::vector<std::string> distinct_line_ids(const BillPart& part) {
  std::vector<std::string> ids;
  for (const PartLine& line : part.lines) {
    if (std::ranges::find(ids, line.line_id) != ids.end()) continue;
    // Tested after duplicates are skipped and before adding, so exactly 500 distinct ids are kept
    // and the 501st empties the whole list instead of cutting it short.
    if (ids.size() == kMaxExtensionLineIds) return {};
    ids.push_back(line.line_id);
  }
  return ids;
}

}  // namespace

Result<PendingSettlement> pending_settlement(const SettledPart& settled) {
  PendingSettlement pending;
  pending.order_local_id = settled.order.local_id;
  pending.part_id = std::string(settled.part_id);
  if (settled.equal_split && settled.stored && !settled.stored->paid.empty()) {
    for (const auto& [part_id, invoice] : settled.stored->paid) pending.equal_parts.push_back(part_id);
    pending.earlier_amount = pos::Decimal::parse(settled.stored->paid_amount).value_or(pos::Decimal{});
  }
  pending.shares = share_refs(settled.part);
  if (settled.from_own_copy) {
    TRY_ASSIGN(pending.copy_lines, copy_lines_of_order(settled.order.lines));
  }
  pending.service_row = settled.service_row;
  pending.credit = settled.credit;
  pending.request = settled.request;
  pending.amount = settled.amount;
  // The count is taken before this payment and includes this part: 1 means it is the last one
  // open, 2 leaves another to pay.
  pending.settles_order = settled.unpaid_parts_before <= 1;
  pending.extension =
      settlement_extension_base(settled.order.local_id, pending.settles_order, pending.shares, settled.order.table,
                                settled.order.covers, settled.order.waiter, distinct_line_ids(settled.part));
  return pending;
}

}  // namespace restaurant
