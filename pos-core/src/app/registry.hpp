#pragma once

// The registry of the core and the product layer: pulled entities, outbox
// document kinds, invoice extenders and relays, hub extensions. Checked once
// at start (check_registrations) and never changed afterwards, so it is read
// without a lock.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/app/runtime/config.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/repo/sync/document_kind_registry.hpp"

namespace pos {

// A pulled entity by name with the handler that applies its pages; every
// entity, the core's and the registered ones, has one.
struct PullEntity {
  std::string name;
  std::shared_ptr<const PullEntityHandler> handler;
};

struct Registry final : DocumentKindRegistry {
  std::vector<PullEntity> pull_entities;
  std::vector<std::shared_ptr<const OutboxPushHandler>> document_kinds;
  std::vector<std::shared_ptr<const InvoiceExtender>> invoice_extenders;
  std::vector<std::shared_ptr<const HubExtension>> hub_extensions;
  std::vector<std::shared_ptr<const InvoiceRelayHook>> invoice_relays;
  std::shared_ptr<const ReturnRules> return_rules;
  std::shared_ptr<const RefusalRule> refusal_rule;
  // The one host of every expense operation of the process.
  std::shared_ptr<const ExpenseHost> expense_host;
  // The product runs the branch tables: heartbeats list the branch's
  // devices, and the back office's whole answer is kept and handed on to
  // terminals with their documents' statuses.
  bool branch = false;

  const DocumentKind* find_document_kind(std::string_view document_type) const override;
  // The handler registered under exactly `document_type`, or null.
  const OutboxPushHandler* find_push_handler(std::string_view document_type) const;
};

// A device type's code: 1 to 40 lower-case ASCII letters, digits, '_' or '-'.
bool is_device_type_code(std::string_view text);

// The core's twelve pulled entities and six document kinds, the expenses'
// kind kept in `expense_host`'s table.
Registry core_sync_registry(std::shared_ptr<const ExpenseHost> expense_host);

// Every check of the configuration, in order, and the registry it yields.
// Each refusal is a validation error; nothing is written.
Result<std::shared_ptr<const Registry>> check_registrations(const ApplicationProfile& profile,
                                                            const Extensions& extensions);

// The modules the start migrates besides the core: the hub's push channel
// when a hub extension is registered, the branch's tables when a document
// kind is registered or a branch duration given, then the registered ones.
std::vector<MigrationModule> hub_extension_modules(const Extensions& extensions);

}  // namespace pos
