#pragma once

// The print log (`print_job`): one row per recorded print of a document. Runs
// on the caller's connection and opens no transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"

namespace pos {

struct PrintJobRow {
  std::string print_job_id;
  std::string doctype;
  std::string local_document_id;
  std::optional<std::string> erp_name;
  std::string template_id;
  std::string template_version;
  std::string printer_profile_id;
  std::string output_kind;
  std::int64_t copy_number = 1;
  bool is_reprint = false;
  std::optional<std::string> requested_by;
  Instant requested_at{};  // also its submission time
  std::string status;
  std::string label;
};

// How many prints of the document in that output kind are logged.
Result<std::int64_t> count_print_jobs(Connection& connection, std::string_view local_document_id,
                                      std::string_view output_kind);

// The row, submitted when requested.
Result<void> insert_print_job(Connection& connection, const PrintJobRow& row);

}  // namespace pos
