#pragma once

// Opening a shift, and what each mode of payment of a shift is expected to
// hold at its close.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/records/sales/shift_summary_view.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/sales/shift.hpp"

namespace pos {

// (mode of payment, amount) pairs, one per mode, in the order the modes were
// first met.
class PerModeAmounts {
 public:
  // Adds to the mode's pair, or appends one; "amount out of range" when the
  // sum cannot be held.
  Result<void> add(std::string_view mode, const Decimal& amount);
  // The mode's amount; none when the mode has no pair.
  const Decimal* find(std::string_view mode) const;
  const std::vector<std::pair<std::string, Decimal>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, Decimal>> entries_;
};

// One label of the merged tax breakdown: the rate last seen, summed amounts.
struct TaxBreakdownSum {
  std::string rate;
  Decimal taxable;
  Decimal tax;
};

// The tax rows of a shift's invoices with one account head and one rate (by
// value) summed, under the label the first of them carried.
struct ShiftTaxRow {
  std::string label;
  std::string account_head;
  std::string rate;  // trailing zeros dropped
  Decimal taxable;
  Decimal tax;
  bool operator==(const ShiftTaxRow&) const = default;
};

// What happened in a shift, from its invoices (refused ones left out),
// paid-outs and payments received on account.
struct ShiftTotals {
  PerModeAmounts collected;  // the payment rows of the shift's invoices
  std::vector<std::string> invoice_local_ids;
  std::vector<ShiftTaxRow> tax_rows;  // in the order first met
  PerModeAmounts paid_out;            // live paid-outs
  PerModeAmounts received;            // payments received on account
  std::optional<std::string> first_number;
  std::optional<std::string> last_number;
  Decimal sales_total;
  Decimal returns_total;  // as stored: returns are negative
  Decimal tax_total;
  std::map<std::string, TaxBreakdownSum> tax_breakdown;
  Decimal on_account_sales_amount;
  Decimal on_account_returned_amount;
  std::int64_t sales_count = 0;
  std::int64_t returns_count = 0;
  std::int64_t expense_count = 0;  // cancelled paid-outs included
  std::int64_t on_account_sales_count = 0;
  std::int64_t receipts_count = 0;
};

// The payments of the shift's invoices (refused ones left out, returns
// included) summed per mode of payment, in the order the modes were first used.
Result<PerModeAmounts> shift_sales_totals(Connection& connection, std::string_view shift_local_id);

// Reads the shift's documents and sums them; writes nothing.
Result<ShiftTotals> shift_totals(Connection& connection, std::string_view shift_local_id);

// Opens a shift on the till with the opening float as typed, for the
// signed-in user (else the till's ERP user), and gives its summary. The
// summary is built before the shift is committed, so a failure always means
// no shift was opened.
Result<ShiftSummaryView> open_shift(PosApp& app, std::string_view opening_float_text);

// The business day's view of the shifts: the latest `limit` shifts, newest
// first (none for 0).
Result<std::vector<ShiftRow>> day_close_task(PosApp& app, std::uint32_t limit);
// The open shift's summary; none when no shift is open.
Result<std::optional<ShiftSummaryView>> day_close_lookup(PosApp& app);

// Records a new open shift inside the caller's open transaction: the next
// "shift_seq" number, the profile's currency and cash mode, and its
// "shift_opened" audit event ("auto": true for a shift the sale path opened
// by itself). A failure leaves the caller to roll back, so no number is used up.
Result<ShiftRow> insert_shift(Connection& connection, const DeviceProfile& device, const Bootstrap& bootstrap,
                              std::string_view cashier, const Decimal& opening_float, bool auto_opened, Instant now);

// The open shift, or the validation error "Open a shift before selling".
Result<ShiftRow> require_open_shift(Connection& connection);

// The shift's cash mode, or (given a profile) a mode the profile lists with
// the type "Cash".
bool is_cash_type(std::string_view mode, std::string_view shift_cash_mode, const Bootstrap* bootstrap);

// What each mode should hold: the shift's cash mode, the profile's modes,
// then the modes collected and received, each once. Collected amounts count
// for every mode, the opening float for the cash mode, and receipts and
// paid-outs only for cash-type modes.
Result<PerModeAmounts> expected_by_mode(const ShiftRow& shift, const ShiftTotals& totals, const Bootstrap* bootstrap);

// The shift as the interface shows it. Open: expected amounts live, nothing
// counted. Closed: expected and counted as stored at the close, and the
// paid-out, received and House Account figures from the shift document the
// close pushed. The counts and totals follow the invoices as they are now.
Result<ShiftSummaryView> shift_summary(Connection& connection, const ShiftRow& shift, const Bootstrap* bootstrap);
// The same from the shift's totals as `shift_totals` gave them.
Result<ShiftSummaryView> shift_summary(Connection& connection, const ShiftRow& shift, const ShiftTotals& totals,
                                       const Bootstrap* bootstrap);

// The most shifts a list or a report looks back over, newest first.
inline constexpr std::int64_t kMaxListedShifts = 200;

// Summaries of the latest shifts, newest first; `limit` is held to 1..kMaxListedShifts.
Result<std::vector<ShiftSummaryView>> list_shifts(Connection& connection, std::int64_t limit);

}  // namespace pos
