#pragma once

// The slip a House Account bill cancel prints on the receipt printer: the
// original bill, who approved the cancel and why, the credit note's totals
// when its document can be had, what went back on the account and what was
// refunded. Printing never fails its caller.

#include <cstdint>
#include <optional>
#include <string>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/escpos/layout.hpp"
#include "pos-core/src/receipt/print_company.hpp"
#include "pos-core/src/receipt/printable_invoice.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/credit/credit_cancel_view.hpp"
#include "restaurant-core/src/records/printing/printer_config.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

struct SlipBillRow {
  std::optional<std::string> erp_name;
  std::string posting_date;

  bool operator==(const SlipBillRow&) const = default;
};

struct CancelSlipLookups {
  std::optional<SlipBillRow> bill{};
  std::optional<PrinterConfig> printer{};
  std::optional<std::string> approver_name{};
};

// The original bill (by local id or ERP name, when a key is given), the
// receipt printer and the approver's full name, in one job.
Result<CancelSlipLookups> cancel_slip_lookups(pos::Connection& connection, std::string_view approver,
                                              const std::optional<std::string>& bill_key);

// The bill key the slip looks the original up by: the kept bill's local id,
// else its ERP name; none without a slip.
std::optional<std::string> slip_bill_key(const KeptCancel& kept);

// The kept cancel with what the lookups found: the approver's full name, and
// the original's ERP name and posting date where the kept bill lacks them.
KeptCancel with_lookups(KeptCancel kept, const CancelSlipLookups& lookups);

// The slip's elements; `document` is the credit note's receipt document when
// it could be had. Bilingual when the company has Arabic texts.
pos::PrintLayout cancel_slip_layout(const KeptCancel& kept, const std::optional<pos::PrintableInvoice>& document,
                                    const pos::PrintCompany& company, std::uint32_t precision);

// Composes and prints the slip with the outlet profile its own House
// Account guard passes; a failure before the printer (the guard's among
// them) is logged ("cancel slip not printed: {}") and answered as not printed.
PrintOutcome print_cancel_slip(const RestaurantService& service, const KeptCancel& kept, bool reprint);

}  // namespace restaurant
