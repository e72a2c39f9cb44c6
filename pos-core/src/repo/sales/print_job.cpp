/*
 * Counts and appends entries of the print log, each with a single statement on the caller's
 * connection.
 */
#include "pos-core/src/repo/sales/print_job.hpp"

#include "pos-core/src/db/guard.hpp"

namespace pos {

Result<std::int64_t> count_print_jobs(Connection& connection, std::string_view local_document_id,
                                      std::string_view output_kind) {
  return sqlite_guarded([&] {
    // An aggregate without GROUP BY gives one row even when nothing matches, so an unprinted
    // document counts 0 here.
    const auto row = connection.query_row<std::int64_t>(
        "SELECT COUNT(*) FROM print_job WHERE local_document_id = ?1 AND output_kind = ?2", local_document_id,
        output_kind);
    return row ? std::get<0>(*row) : 0;
  });
}

Result<void> insert_print_job(Connection& connection, const PrintJobRow& row) {
  return sqlite_guarded([&] {
    const std::string at = format_utc_millis(row.requested_at);
    // Fourteen values fill fifteen columns: ?12 stands twice, which gives requested_at and
    // submitted_at the same text. A new column has to keep the numbers and the argument order in
    // step.
    connection.execute(
        "INSERT INTO print_job (print_job_id, doctype, local_document_id, erp_name, template_id, template_version, "
        "printer_profile_id, output_kind, copy_number, is_reprint, requested_by, requested_at, submitted_at, status, "
        "label) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12, ?13, ?14)",
        row.print_job_id, row.doctype, row.local_document_id, row.erp_name, row.template_id, row.template_version,
        row.printer_profile_id, row.output_kind, row.copy_number, row.is_reprint, row.requested_by, at, row.status,
        row.label);
  });
}

}  // namespace pos
