/*
 * Relays the stock of a recorded document's items again when this device is the hub.
 * push_branch_stock does the work and returns its error, while republish_branch_stock wraps it for
 * callers whose document is already committed and must not fail because of stock.
 */
#include "pos-core/src/service/branch_stock.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/repo/branch/hub_relay_log.hpp"
#include "pos-core/src/repo/device.hpp"

namespace pos {

namespace {

// Every item of the document once, in byte order.
std::vector<std::string> item_codes(const InvoiceView& document) {
  std::vector<std::string> codes;
  codes.reserve(document.lines.size());
  for (const QuotedLine& line : document.lines) codes.push_back(line.item_code);
  std::sort(codes.begin(), codes.end());
  // std::unique removes only neighbouring repeats, so the sort must come first: B, A, B becomes A,
  // B, B and then A, B.
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  return codes;
}

}  // namespace

Result<void> push_branch_stock(Connection& connection, const InvoiceView& document, Instant now) {
  TRY_ASSIGN(const DeviceRole role, load_device_role(connection));
  if (role != DeviceRole::hub) return {};
  const std::vector<std::string> codes = item_codes(document);
  if (codes.empty()) return {};
  return sqlite_guarded([&]() -> Result<void> {
    Transaction transaction(connection, TransactionKind::deferred);
    // An error here returns before the commit, so no item's entries are kept unless all of them
    // succeed.
    TRY(stock_for_item(connection, codes, now));
    transaction.commit();
    return {};
  });
}

void republish_branch_stock(Connection& connection, const InvoiceView& document, Instant now) {
  if (auto pushed = push_branch_stock(connection, document, now); !pushed) {
    log_warn(fmt::format("branch stock not updated: {}", pushed.error().message));
  }
}

}  // namespace pos
