#pragma once

// The outbox document types a till knows, as the outbox and the pulled-page
// handlers see them; the core facade owns the registry.

#include <span>
#include <string_view>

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

}  // namespace pos
