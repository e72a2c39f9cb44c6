/*
 * Answers one invoice lookup in three steps, each returning early on failure: the id's form is
 * checked before any query runs, the branch's copy is read, and that copy is rendered with its
 * device's short code.
 */
#include "pos-core/src/hub/services/invoice_lookup.hpp"

#include <optional>
#include <string>

#include "pos-core/src/base/identifiers.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/records/sales/hub_document_answers.hpp"
#include "pos-core/src/service/branch_invoice_view.hpp"

namespace pos {

Result<JsonValue> hub_get_invoice(Connection& connection, const JsonValue& params) {
  const JsonValue& id = params.member_or_null("local_id");
  if (!id.is_string()) return std::unexpected(CoreError::validation("invoice id is required"));
  // Not trimmed: the terminal sends the id it already cleaned.
  TRY(check_identifier(id.as_string(), "invoice id"));
  TRY_ASSIGN(const std::optional<BranchInvoiceView> kept, branch_invoice_for_hub(connection, id.as_string()));
  // A failed query has already returned; this is the one that succeeded without finding a row.
  if (!kept) return std::unexpected(CoreError::not_found("Invoice not found"));
  return hub_invoice_answer_json(kept->view, kept->device_short);
}

}  // namespace pos
