#pragma once

// The cache of each customer's open House Account bills as the server last
// listed them (`customer_open_invoice_head`, `customer_open_invoice`). The
// write replaces a customer's copy in one immediate transaction of its own;
// the read runs on the caller's.

#include <optional>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/records/erp/open_invoice.hpp"
#include "pos-core/src/repo/credit/customer.hpp"

namespace pos {

// The newest summary (by `fetched_at`) under either id; the local id's on a tie.
Result<std::optional<OpenInvoiceHead>> load_open_invoice_head(Connection& connection, const CustomerKey& key);

// Drops what is cached under either id and keeps `answer` under the ERPNext
// name, else the local id. A failure keeps the previous copy whole.
Result<void> replace_open_invoice_cache(Connection& connection, const CustomerKey& key, const OpenBillRows& answer);

}  // namespace pos
