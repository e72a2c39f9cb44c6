#pragma once

// One outbox document kind as the sync registers it. Declared here, below the
// sync, because the facade checks and holds the registered kinds; the sync's
// handlers implement it.

#include <optional>
#include <string_view>

#include "pos-core/src/repo/document_kind_registry.hpp"

namespace pos {

// Shared and immutable. Besides its name and operations (DocumentKind), the
// table its documents live in.
class OutboxPushHandler : public DocumentKind {
 public:
  // None when the kind keeps no table of its own.
  virtual std::optional<std::string_view> local_table() const { return std::nullopt; }
};

}  // namespace pos
