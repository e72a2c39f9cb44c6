#pragma once

// What a product layer adds to the core's invoices and returns, as the facade
// registers it: extenders and relays by name, and the return rules it keeps
// for the sales documents.

#include <string_view>

namespace pos {

// Adds the product's part to a sales invoice.
class InvoiceExtender {
 public:
  virtual ~InvoiceExtender() = default;

  // A key name, unique among the extenders.
  virtual std::string_view name() const = 0;
};

// Carries the product's part of an invoice a terminal relays through the hub.
class InvoiceRelayHook {
 public:
  virtual ~InvoiceRelayHook() = default;

  // A key name, unique among the relays.
  virtual std::string_view name() const = 0;
};

// The product layer's rules for returns of sales invoices; the returns code
// asks them.
class ReturnRules {
 public:
  virtual ~ReturnRules() = default;
};

}  // namespace pos
