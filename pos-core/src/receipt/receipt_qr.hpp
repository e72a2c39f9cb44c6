#pragma once

// The e-invoicing receipt QR: five tag-length-value fields (seller name, VAT
// registration number, time stamp, invoice total, VAT total) in standard
// Base64. The strict form refuses to make a QR that would be wrong; the
// lenient one always makes one.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/receipt/print_company.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/records/sales/invoice_view.hpp"

namespace pos {

// The stored creation time to whole seconds: "2025-03-01T10:05:00.123Z"
// gives "2025-03-01T10:05:00Z"; a text without a point is kept as it is.
std::string qr_fallback_timestamp(std::string_view created_at);

// None unless the company asks for this QR; a validation error when it has
// no VAT number or a field is longer than a QR field holds. The time stamp is
// the posting time in the outlet's zone with its offset, else the fallback.
Result<std::optional<std::string>> zatca_qr(const Bootstrap& bootstrap, const InvoiceView& view);

// The texts as they are stored, each cut to what a field holds, with the
// rounded total and the fallback time stamp given.
std::string simple_receipt_tlv(const PrintCompany& company, const InvoiceView& view,
                               std::string_view fallback_timestamp);

// The view with the strict QR, or none when there is none or it cannot be
// made (logged).
InvoiceView attach_zatca_qr(const Bootstrap& bootstrap, InvoiceView view);

}  // namespace pos
