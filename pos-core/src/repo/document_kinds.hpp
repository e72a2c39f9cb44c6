#pragma once

#include <span>
#include <string_view>

#include "pos-core/src/base/error.hpp"

namespace pos {

// One outbox document type: the name its events carry as `aggregate_type`
// and the operations those events may have.
class DocumentKind {
 public:
  virtual ~DocumentKind() = default;

  virtual std::string_view document_type() const = 0;
  virtual std::span<const std::string_view> operations() const = 0;
};

// The registered document types. Names compare byte for byte; the first kind
// registered under a name wins.
class DocumentKindRegistry {
 public:
  virtual ~DocumentKindRegistry() = default;

  // The kind named exactly `document_type`, or null.
  virtual const DocumentKind* find_document_kind(std::string_view document_type) const = 0;
};

// An event may be queued only for a registered type, with an operation that
// type accepts, and a valid local id. Each refusal is a validation error.
Result<void> check_aggregate_operation(const DocumentKindRegistry& registry, std::string_view aggregate_type,
                                       std::string_view operation, std::string_view local_id);

}  // namespace pos
