/*
 * Turns the back office's answer about invoice statuses into records and writes them onto the
 * stored invoices. Reading and storing are separate steps joined by the local id. The list of
 * asked ids drives the writing, so an asked invoice missing from the answer still gets its check
 * time.
 */
#include "pos-core/src/records/fawtara_status.hpp"

#include <algorithm>

#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/json/lenient.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/records/bounded_list.hpp"
#include "pos-core/src/base/try.hpp"

namespace pos {

namespace {

JsonResult<FawtaraStatusRecord> read_status(const JsonValue& value) {
  FawtaraStatusRecord r;
  TRY(read_record(value, {.expecting = "struct FawtaraStatusRecord"},
                  field("local_id", r.local_id, lenient_text_or_empty), field("name", r.name, lenient_text),
                  field("fawtara_status", r.fawtara_status, lenient_text),
                  field("document_id", r.document_id, lenient_text)));
  return r;
}

}  // namespace

JsonResult<std::vector<FawtaraStatusRecord>> read_fawtara_status_answer(const JsonValue& answer) {
  // Null is settled before the object test, so it gives an empty result and not an error.
  if (answer.is_null()) return {};
  static const JsonValue kNull;
  const JsonValue* list = &answer;
  if (answer.is_object()) {
    list = answer.find("results");
    // An object without "results" is read as if it held null there, through the same path as a
    // null member.
    if (list == nullptr) list = &kNull;
  }
  return read_bounded_list(*list, kMaxFawtaraStatusRecords, read_status);
}

Result<void> store_fawtara_statuses(Connection& connection, std::span<const std::string> asked,
                                    std::span<const FawtaraStatusRecord> records, Instant now) {
  return sqlite_guarded([&]() -> Result<void> {
    // Taken once, so all invoices of one call carry the same check time.
    const std::string at = format_utc_millis(now);
    Transaction transaction(connection, TransactionKind::immediate);
    for (const auto& local_id : asked) {
      const auto record = std::find_if(records.begin(), records.end(),
                                       [&](const FawtaraStatusRecord& r) { return r.local_id == local_id; });
      if (record == records.end()) {
        connection.execute("UPDATE sales_invoice SET fawtara_checked_at = ?2 WHERE local_id = ?1", local_id, at);
      } else {
        // An absent field leaves its column alone: with "A" stored, a record that has only a
        // document id keeps "A" and replaces the id.
        connection.execute(
            "UPDATE sales_invoice SET fawtara_status = coalesce(?2, fawtara_status), "
            "fawtara_document_id = coalesce(?3, fawtara_document_id), fawtara_checked_at = ?4 WHERE local_id = ?1",
            local_id, record->fawtara_status, record->document_id, at);
      }
    }
    transaction.commit();
    return {};
  });
}

}  // namespace pos
