#include "pos-core/src/app/handlers/sales_document_handler.hpp"

#include <array>
#include <set>
#include <utility>

#include <fmt/core.h>

#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/records/json_keys.hpp"
#include "pos-core/src/repo/branch/branch_documents.hpp"
#include "pos-core/src/repo/branch/branch_payload.hpp"
#include "pos-core/src/repo/credit/customer.hpp"
#include "pos-core/src/repo/credit/facility.hpp"
#include "pos-core/src/repo/sales/invoice_reader.hpp"
#include "pos-core/src/repo/sales/sales_invoice.hpp"
#include "pos-core/src/repo/sales/shift.hpp"
#include "pos-core/src/repo/sync/outbox_queries.hpp"
#include "pos-core/src/repo/sync/sync_conflict.hpp"

namespace pos {

namespace {

using Text = std::optional<std::string>;

// A member that is a string; anything else is absent.
Text text_of(const JsonValue& object, std::string_view key) {
  const JsonValue* value = object.find(key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->as_string();
}

// As text_of, a blank text naming nothing.
Text name_of(const JsonValue& object, std::string_view key) {
  Text text = text_of(object, key);
  if (text && trim(*text).empty()) return std::nullopt;
  return text;
}

bool payload_is_return(const JsonValue& payload) {
  const JsonValue* value = payload.find("is_return");
  if (value == nullptr) return false;
  if (value->is_bool()) return value->as_bool();
  if (value->is_number()) return json_literal_to_double(value->number_literal()).value_or(1.0) != 0.0;
  if (value->is_string()) return value->as_string() == "true" || value->as_string() == "1";
  return false;
}

Result<JsonValue> parse_payload(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed)
    return std::unexpected(CoreError::database(fmt::format("serialization error: {}", parsed.error().text())));
  return std::move(*parsed);
}

const JsonValue& empty_object() {
  static const JsonValue kEmpty = JsonValue::object();
  return kEmpty;
}

const JsonValue& object_member(const JsonValue& object, std::string_view key) {
  const JsonValue* value = object.find(key);
  return value != nullptr && value->is_object() ? *value : empty_object();
}

Result<void> apply_invoice_answer(Connection& connection, std::string_view local_id, const AnswerRecord& answer,
                                  Instant now) {
  const bool from_hub = answer.origin == AnswerOrigin::from_hub;
  TRY_ASSIGN(const auto invoice, load_sales_invoice(connection, local_id));
  if (!invoice) {
    // A terminal may hear of a document it no longer keeps.
    if (from_hub) return {};
    return std::unexpected(CoreError::database("pushed invoice missing locally"));
  }
  if (from_hub && invoice->sync_state == SyncState::synced) return {};

  SaleSyncResult result{
      .erp_name = answer.erp_name, .server_modified = answer.modified, .fawtara_status = answer.fawtara_status};
  if (answer.totals) {
    if (answer.totals->grand_total) {
      TRY_ASSIGN(result.server_grand_total, to_minor_units(*answer.totals->grand_total, invoice->currency_precision));
    }
    if (answer.totals->rounded_total) {
      TRY_ASSIGN(result.server_rounded_total,
                 to_minor_units(*answer.totals->rounded_total, invoice->currency_precision));
    }
  }
  TRY(mark_sales_invoice_synced(connection, local_id, result, now));
  if (!result.server_grand_total || *result.server_grand_total == invoice->grand_total_minor) return {};
  return record_total_difference(connection,
                                 {.local_id = local_id,
                                  .erp_name = answer.erp_name,
                                  .local_grand_total = invoice->grand_total_minor,
                                  .local_rounded_total = invoice->rounded_total_minor,
                                  .server_grand_total = *result.server_grand_total,
                                  .server_rounded_total = result.server_rounded_total},
                                 now);
}

// A return waits for the sale it returns, then for a new customer, then for
// a change of the customer's House Account.
Result<std::optional<std::string>> invoice_dependency(Connection& connection, const JsonValue& payload) {
  const Text customer = text_of(payload, "customer");
  const std::array<std::pair<std::string_view, Text>, 3> candidates = {{
      {kSalesInvoiceDocType, text_of(payload, "return_against_local_id")},
      {kCustomerDocType, text_of(payload, "customer_local_id")},
      {kFacilityAggregateType, customer ? Text(std::string(kFacilityAggregatePrefix) + *customer) : std::nullopt},
  }};
  for (const auto& [aggregate_type, local_id] : candidates) {
    if (!local_id) continue;
    TRY_ASSIGN(auto event, latest_open_outbox_event(connection, aggregate_type, *local_id));
    if (event) return std::move(event->event_id);
  }
  return std::nullopt;
}

Result<std::string> invoice_label(Connection& connection, const JsonValue& payload) {
  const Decimal rounded_total = key_decimal(object_member(payload, "client_totals"), "rounded_total");
  TRY_ASSIGN(const auto profile, Bootstrap::load_cached(connection));
  const std::string amount = profile_amount_text(profile, rounded_total);
  return fmt::format("{} · {} · {}", payload_is_return(payload) ? "Return" : "Sale",
                     text_of(payload, "offline_number").value_or(""), amount);
}

// The customer the hub itself knows under the terminal's local id, else the
// one the terminal's newest event of it describes.
Result<void> resolve_customer(Connection& connection, const std::string& customer_local_id, Text& customer,
                              Text& customer_name) {
  TRY_ASSIGN(const auto known, customer_by_local_id(connection, customer_local_id));
  if (known) {
    if (!customer) customer = known->erp_name;
    if (!customer_name) customer_name = known->customer_name;
    return {};
  }
  TRY_ASSIGN(const auto event, last_outbox_event_for(connection, kCustomerDocType, customer_local_id));
  if (!event || customer_name) return {};
  const auto described = parse_json(event->second);
  if (described) customer_name = text_of(*described, "customer_name");
  return {};
}

Result<std::string> stock_qty_text(const JsonValue& item) {
  const Decimal factor =
      key_text(item, "conversion_factor") ? key_decimal(item, "conversion_factor") : Decimal::from_int(1);
  const auto qty = key_decimal(item, "qty").mul(factor);
  if (!qty) return std::unexpected(CoreError::database("serialization error: stock quantity out of range"));
  return qty->to_normalized_string();
}

std::int64_t stock_line_no(const JsonValue& item, std::int64_t position) {
  const JsonValue* line_no = item.find("line_no");
  if (line_no == nullptr || !line_no->is_number()) return position;
  const auto whole = line_no->as_int64();
  return whole && *whole >= 0 ? *whole : position;
}

Result<void> store_stock_lines(Connection& connection, const std::string& invoice_local_id, const JsonValue& payload) {
  std::int64_t position = 0;
  for (const JsonValue& item : payload_items(payload)) {
    ++position;
    const Text item_code = name_of(item, "item_code");
    if (!item_code) continue;
    TRY_ASSIGN(std::string stock_qty, stock_qty_text(item));
    TRY(insert_branch_stock_line(connection, {.invoice_local_id = invoice_local_id,
                                              .line_no = stock_line_no(item, position),
                                              .item_code = *item_code,
                                              .stock_qty = std::move(stock_qty),
                                              .batch_no = value_text_of(item, "batch_no")}));
  }
  return {};
}

Result<void> store_branch_shift(Connection& connection, const HubEventContext& context, std::string_view payload_json,
                                Instant now) {
  TRY_ASSIGN(const JsonValue payload, parse_payload(payload_json));
  Text local_id = name_of(payload, "local_id");
  if (!local_id) return std::unexpected(CoreError::database("shift payload without local_id"));
  return insert_branch_shift(connection,
                             {.local_id = std::move(*local_id),
                              .device_id = context.device_id,
                              .device_short = context.device_short,
                              .shift_number = text_of(payload, "shift_number"),
                              .cashier = text_of(payload, "cashier"),
                              .opened_at = text_of(payload, "opened_at"),
                              .closed_at = text_of(payload, "closed_at"),
                              .sync_state = SyncState::at_hub,
                              .payload_json = std::string(payload_json)},
                             now);
}

}  // namespace

std::span<const std::string_view> SalesDocumentHandler::operations() const { return kSubmitOnly; }

std::optional<std::string_view> SalesDocumentHandler::local_table() const {
  if (document_type_ == kCustomerDocType) return "customer";
  if (document_type_ == kSalesInvoiceDocType) return "sales_invoice";
  return "shift";
}

Result<void> SalesDocumentHandler::apply_answer(Connection& connection, std::string_view local_id,
                                                const AnswerRecord& answer, Instant now) const {
  // The hub's answer for a terminal's document belongs to the hub's copy.
  if (answer.origin == AnswerOrigin::relayed) return {};
  if (document_type_ == kCustomerDocType) return record_customer_synced(connection, local_id, answer.erp_name, now);
  if (document_type_ == kSalesInvoiceDocType) return apply_invoice_answer(connection, local_id, answer, now);
  return record_shift_synced(connection, local_id, answer.erp_name, now);
}

Result<void> SalesDocumentHandler::set_sync_state(Connection& connection, std::string_view local_id, SyncState state,
                                                  std::optional<std::string_view> error, Instant now) const {
  if (document_type_ == kCustomerDocType) return set_customer_sync_state(connection, local_id, state, error, now);
  if (document_type_ == kSalesInvoiceDocType) {
    return set_sales_invoice_sync_state(connection, local_id, state, error, now);
  }
  return set_shift_sync_state(connection, local_id, state, error, now);
}

Result<EventDescription> SalesDocumentHandler::describe_hub_event(Connection& connection,
                                                                  const HubEventContext& context) const {
  const JsonValue& payload = context.payload;
  if (document_type_ == kCustomerDocType) {
    return EventDescription{.label = fmt::format("Customer · {} · {}", text_of(payload, "customer_name").value_or(""),
                                                 context.device_short.value_or("")),
                            .depends_on_event_id = std::nullopt};
  }
  if (document_type_ == kSalesInvoiceDocType) {
    TRY_ASSIGN(auto depends_on, invoice_dependency(connection, payload));
    TRY_ASSIGN(auto label, invoice_label(connection, payload));
    return EventDescription{.label = std::move(label), .depends_on_event_id = std::move(depends_on)};
  }
  return EventDescription{.label = fmt::format("{} · Shift", text_of(payload, "shift_number").value_or("")),
                          .depends_on_event_id = std::nullopt};
}

Result<void> SalesDocumentHandler::store_at_hub(Connection& connection, const HubEventContext& context,
                                                std::string_view payload_json, std::vector<std::string>& item_codes,
                                                Instant now) const {
  if (document_type_ == kCustomerDocType) return {};
  if (document_type_ != kSalesInvoiceDocType) return store_branch_shift(connection, context, payload_json, now);

  TRY_ASSIGN(const JsonValue payload, parse_payload(payload_json));
  // A till's sale without its number is refused on its own, never failing
  // the till's whole batch on every retry.
  if (!name_of(payload, "offline_number"))
    return std::unexpected(CoreError::validation("Invoice has no offline number"));
  TRY(store_branch_invoice(connection, context, payload, {.state = SyncState::at_hub, .with_stock_lines = true}, now));
  std::set<std::string> codes;
  for (const JsonValue& item : payload_items(payload)) {
    if (Text code = name_of(item, "item_code")) codes.insert(std::move(*code));
  }
  item_codes.insert(item_codes.end(), codes.begin(), codes.end());
  return {};
}

namespace {

// Where a branch copy comes from: a terminal's event, or a sale of the hub itself.
struct BranchCopySource {
  const std::string& device_id;
  const std::optional<std::string>& device_short;
  std::optional<std::string> event_id;
  Text customer_name;  // over the payload's, when given
  const JsonValue& payload;
  std::string payload_json;
};

Result<void> store_branch_copy(Connection& connection, BranchCopySource source, const BranchInvoiceOptions& options,
                               Instant now) {
  const JsonValue& payload = source.payload;
  Text local_id = name_of(payload, "local_id");
  if (!local_id) return std::unexpected(CoreError::database("invoice payload without local_id"));
  Text offline_number = name_of(payload, "offline_number");
  if (!offline_number) return std::unexpected(CoreError::database("invoice payload without offline_number"));

  const JsonValue& totals = object_member(payload, "client_totals");
  const Decimal grand_total = key_decimal(totals, "grand_total");
  const Decimal rounded_total = key_text(totals, "rounded_total") ? key_decimal(totals, "rounded_total") : grand_total;

  Text customer = text_of(payload, "customer");
  const Text customer_local_id = text_of(payload, "customer_local_id");
  Text customer_name = source.customer_name ? std::move(source.customer_name) : text_of(payload, "customer_name");
  if (options.resolve_customer && customer_local_id) {
    TRY(resolve_customer(connection, *customer_local_id, customer, customer_name));
  }

  TRY_ASSIGN(const bool inserted,
             insert_branch_invoice(connection,
                                   {.local_id = *local_id,
                                    .device_id = source.device_id,
                                    .device_short = source.device_short,
                                    .event_id = std::move(source.event_id),
                                    .offline_number = std::move(*offline_number),
                                    .is_return = payload_is_return(payload),
                                    .return_against_local_id = text_of(payload, "return_against_local_id"),
                                    .return_against_erp = text_of(payload, "return_against"),
                                    .customer = std::move(customer),
                                    .customer_local_id = customer_local_id,
                                    .customer_name = std::move(customer_name),
                                    .cashier = text_of(payload, "cashier"),
                                    .shift_local_id = text_of(payload, "shift_local_id"),
                                    .currency = text_of(payload, "currency").value_or(""),
                                    .grand_total = grand_total.to_normalized_string(),
                                    .rounded_total = rounded_total.to_normalized_string(),
                                    .posting_date = text_of(payload, "posting_date").value_or(""),
                                    .posting_time = text_of(payload, "posting_time").value_or(""),
                                    .sync_state = options.state,
                                    .payload_json = std::move(source.payload_json)},
                                   now));
  if (!inserted || !options.with_stock_lines) return {};
  return store_stock_lines(connection, *local_id, payload);
}

}  // namespace

Result<void> store_branch_invoice(Connection& connection, const HubEventContext& context, const JsonValue& payload,
                                  const BranchInvoiceOptions& options, Instant now) {
  return store_branch_copy(connection,
                           {.device_id = context.device_id,
                            .device_short = context.device_short,
                            .event_id = context.event_id,
                            .customer_name = std::nullopt,
                            .payload = payload,
                            .payload_json = write_json(payload)},
                           options, now);
}

Result<void> copy_own_sales_to_branch(Connection& connection, const DeviceProfile& device, Instant now) {
  TRY_ASSIGN(const std::vector<OwnSaleRow> sales, own_sales_without_copy(connection));
  for (const OwnSaleRow& sale : sales) {
    TRY_ASSIGN(const JsonValue payload, parse_payload(sale.payload_json));
    TRY(store_branch_copy(connection,
                          {.device_id = device.device_id,
                           .device_short = device.device_short,
                           .event_id = sale.event_id,
                           .customer_name = sale.customer_name,
                           .payload = payload,
                           .payload_json = sale.payload_json},
                          {.state = sync_state_from_stored(sale.sync_state)}, now));
    // A later event of the same sale stores nothing, but sets the same
    // names again.
    TRY(set_copied_sale_state(connection, sale));
  }
  return {};
}

Result<void> sale_hub_copy(Connection& connection, const DeviceProfile& device,
                           const std::optional<std::string>& event_id, const std::optional<std::string>& customer_name,
                           std::string_view payload_json, Instant now) {
  if (device.role != DeviceRole::hub) return {};
  auto payload = parse_json(payload_json);
  if (!payload) return std::unexpected(CoreError::database(fmt::format("invoice payload: {}", payload.error().text())));
  return store_branch_copy(connection,
                           {.device_id = device.device_id,
                            .device_short = device.device_short,
                            .event_id = event_id,
                            .customer_name = customer_name,
                            .payload = *payload,
                            .payload_json = std::string(payload_json)},
                           {.state = SyncState::queued}, now);
}

}  // namespace pos
