#pragma once

// The check of an outbox event against the registered document types, made
// before it is queued; it reads no table.

#include <string_view>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/repo/sync/document_kind_registry.hpp"

namespace pos {

// An event may be queued only for a registered type, with an operation that
// type accepts, and a valid local id. Each refusal is a validation error.
Result<void> check_aggregate_operation(const DocumentKindRegistry& registry, std::string_view aggregate_type,
                                       std::string_view operation, std::string_view local_id);

}  // namespace pos
