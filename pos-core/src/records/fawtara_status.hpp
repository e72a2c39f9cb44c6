#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/base/timestamp.hpp"

namespace pos {

// The national e-invoicing status of one sales invoice, as the back office reports it.
struct FawtaraStatusRecord {
  std::string local_id;
  std::optional<std::string> name;
  std::optional<std::string> fawtara_status;
  std::optional<std::string> document_id;

  bool operator==(const FawtaraStatusRecord&) const = default;
};

inline constexpr std::size_t kMaxFawtaraStatusRecords = 1000;

// The answer of "fawtara.get_status": null is no records, an object stands
// for its member "results", anything else must be the list itself.
JsonResult<std::vector<FawtaraStatusRecord>> read_fawtara_status_answer(const JsonValue& answer);

// In one transaction: each asked invoice takes the first record of its local
// id (an absent field keeps the stored value) and is marked checked now.
// Records of invoices not asked about are ignored.
Result<void> store_fawtara_statuses(Connection& connection, std::span<const std::string> asked,
                                    std::span<const FawtaraStatusRecord> records, Instant now);

}  // namespace pos
