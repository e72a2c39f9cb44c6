/*
 * Reads an invoice search from JSON and works out how many invoices it may list. The limit is
 * stored as sent and brought into range only by invoice_filter_limit, so code that runs the search
 * should use that function and not the field.
 */
#include "pos-core/src/records/sales/invoice_filter.hpp"

#include <algorithm>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/records/payload_enum.hpp"

namespace pos {

JsonResult<InvoiceFilter> read_invoice_filter(const JsonValue& value) {
  InvoiceFilter out;
  TRY(read_record(
      value, {.expecting = "struct InvoiceFilter"},
      field("scope", out.scope,
            [](const JsonValue& scope) {
              // The scope needs two nested readers: the outer one deals with an absent scope, the
              // inner one matches the name.
              return read_optional(scope, [](const JsonValue& name) {
                return read_payload_enum<InvoiceScope>(name, kInvoiceScopeNames);
              });
            }),
      field("query", out.query),
      field("kind", out.kind,
            [](const JsonValue& kind) { return read_payload_enum<InvoiceKind>(kind, kInvoiceKindNames); }),
      field("syncState", out.sync_state, [](const JsonValue& state) { return read_optional(state, read_sync_state); }),
      field("limit", out.limit)));
  return out;
}

std::uint32_t invoice_filter_limit(const InvoiceFilter& filter) {
  // For example, 0 becomes 1, 20 stays 20 and 9000 becomes 500. The explicit type makes the bounds
  // unsigned like the limit.
  return std::clamp<std::uint32_t>(filter.limit, 1, 500);
}

}  // namespace pos
