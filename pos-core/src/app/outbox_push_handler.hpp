#pragma once

// One outbox document kind as the sync registers it. Declared here, below the
// sync, because the facade checks and holds the registered kinds; the sync's
// handlers implement it.

#include <optional>
#include <span>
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

// A kind known by its identity alone: its name, operations and table, all
// static texts. What the sync does with its events comes with its handler.
class NamedDocumentKind final : public OutboxPushHandler {
 public:
  NamedDocumentKind(std::string_view document_type, std::span<const std::string_view> operations,
                    std::optional<std::string_view> local_table = std::nullopt)
      : document_type_(document_type), operations_(operations), local_table_(local_table) {}

  std::string_view document_type() const override { return document_type_; }
  std::span<const std::string_view> operations() const override { return operations_; }
  std::optional<std::string_view> local_table() const override { return local_table_; }

 private:
  std::string_view document_type_;
  std::span<const std::string_view> operations_;
  std::optional<std::string_view> local_table_;
};

}  // namespace pos
