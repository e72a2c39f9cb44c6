#pragma once

// The back office's answer to an e-invoicing status check.

#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"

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

}  // namespace pos
