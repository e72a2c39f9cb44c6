/*
 * Writes one pulled page into the local tables, choosing the writer by the entity name the handler
 * was built with. Expense masters and bookings are reshaped here and go to the expense host's
 * tables, while the other entities pass straight to their repository function. The first failing
 * record ends the page with its error, and nothing here opens a transaction, so undoing the
 * records already written rests with the caller.
 */
#include "pos-core/src/app/handlers/master_pull_handler.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include <fmt/core.h>

#include "pos-core/src/app/handlers/expense_document_handler.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/records/bootstrap/switches.hpp"
#include "pos-core/src/records/json_keys.hpp"
#include "pos-core/src/repo/catalog.hpp"
#include "pos-core/src/repo/credit/customer.hpp"
#include "pos-core/src/repo/expense_master.hpp"
#include "pos-core/src/repo/master_data.hpp"
#include "pos-core/src/repo/page_record.hpp"
#include "pos-core/src/repo/settings.hpp"

namespace pos {

namespace {

// Categories and suppliers: each record stored under its "id", else its
// "name"; one without either is passed over. A category's "active" decides
// its "disabled"; a supplier keeps the "disabled" it came with.
Result<void> apply_expense_master_page(Connection& connection, const ExpenseHost& host, std::string_view entity,
                                       const PullPage& page, Instant now) {
  const bool category = entity == "expense_category";
  for (const JsonValue& record : page.records) {
    if (!record.is_object()) continue;
    // A record {"id": "C-1", "name": "Fuel"} is stored with id and name "C-1" and title "Fuel".
    // With only the name, all three become "Fuel".
    auto key = value_text_of(record, "id");
    if (!key) key = value_text_of(record, "name");
    if (!key) continue;

    // The changes go to a copy because "name" is overwritten with the key, while the title must
    // still come from the name that was pulled.
    JsonValue stored = record;
    stored.set("title", JsonValue(value_text_of(record, "name").value_or(*key)));
    stored.set("name", JsonValue(*key));
    stored.set("id", JsonValue(*key));
    if (category) {
      const JsonValue* active = record.find("active");
      // A missing "active" counts as active and gives 0; only one that is present and false gives
      // 1. This replaces any "disabled" the category arrived with.
      stored.set("disabled", JsonValue(active != nullptr && !json_flag(*active) ? 1 : 0));
    }
    TRY(host.store_master(connection, entity, stored, now));
  }
  // Removals follow the stores, so a name that is both a record and a tombstone on one page ends
  // up removed.
  for (const std::string& name : page.tombstones) TRY(host.remove_master(connection, entity, name));
  return {};
}

// Bookings of pushed expenses; an expense with events still to send keeps its
// columns, the answer belonging to an older state of it. Tombstones mean nothing here.
Result<void> apply_expense_booking_page(Connection& connection, const ExpenseHost& host, const PullPage& page,
                                        Instant now) {
  for (const JsonValue& record : page.records) {
    auto local_id = value_text_of(record, "id");
    if (!local_id) local_id = value_text_of(record, "local_id");
    auto status = value_text_of(record, "status");
    // Without an id there is no expense to address, and without a status there is no booking to
    // record, so such a record is skipped and the page goes on.
    if (!local_id || !status) continue;
    TRY_ASSIGN(const std::int64_t waiting, pending_expense_events(connection, *local_id));
    if (waiting > 0) continue;
    // The id and status are moved only now, after the pending count has used the id.
    TRY(record_expense_booking(connection, host.expense_table(),
                               {.local_id = std::move(*local_id),
                                .status = std::move(*status),
                                .posting_error = value_text_of(record, "posting_error"),
                                .erp_name = value_text_of(record, "name")},
                               now));
  }
  return {};
}

// Without an outlet profile the precision stays absent rather than defaulting to a number, and the
// pricing rule writer receives it that way.
std::optional<std::int64_t> currency_precision(const PullApplyContext& context) {
  if (context.outlet_profile == nullptr) return std::nullopt;
  return context.outlet_profile->profile.currency_precision;
}

}  // namespace

Result<void> MasterPullHandler::apply_page(Connection& connection, const PullPage& page,
                                           const PullApplyContext& context) const {
  const auto& records = page.records;
  const auto& tombstones = page.tombstones;
  const Instant now = context.now;
  if (entity_ == "item") return apply_item_page(connection, records, tombstones, now);
  if (entity_ == "item_price") return apply_item_price_page(connection, records, tombstones, now);
  if (entity_ == "customer") return apply_customer_page(connection, records, tombstones, now);
  if (entity_ == "stock") return apply_stock_page(connection, records, tombstones, now);
  if (entity_ == "batch") return apply_batch_page(connection, records, tombstones, now);
  // Cashier pages are the only ones handed the PIN key from the context.
  if (entity_ == "cashier") return apply_cashier_page(connection, records, tombstones, context.pin_key, now);
  if (entity_ == "item_group") return apply_item_group_page(connection, records, tombstones, now);
  if (entity_ == "pricing_rule") {
    return apply_pricing_rule_page(connection, records, tombstones, currency_precision(context), now);
  }
  if (entity_ == "uom") return apply_uom_page(connection, records, tombstones, now);
  // The expense entities dereference the host, so a handler for one of them must be built with a
  // non-null host. The other branches do not touch it.
  if (entity_ == "expense_category" || entity_ == "expense_supplier") {
    return apply_expense_master_page(connection, *expense_host_, entity_, page, now);
  }
  if (entity_ == "expense_booking") return apply_expense_booking_page(connection, *expense_host_, page, now);
  return std::unexpected(page_error(fmt::format("unknown entity {}", entity_)));
}

Result<void> MasterPullHandler::mark_unsupported(Connection& connection, Instant now) const {
  // For other entities this succeeds without writing anything.
  if (entity_ != "batch") return {};
  return put_setting(connection, "batch_entity_supported", "0", now);
}

}  // namespace pos
