#pragma once

// What a product layer adds to the core's invoices and returns, as the facade
// registers it: extenders and relays by name, and the return rules it keeps
// for the sales documents.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/platform/clock.hpp"

namespace pos {

// One row of the sales invoice under recording, as an extender sees it.
struct DraftInvoiceRow {
  std::int64_t line_no = 0;
  std::string item_code;
  std::optional<std::string> notes;
  std::optional<std::int64_t> parent_line_no;  // the row a priced modifier belongs to
};

// The sales invoice the core is recording, read-only for the extenders.
struct SalesInvoiceDraft {
  std::string local_id;
  std::string offline_number;  // the receipt number
  bool is_return = false;
  Decimal rounded_total;
  std::vector<DraftInvoiceRow> rows;  // in row order
};

// Adds the product's part to a sales invoice.
class InvoiceExtender {
 public:
  virtual ~InvoiceExtender() = default;

  // A key name, unique among the extenders.
  virtual std::string_view name() const = 0;

  // Called once while the core opens, on the opening's connection, before any
  // invoice is recorded; an error fails the opening.
  virtual Result<void> core_opened(Connection& connection, std::shared_ptr<const Clock> clock) const = 0;

  // Called inside the recording's transaction: a value is stored in the
  // payload's "extensions" under name(); none adds nothing; an error fails
  // the recording, which then rolls back.
  virtual Result<std::optional<JsonValue>> invoice_extension(Connection& connection,
                                                             const SalesInvoiceDraft& invoice) const = 0;
};

// A paired till's sales invoice as the hub relays it.
struct RelayedInvoice {
  std::string local_id;
  std::string device_id;  // the till that recorded it
  bool is_return = false;
};

// Carries the product's part of an invoice a terminal relays through the hub.
class InvoiceRelayHook {
 public:
  virtual ~InvoiceRelayHook() = default;

  // A key name, unique among the relays.
  virtual std::string_view name() const = 0;

  // As InvoiceExtender::core_opened.
  virtual Result<void> core_opened(Connection& connection, std::shared_ptr<const Clock> clock) const = 0;

  // Called under a savepoint of the relay with the payload's extension value
  // of name(); on an error the relay rolls the savepoint back and goes on.
  virtual Result<void> apply_relayed_invoice(Connection& connection, const RelayedInvoice& invoice,
                                             const JsonValue& extension) const = 0;
};

// A return the back office refused, as the sync describes it.
struct RefusedReturn {
  std::string_view doctype;
  const JsonValue& payload;  // the pushed payload
  std::string_view error_code;
  std::string_view error_message;
};

// The product layer's rules for returns of sales invoices; the returns code
// asks them.
class ReturnRules {
 public:
  virtual ~ReturnRules() = default;

  // Whether the refused return is settled all the same.
  virtual bool settles(const RefusedReturn& refusal) const = 0;
};

}  // namespace pos
