/*
 * Refuses an outbox event whose type, operation or local id is not acceptable, testing them in
 * that order so that the first problem is the one reported.
 */
#include "pos-core/src/repo/sync/document_kinds.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "pos-core/src/base/identifiers.hpp"
#include "pos-core/src/base/try.hpp"

namespace pos {

Result<void> check_aggregate_operation(const DocumentKindRegistry& registry, std::string_view aggregate_type,
                                       std::string_view operation, std::string_view local_id) {
  const DocumentKind* kind = registry.find_document_kind(aggregate_type);
  if (kind == nullptr) {
    return std::unexpected(CoreError::validation(fmt::format("Unknown document type \"{}\"", aggregate_type)));
  }
  const auto accepted = kind->operations();
  if (std::ranges::find(accepted, operation) == accepted.end()) {
    return std::unexpected(
        CoreError::validation(fmt::format("{} does not accept the operation \"{}\"", aggregate_type, operation)));
  }
  // Only validity matters here: the cleaned id is dropped, so a caller that stores it must clean
  // it again.
  TRY(clean_identifier(local_id, "local id"));
  return {};
}

}  // namespace pos
