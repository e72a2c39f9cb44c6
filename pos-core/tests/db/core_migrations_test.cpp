/*
 * Pins the schema that the migrations build, and checks that upgrades keep the stored rows. The
 * schema tests compare what SQLite reports about a new database with literal lists, sorting both
 * sides where order means nothing. The migration tests mostly open a file with the first N
 * migrations, write rows, close it, open it again with the full list and compare. Several also
 * make a second database from nothing and require both schemas to have the same text, so an
 * upgraded till and a new one cannot drift apart. TillFile supplies the files, and texts turns
 * queries into comparable strings.
 */
#include "pos-core/src/db/core_migrations.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "pos-core/src/db/open.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/repo/sync/outbox_queries.hpp"
#include "pos-core/tests/support/query_plan.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

// ---------------------------------------------------------------------------
// Expected schema

// Every table of the finished schema with its columns in order, each written
// as "name TYPE [NOT NULL] [DEFAULT value] [PKn]": the declared type, the
// default as SQLite reports it and the position in the primary key.
struct TableColumns {
  // The name as it stands in sqlite_master. kViews uses the same struct, so this can also be the
  // name of a view.
  std::string_view table;
  // Compared as a sequence, so a column that moved fails even when the set of columns is the same.
  // ALTER TABLE ADD COLUMN appends, which is why later additions stand at the end of their tables,
  // after updated_at for example.
  std::vector<std::string_view> columns;
};

// clang-format off
const std::vector<TableColumns> kTables = {
    {"settings",
     {
         "key TEXT PK1",
         "value TEXT NOT NULL",
         "updated_at TEXT NOT NULL",
     }},
    {"device_profile",
     {
         "id INTEGER PK1",
         "device_id TEXT NOT NULL",
         "server_url TEXT",
         "erp_user TEXT",
         "server_version TEXT",
         "fawtara INTEGER NOT NULL DEFAULT 0",
         "device_short TEXT",
         "device_name TEXT",
         "pos_profile TEXT",
         "offline_prefix TEXT",
         "registered_at TEXT",
         "created_at TEXT NOT NULL",
         "updated_at TEXT NOT NULL",
         "verify_page INTEGER NOT NULL DEFAULT 0",
         "site_timezone TEXT",
         "role TEXT NOT NULL DEFAULT 'standalone'",
         "hub_address TEXT",
         "hub_fingerprint TEXT",
         "hub_name TEXT",
         "erp_url TEXT",
     }},
    {"profile_cache",
     {
         "id INTEGER PK1",
         "pos_profile TEXT NOT NULL",
         "company TEXT NOT NULL",
         "warehouse TEXT NOT NULL",
         "price_list TEXT NOT NULL",
         "currency TEXT NOT NULL",
         "currency_precision INTEGER NOT NULL",
         "bootstrap_json TEXT NOT NULL",
         "server_time TEXT",
         "fetched_at TEXT NOT NULL",
         "site_timezone TEXT",
     }},
    {"item",
     {
         "id INTEGER PK1",
         "item_code TEXT NOT NULL",
         "item_name TEXT NOT NULL",
         "item_name_ar TEXT",
         "item_group TEXT",
         "stock_uom TEXT NOT NULL",
         "is_stock_item INTEGER NOT NULL DEFAULT 1",
         "disabled INTEGER NOT NULL DEFAULT 0",
         "item_tax_template TEXT",
         "modified_server TEXT",
         "updated_at TEXT NOT NULL",
         "brand TEXT",
         "has_batch INTEGER NOT NULL DEFAULT 0",
         "has_expiry INTEGER NOT NULL DEFAULT 0",
         "tax_code TEXT",
     }},
    {"item_fts",
     {
         "item_code",
         "item_name",
         "item_name_ar",
     }},
    {"item_barcode",
     {
         "barcode TEXT PK1",
         "item_code TEXT NOT NULL",
         "uom TEXT",
     }},
    {"item_uom",
     {
         "item_code TEXT NOT NULL PK1",
         "uom TEXT NOT NULL PK2",
         "conversion_factor TEXT NOT NULL",
     }},
    {"item_price",
     {
         "name TEXT PK1",
         "item_code TEXT NOT NULL",
         "uom TEXT",
         "price_list_rate_minor INTEGER NOT NULL",
         "currency TEXT",
         "valid_from TEXT",
         "valid_upto TEXT",
         "disabled INTEGER NOT NULL DEFAULT 0",
         "modified_server TEXT",
         "updated_at TEXT NOT NULL",
     }},
    {"stock_snapshot",
     {
         "name TEXT PK1",
         "item_code TEXT NOT NULL",
         "warehouse TEXT NOT NULL",
         "actual_qty TEXT NOT NULL",
         "reserved_qty TEXT NOT NULL DEFAULT '0'",
         "disabled INTEGER NOT NULL DEFAULT 0",
         "modified_server TEXT",
         "as_of TEXT NOT NULL",
     }},
    {"batch",
     {
         "batch_no TEXT PK1",
         "item_code TEXT NOT NULL",
         "expiry_date TEXT",
         "manufacturing_date TEXT",
         "disabled INTEGER NOT NULL DEFAULT 0",
         "qty TEXT NOT NULL DEFAULT '0'",
         "modified_server TEXT",
         "updated_at TEXT NOT NULL",
     }},
    {"uom",
     {
         "name TEXT PK1",
         "must_be_whole_number INTEGER NOT NULL DEFAULT 0",
         "modified TEXT",
         "updated_at TEXT NOT NULL",
     }},
    {"item_group",
     {
         "name TEXT PK1",
         "parent_item_group TEXT",
         "lft INTEGER NOT NULL DEFAULT 0",
         "rgt INTEGER NOT NULL DEFAULT 0",
         "modified_server TEXT",
         "updated_at TEXT NOT NULL",
         "name_ar TEXT",
     }},
    {"pricing_version",
     {
         "id INTEGER PK1",
         "version TEXT NOT NULL",
     }},
    {"pricing_rule",
     {
         "name TEXT PK1",
         "title TEXT",
         "disabled INTEGER NOT NULL DEFAULT 0",
         "priority INTEGER NOT NULL DEFAULT 0",
         "apply_on TEXT NOT NULL",
         "items_json TEXT NOT NULL DEFAULT '[]'",
         "item_groups_json TEXT NOT NULL DEFAULT '[]'",
         "brands_json TEXT NOT NULL DEFAULT '[]'",
         "mixed_conditions INTEGER NOT NULL DEFAULT 0",
         "is_cumulative INTEGER NOT NULL DEFAULT 0",
         "applicable_for TEXT",
         "customer TEXT",
         "customer_group TEXT",
         "min_qty TEXT NOT NULL DEFAULT '0'",
         "max_qty TEXT NOT NULL DEFAULT '0'",
         "min_amt_minor INTEGER NOT NULL DEFAULT 0",
         "max_amt_minor INTEGER NOT NULL DEFAULT 0",
         "valid_from TEXT",
         "valid_upto TEXT",
         "price_or_product_discount TEXT NOT NULL",
         "rate_or_discount TEXT",
         "rate_minor INTEGER NOT NULL DEFAULT 0",
         "discount_percentage TEXT NOT NULL DEFAULT '0'",
         "discount_amount_minor INTEGER NOT NULL DEFAULT 0",
         "apply_discount_on_rate INTEGER NOT NULL DEFAULT 0",
         "apply_multiple_pricing_rules INTEGER NOT NULL DEFAULT 0",
         "for_price_list TEXT",
         "warehouse TEXT",
         "threshold_percentage TEXT NOT NULL DEFAULT '0'",
         "same_item INTEGER NOT NULL DEFAULT 0",
         "free_item TEXT",
         "free_qty TEXT NOT NULL DEFAULT '0'",
         "free_item_uom TEXT",
         "free_item_rate_minor INTEGER NOT NULL DEFAULT 0",
         "round_free_qty INTEGER NOT NULL DEFAULT 0",
         "is_recursive INTEGER NOT NULL DEFAULT 0",
         "recurse_for TEXT NOT NULL DEFAULT '0'",
         "apply_recursion_over TEXT NOT NULL DEFAULT '0'",
         "promotional_scheme TEXT",
         "rule_description TEXT",
         "modified_server TEXT",
         "updated_at TEXT NOT NULL",
     }},
    {"customer",
     {
         "local_id TEXT PK1",
         "erp_name TEXT",
         "customer_name TEXT NOT NULL",
         "customer_name_lc TEXT NOT NULL",
         "customer_group TEXT",
         "mobile_no TEXT",
         "email_id TEXT",
         "tax_id TEXT",
         "disabled INTEGER NOT NULL DEFAULT 0",
         "modified_server TEXT",
         "sync_state TEXT NOT NULL",
         "sync_error TEXT",
         "created_at TEXT NOT NULL",
         "updated_at TEXT NOT NULL",
         "credit_limit_minor INTEGER",
         "credit_limit_updated_at TEXT",
         "credit_enabled INTEGER",
         "location TEXT",
     }},
    {"cashier",
     {
         "user TEXT PK1",
         "full_name TEXT NOT NULL",
         "enabled INTEGER NOT NULL DEFAULT 1",
         "pin_hash TEXT",
         "modified_server TEXT",
         "updated_at TEXT NOT NULL",
         "roles_json TEXT NOT NULL DEFAULT '[]'",
         "pin_source TEXT",
     }},
    {"sales_invoice",
     {
         "local_id TEXT PK1",
         "offline_number TEXT NOT NULL",
         "erp_name TEXT",
         "is_return INTEGER NOT NULL DEFAULT 0",
         "return_against_local_id TEXT",
         "return_against_erp TEXT",
         "return_against_display TEXT",
         "pos_profile TEXT NOT NULL",
         "company TEXT NOT NULL",
         "customer TEXT",
         "customer_local_id TEXT",
         "customer_name TEXT NOT NULL",
         "customer_tax_id TEXT",
         "posting_date TEXT NOT NULL",
         "posting_time TEXT NOT NULL",
         "currency TEXT NOT NULL",
         "currency_precision INTEGER NOT NULL",
         "taxes_and_charges TEXT",
         "total_qty TEXT NOT NULL",
         "total_minor INTEGER NOT NULL",
         "net_total_minor INTEGER NOT NULL",
         "total_taxes_minor INTEGER NOT NULL",
         "grand_total_minor INTEGER NOT NULL",
         "rounding_adjustment_minor INTEGER NOT NULL",
         "rounded_total_minor INTEGER NOT NULL",
         "paid_amount_minor INTEGER NOT NULL",
         "change_amount_minor INTEGER NOT NULL",
         "tax_breakdown_json TEXT NOT NULL",
         "cashier TEXT NOT NULL",
         "remarks TEXT",
         "sync_state TEXT NOT NULL",
         "sync_error TEXT",
         "server_grand_total_minor INTEGER",
         "server_rounded_total_minor INTEGER",
         "server_modified TEXT",
         "fawtara_status TEXT",
         "created_at TEXT NOT NULL",
         "updated_at TEXT NOT NULL",
         "shift_local_id TEXT",
         "bill_discount_minor INTEGER NOT NULL DEFAULT 0",
         "loyalty_points INTEGER NOT NULL DEFAULT 0",
         "loyalty_amount_minor INTEGER NOT NULL DEFAULT 0",
         "promotion_discount_minor INTEGER NOT NULL DEFAULT 0",
         "fawtara_document_id TEXT",
         "fawtara_checked_at TEXT",
         "return_against_branch_id TEXT",
         "tax_rows_json TEXT",
         "on_account_minor INTEGER NOT NULL DEFAULT 0",
         "synced_at TEXT",
     }},
    {"sales_invoice_item",
     {
         "invoice_local_id TEXT NOT NULL PK1",
         "line_no INTEGER NOT NULL PK2",
         "item_code TEXT NOT NULL",
         "item_name TEXT NOT NULL",
         "item_name_ar TEXT",
         "qty TEXT NOT NULL",
         "uom TEXT NOT NULL",
         "conversion_factor TEXT NOT NULL",
         "price_list_rate_minor INTEGER NOT NULL",
         "discount_percentage TEXT NOT NULL",
         "rate_minor INTEGER NOT NULL",
         "amount_minor INTEGER NOT NULL",
         "net_amount_minor INTEGER NOT NULL",
         "tax_amount_minor INTEGER NOT NULL",
         "tax_rate TEXT NOT NULL",
         "item_tax_template TEXT",
         "warehouse TEXT",
         "against_line_no INTEGER",
         "against_row_name TEXT",
         "bill_discount_minor INTEGER NOT NULL DEFAULT 0",
         "pricing_rules TEXT NOT NULL DEFAULT '[]'",
         "is_free_item INTEGER NOT NULL DEFAULT 0",
         "batch_no TEXT",
         "batch_expiry TEXT",
         "tax_code TEXT",
         "stock_nano INTEGER",
     }},
    {"unsynced_stock",
     {
         "item_code TEXT NOT NULL PK1",
         "warehouse TEXT NOT NULL PK2",
         "every_warehouse INTEGER NOT NULL PK3",
         "nano INTEGER NOT NULL",
         "inexact INTEGER NOT NULL",
     }},
    {"sales_invoice_tax",
     {
         "invoice_local_id TEXT NOT NULL PK1",
         "idx INTEGER NOT NULL PK2",
         "charge_type TEXT NOT NULL",
         "account_head TEXT NOT NULL",
         "description TEXT NOT NULL",
         "rate TEXT NOT NULL",
         "included_in_print_rate INTEGER NOT NULL",
         "tax_amount_minor INTEGER NOT NULL",
     }},
    {"sales_invoice_payment",
     {
         "invoice_local_id TEXT NOT NULL PK1",
         "idx INTEGER NOT NULL PK2",
         "mode_of_payment TEXT NOT NULL",
         "payment_type TEXT NOT NULL",
         "amount_minor INTEGER NOT NULL",
         "tendered_minor INTEGER NOT NULL",
         "reference TEXT",
         "card_last4 TEXT",
         "terminal_payment_id TEXT",
     }},
    {"terminal_payment",
     {
         "id TEXT PK1",
         "terminal TEXT NOT NULL",
         "provider TEXT NOT NULL",
         "mode_of_payment TEXT NOT NULL",
         "currency TEXT NOT NULL",
         "precision INTEGER NOT NULL",
         "amount_minor INTEGER NOT NULL",
         "bill_reference TEXT NOT NULL",
         "state TEXT NOT NULL",
         "message TEXT",
         "qr_payload TEXT",
         "provider_ref TEXT",
         "reference TEXT",
         "card_last4 TEXT",
         "card_scheme TEXT",
         "needs_cashier_confirm INTEGER NOT NULL DEFAULT 0",
         "cashier TEXT",
         "used_by_invoice TEXT",
         "started_at TEXT NOT NULL",
         "updated_at TEXT NOT NULL",
     }},
    {"shift",
     {
         "local_id TEXT PK1",
         "shift_number TEXT NOT NULL",
         "pos_profile TEXT NOT NULL",
         "company TEXT NOT NULL",
         "cashier TEXT NOT NULL",
         "status TEXT NOT NULL",
         "opened_at TEXT NOT NULL",
         "closed_at TEXT",
         "currency TEXT NOT NULL",
         "currency_precision INTEGER NOT NULL",
         "cash_mode TEXT NOT NULL",
         "opening_float_minor INTEGER NOT NULL",
         "notes TEXT",
         "erp_name TEXT",
         "sync_state TEXT NOT NULL",
         "sync_error TEXT",
         "created_at TEXT NOT NULL",
         "updated_at TEXT NOT NULL",
     }},
    {"shift_payment",
     {
         "shift_local_id TEXT NOT NULL PK1",
         "idx INTEGER NOT NULL",
         "mode_of_payment TEXT NOT NULL PK2",
         "expected_minor INTEGER NOT NULL",
         "counted_minor INTEGER NOT NULL",
     }},
    {"held_bill",
     {
         "local_id TEXT PK1",
         "label TEXT NOT NULL",
         "customer_local_id TEXT",
         "customer_name TEXT NOT NULL",
         "cart_json TEXT NOT NULL",
         "line_count INTEGER NOT NULL",
         "total_minor INTEGER NOT NULL",
         "currency_precision INTEGER NOT NULL",
         "held_at TEXT NOT NULL",
     }},
    {"shift_paid_out",
     {
         "local_id TEXT PK1",
         "shift_local_id TEXT NOT NULL",
         "mode_of_payment TEXT NOT NULL",
         "amount_minor INTEGER NOT NULL",
         "currency_precision INTEGER NOT NULL",
         "cancelled INTEGER NOT NULL DEFAULT 0",
         "created_at TEXT NOT NULL",
         "updated_at TEXT NOT NULL",
     }},
    {"pos_expense",
     {
         "local_id TEXT PK1",
         "shift_local_id TEXT NOT NULL",
         "business_date TEXT NOT NULL",
         "user TEXT NOT NULL",
         "approved_by TEXT",
         "supplier TEXT",
         "payee_name TEXT",
         "bill_no TEXT",
         "bill_date TEXT",
         "mode_of_payment TEXT NOT NULL",
         "currency TEXT NOT NULL",
         "currency_precision INTEGER NOT NULL",
         "net_minor INTEGER NOT NULL",
         "tax_minor INTEGER NOT NULL",
         "total_minor INTEGER NOT NULL",
         "lines_json TEXT NOT NULL",
         "taxes_json TEXT NOT NULL",
         "notes TEXT",
         "status TEXT NOT NULL DEFAULT 'live'",
         "photo_sha256 TEXT",
         "photo_state TEXT NOT NULL DEFAULT 'none'",
         "photo_sent_at TEXT",
         "photo_attempts INTEGER NOT NULL DEFAULT 0",
         "photo_error TEXT",
         "erp_name TEXT",
         "booking TEXT",
         "booking_error TEXT",
         "last_event_id TEXT",
         "sync_state TEXT NOT NULL DEFAULT 'local'",
         "sync_error TEXT",
         "created_at TEXT NOT NULL",
         "updated_at TEXT NOT NULL",
     }},
    {"pos_expense_master",
     {
         "entity TEXT NOT NULL PK1",
         "name TEXT NOT NULL PK2",
         "record_json TEXT NOT NULL",
         "disabled INTEGER NOT NULL DEFAULT 0",
         "modified TEXT",
         "updated_at TEXT NOT NULL",
     }},
    {"account_receipt",
     {
         "local_id TEXT PK1",
         "shift_local_id TEXT NOT NULL",
         "customer_key TEXT NOT NULL",
         "customer_name TEXT NOT NULL",
         "mode_of_payment TEXT NOT NULL",
         "amount_minor INTEGER NOT NULL",
         "currency_precision INTEGER NOT NULL",
         "reference TEXT",
         "note TEXT",
         "created_at TEXT NOT NULL",
         "sync_state TEXT NOT NULL DEFAULT 'queued'",
         "sync_error TEXT",
         "erp_name TEXT",
         "updated_at TEXT NOT NULL",
         "synced_at TEXT",
         "previous_balance_minor INTEGER",
         "cash INTEGER NOT NULL DEFAULT 0",
         "first_sent_at TEXT",
         "client_ref TEXT",
         "invoices TEXT",
         "planned TEXT",
         "allocation TEXT",
     }},
    {"customer_credit",
     {
         "customer_key TEXT PK1",
         "outstanding_minor INTEGER NOT NULL",
         "limit_minor INTEGER",
         "fetched_at TEXT NOT NULL",
         "local_fetched_at TEXT NOT NULL",
         "overdue_minor INTEGER",
         "oldest_unpaid TEXT",
         "credit_days INTEGER",
     }},
    {"customer_open_invoice",
     {
         "customer_key TEXT NOT NULL PK1",
         "key TEXT NOT NULL PK2",
         "name TEXT",
         "local_id TEXT",
         "offline_number TEXT",
         "outlet TEXT",
         "posting_date TEXT NOT NULL",
         "grand_total_minor INTEGER NOT NULL",
         "outstanding_minor INTEGER NOT NULL",
         "fetched_at TEXT NOT NULL",
     }},
    {"customer_open_invoice_head",
     {
         "customer_key TEXT PK1",
         "outstanding_minor INTEGER NOT NULL",
         "advance_minor INTEGER NOT NULL",
         "more INTEGER NOT NULL DEFAULT 0",
         "as_of TEXT",
         "fetched_at TEXT NOT NULL",
     }},
    {"facility_undo",
     {
         "event_id TEXT PK1",
         "customer_local_id TEXT NOT NULL",
         "prev_credit_enabled INTEGER",
         "prev_limit_minor INTEGER",
         "prev_limit_updated_at TEXT",
         "applied_updated_at TEXT",
     }},
    {"print_job",
     {
         "print_job_id TEXT PK1",
         "doctype TEXT NOT NULL",
         "local_document_id TEXT NOT NULL",
         "erp_name TEXT",
         "template_id TEXT NOT NULL",
         "template_version TEXT NOT NULL",
         "printer_profile_id TEXT NOT NULL",
         "output_kind TEXT NOT NULL",
         "copy_number INTEGER NOT NULL DEFAULT 1",
         "is_reprint INTEGER NOT NULL DEFAULT 0",
         "requested_by TEXT",
         "requested_at TEXT NOT NULL",
         "submitted_at TEXT",
         "spooler_job_id TEXT",
         "status TEXT NOT NULL",
         "error_code TEXT",
         "error_text TEXT",
         "label TEXT",
     }},
    {"audit_event",
     {
         "id INTEGER PK1",
         "event_type TEXT NOT NULL",
         "entity_type TEXT",
         "entity_id TEXT",
         "detail_json TEXT",
         "actor TEXT",
         "created_at TEXT NOT NULL",
     }},
    {"local_counter",
     {
         "name TEXT PK1",
         "value INTEGER NOT NULL",
     }},
    {"sync_outbox",
     {
         "event_id TEXT",
         "aggregate_type TEXT NOT NULL",
         "aggregate_local_id TEXT NOT NULL",
         "aggregate_erp_name TEXT",
         "operation TEXT NOT NULL",
         "payload_json TEXT NOT NULL",
         "payload_hash TEXT NOT NULL",
         "base_server_modified TEXT",
         "sequence_no INTEGER NOT NULL PK1",
         "depends_on_event_id TEXT",
         "label TEXT NOT NULL",
         "state TEXT NOT NULL DEFAULT 'pending'",
         "attempt_count INTEGER NOT NULL DEFAULT 0",
         "next_attempt_at TEXT",
         "lease_owner TEXT",
         "lease_until TEXT",
         "last_http_status INTEGER",
         "last_error_code TEXT",
         "last_error_text TEXT",
         "created_at TEXT NOT NULL",
         "updated_at TEXT NOT NULL",
         "done_at TEXT",
         "origin_device_id TEXT",
         "origin_sequence_no INTEGER",
     }},
    {"sync_cursor",
     {
         "doctype TEXT PK1",
         "cursor TEXT",
         "modified_watermark TEXT NOT NULL DEFAULT ''",
         "tie_break_name TEXT NOT NULL DEFAULT ''",
         "last_success_at TEXT",
         "last_run_id TEXT",
     }},
    {"sync_lease",
     {
         "id INTEGER PK1",
         "owner TEXT",
         "lease_until TEXT",
     }},
    {"erp_identity_map",
     {
         "doctype TEXT NOT NULL PK1",
         "local_id TEXT NOT NULL PK2",
         "erp_name TEXT NOT NULL",
         "last_server_modified TEXT",
         "last_pulled_hash TEXT",
         "created_at TEXT NOT NULL",
     }},
    {"sync_conflict",
     {
         "conflict_id TEXT PK1",
         "doctype TEXT NOT NULL",
         "local_id TEXT NOT NULL",
         "erp_name TEXT",
         "conflict_type TEXT NOT NULL",
         "base_json TEXT",
         "local_json TEXT NOT NULL",
         "server_json TEXT NOT NULL",
         "detected_at TEXT NOT NULL",
         "resolution TEXT",
         "resolved_by TEXT",
         "resolved_at TEXT",
     }},
    {"hub_config",
     {
         "id INTEGER PK1",
         "port INTEGER NOT NULL",
         "cert_pem TEXT NOT NULL",
         "key_pem TEXT NOT NULL",
         "fingerprint TEXT NOT NULL",
         "created_at TEXT NOT NULL",
         "updated_at TEXT NOT NULL",
     }},
    {"hub_terminal",
     {
         "terminal_id TEXT PK1",
         "name TEXT NOT NULL",
         "secret_salt TEXT NOT NULL",
         "secret_hash TEXT NOT NULL",
         "device_id TEXT NOT NULL",
         "device_short TEXT",
         "offline_prefix TEXT",
         "pos_profile TEXT",
         "app_version TEXT",
         "platform TEXT",
         "last_seen_at TEXT",
         "last_address TEXT",
         "pending INTEGER",
         "revoked INTEGER NOT NULL DEFAULT 0",
         "revoked_at TEXT",
         "paired_at TEXT NOT NULL",
         "updated_at TEXT NOT NULL",
         "claimed_type TEXT",
         "registered_type TEXT",
         "confirmed_type TEXT",
         "confirmed_by TEXT",
         "confirmed_at TEXT",
     }},
    {"hub_pairing_code",
     {
         "code_hash TEXT PK1",
         "expires_at TEXT NOT NULL",
         "used_at TEXT",
         "used_by TEXT",
         "attempts INTEGER NOT NULL DEFAULT 0",
         "created_at TEXT NOT NULL",
         "for_terminal TEXT",
     }},
    {"hub_relay_log",
     {
         "seq INTEGER PK1",
         "entity TEXT NOT NULL",
         "name TEXT NOT NULL",
         "record_json TEXT",
         "tombstone INTEGER NOT NULL DEFAULT 0",
         "created_at TEXT NOT NULL",
     }},
    {"branch_event",
     {
         "event_id TEXT PK1",
         "device_id TEXT NOT NULL",
         "terminal_id TEXT",
         "aggregate_type TEXT NOT NULL",
         "local_id TEXT NOT NULL",
         "sequence_no INTEGER NOT NULL",
         "payload_hash TEXT NOT NULL",
         "status TEXT NOT NULL DEFAULT 'at_hub'",
         "erp_name TEXT",
         "erp_modified TEXT",
         "totals_json TEXT",
         "fawtara_status TEXT",
         "error_code TEXT",
         "error_message TEXT",
         "retryable INTEGER",
         "received_at TEXT NOT NULL",
         "updated_at TEXT NOT NULL",
         "result_json TEXT",
     }},
    {"branch_invoice",
     {
         "local_id TEXT PK1",
         "device_id TEXT NOT NULL",
         "device_short TEXT",
         "event_id TEXT",
         "offline_number TEXT NOT NULL",
         "erp_name TEXT",
         "is_return INTEGER NOT NULL DEFAULT 0",
         "return_against_local_id TEXT",
         "return_against_erp TEXT",
         "customer TEXT",
         "customer_local_id TEXT",
         "customer_name TEXT",
         "cashier TEXT",
         "shift_local_id TEXT",
         "currency TEXT NOT NULL",
         "grand_total TEXT NOT NULL",
         "rounded_total TEXT NOT NULL",
         "posting_date TEXT NOT NULL",
         "posting_time TEXT NOT NULL",
         "sync_state TEXT NOT NULL",
         "sync_error TEXT",
         "fawtara_status TEXT",
         "payload_json TEXT NOT NULL",
         "created_at TEXT NOT NULL",
         "updated_at TEXT NOT NULL",
         "synced_at TEXT",
     }},
    {"branch_stock_line",
     {
         "invoice_local_id TEXT NOT NULL PK1",
         "line_no INTEGER NOT NULL PK2",
         "item_code TEXT NOT NULL",
         "warehouse TEXT",
         "stock_qty TEXT NOT NULL",
         "batch_no TEXT",
     }},
    {"branch_shift",
     {
         "local_id TEXT PK1",
         "device_id TEXT NOT NULL",
         "device_short TEXT",
         "shift_number TEXT NOT NULL",
         "cashier TEXT",
         "opened_at TEXT",
         "closed_at TEXT",
         "sync_state TEXT NOT NULL",
         "erp_name TEXT",
         "payload_json TEXT NOT NULL",
         "created_at TEXT NOT NULL",
         "updated_at TEXT NOT NULL",
     }},
    {"branch_held_bill",
     {
         "local_id TEXT PK1",
         "label TEXT NOT NULL",
         "customer_local_id TEXT",
         "customer_name TEXT NOT NULL",
         "cart_json TEXT NOT NULL",
         "line_count INTEGER NOT NULL",
         "total TEXT NOT NULL",
         "held_at TEXT NOT NULL",
         "held_by_device TEXT NOT NULL",
         "held_by_name TEXT",
     }},
    {"branch_receipt",
     {
         "local_id TEXT PK1",
         "device_id TEXT NOT NULL",
         "event_id TEXT",
         "customer TEXT",
         "customer_local_id TEXT",
         "amount_minor INTEGER NOT NULL",
         "sync_state TEXT NOT NULL",
         "created_at TEXT NOT NULL",
         "updated_at TEXT NOT NULL",
         "cash INTEGER NOT NULL DEFAULT 0",
         "first_sent_at TEXT",
         "synced_at TEXT",
     }},
    {"branch_credit",
     {
         "customer_key TEXT PK1",
         "unsynced_minor INTEGER NOT NULL",
         "fetched_at TEXT NOT NULL",
     }},
    {"pin_attempt",
     {
         "user TEXT PK1",
         "failures INTEGER NOT NULL DEFAULT 0",
         "lockouts INTEGER NOT NULL DEFAULT 0",
         "locked_until TEXT",
         "lockout_secs INTEGER NOT NULL DEFAULT 0",
         "last_failure_at TEXT NOT NULL",
         "lock_left_ms INTEGER",
         "boot_anchor_ms INTEGER",
         "failure_boot_ms INTEGER",
     }},
    {"pin_device_guard",
     {
         "id INTEGER PK1",
         "failures INTEGER NOT NULL DEFAULT 0",
         "window_at TEXT",
         "window_boot_ms INTEGER",
         "lockouts INTEGER NOT NULL DEFAULT 0",
         "locked_until TEXT",
         "lockout_secs INTEGER NOT NULL DEFAULT 0",
         "lock_left_ms INTEGER",
         "boot_anchor_ms INTEGER",
         "last_failure_at TEXT",
         "failure_boot_ms INTEGER",
     }},
    {"pin_remote_attempt",
     {
         "caller TEXT PK1",
         "failures INTEGER NOT NULL DEFAULT 0",
         "lockouts INTEGER NOT NULL DEFAULT 0",
         "locked_until TEXT",
         "lockout_secs INTEGER NOT NULL DEFAULT 0",
         "last_failure_at TEXT NOT NULL",
         "lock_left_ms INTEGER",
         "boot_anchor_ms INTEGER",
         "failure_boot_ms INTEGER",
     }},
    {"hub_push_event",
     {
         "seq INTEGER PK1",
         "ext TEXT NOT NULL",
         "kind TEXT NOT NULL",
         "topics TEXT NOT NULL",
         "data TEXT NOT NULL",
         "created_at TEXT NOT NULL",
     }},
    {"hub_push_meta",
     {
         "key TEXT PK1",
         "value TEXT NOT NULL",
     }},
    {"hub_client",
     {
         "client_id TEXT PK1",
         "ext TEXT NOT NULL",
         "kind TEXT NOT NULL",
         "name TEXT NOT NULL",
         "scope TEXT NOT NULL",
         "secret_salt TEXT NOT NULL",
         "secret_hash TEXT NOT NULL",
         "revoked INTEGER NOT NULL DEFAULT 0",
         "created_at TEXT NOT NULL",
         "last_seen_at TEXT",
         "last_peer TEXT",
     }},
    {"hub_client_code",
     {
         "code_hash TEXT PK1",
         "ext TEXT NOT NULL",
         "kind TEXT NOT NULL",
         "name TEXT NOT NULL",
         "scope TEXT NOT NULL",
         "expires_at TEXT NOT NULL",
         "attempts INTEGER NOT NULL DEFAULT 0",
         "used_at TEXT",
         "used_by TEXT",
         "created_at TEXT NOT NULL",
     }},
    {"branch_terminal_bootstrap",
     {
         "device_id TEXT PK1",
         "bootstrap_json TEXT NOT NULL",
         "fetched_at TEXT NOT NULL",
     }},
    {"branch_device",
     {
         "device_id TEXT PK1",
         "name TEXT NOT NULL",
         "is_master INTEGER NOT NULL DEFAULT 0",
         "updated_at TEXT NOT NULL",
     }},
    {"branch_held_bill_taken",
     {
         "device_id TEXT PK1",
         "local_id TEXT NOT NULL",
         "event_type TEXT NOT NULL",
         "bill_json TEXT NOT NULL",
         "taken_at TEXT NOT NULL",
     }},
};

// Every view with its columns, written as the tables' are.
const std::vector<TableColumns> kViews = {
    {"sync_outbox_state_count",
     {
         "state",
         "events INTEGER",
     }},
};

// Indexes made by CREATE INDEX: "name ON table(columns) [UNIQUE] [PARTIAL]".
const std::vector<std::string_view> kIndexes = {
    "idx_item_code_nocase ON item(item_code COLLATE NOCASE)",
    "idx_item_name_nocase ON item(item_name COLLATE NOCASE)",
    "idx_item_barcode_item ON item_barcode(item_code)",
    "idx_item_price_item ON item_price(item_code, uom)",
    "idx_stock_item ON stock_snapshot(item_code, warehouse)",
    "idx_batch_item ON batch(item_code)",
    "idx_pricing_rule_enabled ON pricing_rule(disabled, apply_on)",
    "idx_customer_name ON customer(customer_name_lc)",
    "idx_customer_mobile ON customer(mobile_no)",
    "sales_invoice_erp_name ON sales_invoice(erp_name) UNIQUE PARTIAL",
    "idx_sales_invoice_return_local ON sales_invoice(return_against_local_id) PARTIAL",
    "idx_sales_invoice_return_erp ON sales_invoice(return_against_erp) PARTIAL",
    "idx_sales_invoice_shift ON sales_invoice(shift_local_id, created_at, offline_number)",
    "idx_sales_invoice_sync_state ON sales_invoice(sync_state)",
    "idx_sales_invoice_posting_date ON sales_invoice(posting_date, posting_time, created_at, offline_number)",
    "idx_sales_invoice_return_branch ON sales_invoice(return_against_branch_id) PARTIAL",
    "sales_invoice_on_account ON sales_invoice(customer, customer_local_id) PARTIAL",
    "idx_sales_invoice_item_batch ON sales_invoice_item(batch_no) PARTIAL",
    "sales_invoice_payment_terminal ON sales_invoice_payment(terminal_payment_id) UNIQUE PARTIAL",
    "terminal_payment_open ON terminal_payment(terminal, bill_reference, state)",
    "idx_shift_one_open ON shift(status) UNIQUE PARTIAL",
    "idx_shift_opened ON shift(opened_at)",
    "idx_held_bill_held ON held_bill(held_at)",
    "shift_paid_out_shift ON shift_paid_out(shift_local_id)",
    "pos_expense_shift ON pos_expense(shift_local_id)",
    "pos_expense_photo ON pos_expense(photo_state)",
    "account_receipt_shift ON account_receipt(shift_local_id)",
    "account_receipt_customer ON account_receipt(customer_key)",
    "account_receipt_client_ref ON account_receipt(client_ref) UNIQUE PARTIAL",
    "idx_print_job_doc ON print_job(local_document_id)",
    "idx_print_job_requested ON print_job(requested_at)",
    "idx_audit_entity ON audit_event(entity_type, entity_id) PARTIAL",
    "idx_outbox_ready ON sync_outbox(state, next_attempt_at, sequence_no)",
    "idx_hub_terminal_device ON hub_terminal(device_id) UNIQUE PARTIAL",
    "idx_hub_relay_entity_seq ON hub_relay_log(entity, seq)",
    "idx_branch_event_local ON branch_event(local_id)",
    "idx_branch_invoice_created ON branch_invoice(created_at)",
    "idx_branch_invoice_offline ON branch_invoice(offline_number)",
    "idx_branch_invoice_erp ON branch_invoice(erp_name)",
    "idx_branch_invoice_return_local ON branch_invoice(return_against_local_id)",
    "idx_branch_invoice_return_erp ON branch_invoice(return_against_erp)",
    "idx_branch_stock_line_item ON branch_stock_line(item_code)",
    "idx_branch_held_bill_held ON branch_held_bill(held_at)",
    "branch_receipt_by_customer ON branch_receipt(customer)",
    "branch_receipt_by_local_customer ON branch_receipt(customer_local_id)",
    "hub_push_event_ext ON hub_push_event(ext, seq)",
    "hub_push_event_created ON hub_push_event(created_at)",
};

// UNIQUE constraints of columns and tables.
const std::vector<std::string_view> kUniqueConstraints = {
    "item(item_code)",
    "customer(erp_name)",
    "sales_invoice(offline_number)",
    "terminal_payment(used_by_invoice)",
    "shift(shift_number)",
    "sync_outbox(event_id)",
    "sync_outbox(aggregate_type, aggregate_local_id, sequence_no)",
    "erp_identity_map(doctype, erp_name)",
    "hub_relay_log(entity, name)",
};

// Spelled as foreign_keys() builds them, child table and column first, then the parent. The text
// carries no ON DELETE or ON UPDATE action, so this list does not show a change in those.
const std::vector<std::string_view> kForeignKeys = {
    "sales_invoice.return_against_local_id -> sales_invoice(local_id)",
    "sales_invoice.customer_local_id -> customer(local_id)",
    "sales_invoice.shift_local_id -> shift(local_id)",
    "sales_invoice_item.invoice_local_id -> sales_invoice(local_id)",
    "sales_invoice_tax.invoice_local_id -> sales_invoice(local_id)",
    "sales_invoice_payment.invoice_local_id -> sales_invoice(local_id)",
    "shift_payment.shift_local_id -> shift(local_id)",
    "shift_paid_out.shift_local_id -> shift(local_id)",
    "sync_outbox.depends_on_event_id -> sync_outbox(event_id)",
    "branch_stock_line.invoice_local_id -> branch_invoice(local_id)",
};

// Names and tables are all that is pinned here. What the counting triggers do is tested further
// down, where rows are changed and the kept counts are compared with a recount.
const std::vector<std::string_view> kTriggers = {
    "item_fts_ai ON item",
    "item_fts_ad ON item",
    "item_fts_au ON item",
    "sync_outbox_receipt_first_sent ON sync_outbox",
    "sync_outbox_counted_in ON sync_outbox",
    "sync_outbox_counted_out ON sync_outbox",
    "sync_outbox_counted_moved ON sync_outbox",
    // None may rewrite a line column the invoice reader reads: a recorded
    // sale answers from the lines it wrote.
    "unsynced_stock_line_removed ON sales_invoice_item",
    "unsynced_stock_line_changed ON sales_invoice_item",
    "unsynced_stock_invoice_state ON sales_invoice",
    "unsynced_stock_invoice_removed ON sales_invoice",
    "pricing_version_on_pricing_rule_insert ON pricing_rule",
    "pricing_version_on_pricing_rule_update ON pricing_rule",
    "pricing_version_on_pricing_rule_delete ON pricing_rule",
    "pricing_version_on_item_group_insert ON item_group",
    "pricing_version_on_item_group_update ON item_group",
    "pricing_version_on_item_group_delete ON item_group",
    "pricing_version_on_item_insert ON item",
    "pricing_version_on_item_update ON item",
    "pricing_version_on_item_delete ON item",
    "pricing_version_on_item_price_insert ON item_price",
    "pricing_version_on_item_price_update ON item_price",
    "pricing_version_on_item_price_delete ON item_price",
    "pricing_version_on_item_uom_insert ON item_uom",
    "pricing_version_on_item_uom_update ON item_uom",
    "pricing_version_on_item_uom_delete ON item_uom",
};

// The place in this list gives the version: the first name is version 1, the last is version 48. A
// new migration needs a name at the end here as well as a checksum pin.
const std::vector<std::string_view> kCoreNames = {
    "0001_initial",
    "0002_shifts_held_bills",
    "0003_cashiers",
    "0004_counter_features",
    "0005_promotions",
    "0006_fawtara_status",
    "0007_site_timezone",
    "0008_branch_hub",
    "0009_batches",
    "0010_item_batch_flags",
    "0011_tax_rows",
    "0012_payment_terminals",
    "0013_whole_number_uoms",
    "0014_item_group_name_ar",
    "0015_cashier_roles",
    "0016_pin_lockout",
    "0017_device_access",
    "0018_hub_repair_remote_pins",
    "0019_shift_paid_out",
    "0020_cashier_pin_source",
    "0021_expenses",
    "0022_credit",
    "0023_receive_payment",
    "0024_receipt_controls",
    "0025_receipt_invoices",
    "0026_customer_credit_flag",
    "0027_customer_location",
    "0028_customer_credit_overdue",
    "0029_facility_undo",
    "0030_one_outbox_aggregate_index",
    "0031_unsynced_stock",
    "0032_held_bill_last_take",
    "0033_branch_invoice_synced_at",
    "0034_fingerprints_upper_case",
    "0035_outbox_state_counts",
    "0036_invoices_in_report_order",
    "0037_pricing_version",
    "0038_unsynced_stock_states_spelled_out",
    "0039_return_indexes_of_returns_only",
    "0040_outbox_by_sequence",
    "0041_no_invoice_creation_index",
    "0042_invoice_taxes_and_payments_by_key",
    "0043_outbox_state_counts_beside_the_sequence",
    "0044_invoice_names_indexed_when_known",
    "0045_lines_counted_by_their_insert",
    "0046_audit_events_numbered_by_rowid",
    "0047_invoice_lines_by_key",
    "0048_audit_entity_index_of_what_is_read",
};

// ---------------------------------------------------------------------------
// Database helpers

using namespace std::chrono;

// Nine hours after midnight of that day on the system clock. Each open gets this same instant, so
// nothing in these tests depends on the time of the run.
const Instant kNow = sys_days{2026y / 3 / 7} + 9h;

// The default modules of TillFile::open, so a plain open() builds the core tables and those of
// both modules together. kTables describes that sum, not the core list alone. The default argument
// is a span over this array, which therefore has to outlive the call.
const MigrationModule kHubModules[] = {hub_push_module(), branch_module()};

// clang-format on

// A till's database file in a folder of its own. Each open is a start-up of a
// build that knows the given lists.
class TillFile {
 public:
  // Uses the same path on each call, so a second call on one object is an upgrade of what the
  // first left behind. For example open(core_migrations().first(8), {}) makes a version 8 file
  // without modules, and a later open() brings it versions 9 to 48 and both modules. The tests end
  // the block of the earlier connection first, so the file is closed before it is opened again.
  Connection open(std::span<const Migration> core = core_migrations(),
                  std::span<const MigrationModule> modules = kHubModules) {
    auto db = open_database(dir_ / "tovira-restaurant.db", dir_ / "backups", {core, modules}, kNow);
    // Thrown because the function returns a value, and GoogleTest's ASSERT macros can only be used
    // where the function returns void. The exception fails the running test and carries the
    // message of the failed open.
    if (!db) throw std::runtime_error(db.error().message);
    return std::move(*db);
  }

 private:
  // One folder for the life of the object, shared by its successive opens. Two TillFile objects in
  // a test, such as `upgraded` and `made`, have separate folders and so separate databases.
  testing::TempDir dir_;
};

// The first column of every row.
template <class... Args>
std::vector<std::string> texts(Connection& db, std::string_view sql, const Args&... args) {
  std::vector<std::string> values;
  // Each row is a tuple of one string that is not read again, so its text is moved out. Many
  // queries passed in join columns with ||, where a single NULL turns the whole text into NULL;
  // that is why they wrap the columns that may be NULL in ifnull(..., '-').
  for (auto& [value] : db.query<std::string>(sql, args...)) values.push_back(std::move(value));
  return values;
}

// Works on its own copy, so the caller's list keeps its order. Duplicates stay in: an object found
// twice does not equal a list that names it once.
std::vector<std::string> sorted(std::vector<std::string> values) {
  std::ranges::sort(values);
  return values;
}

// For the pinned lists, which hold views. It makes strings of them so that both sides of a
// comparison have one type, and then calls the overload above, which matches a vector of strings.
std::vector<std::string> sorted(const std::vector<std::string_view>& values) {
  return sorted(std::vector<std::string>(values.begin(), values.end()));
}

// The schema's tables, without FTS shadow tables and the runner's history.
std::vector<std::string> schema_tables(Connection& db) {
  return texts(db,
               "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
               "AND name NOT IN (SELECT name FROM pragma_table_list WHERE type = 'shadow') "
               "AND name NOT IN ('migration_history', 'module_migration_history')");
}

// "col, col COLLATE NOCASE" of an index's key columns.
std::string index_columns(Connection& db, const std::string& index) {
  std::string text;
  for (const auto& [name, collation] : db.query<std::optional<std::string>, std::string>(
           "SELECT name, coll FROM pragma_index_xinfo(?1) WHERE key = 1 ORDER BY seqno", index)) {
    if (!text.empty()) text += ", ";
    // The name is NULL where the index holds an expression instead of a column. It then adds
    // nothing to the text, so such an index cannot pass for one on a named column.
    text += name.value_or("");
    // BINARY is SQLite's default collation and is left out to keep the pins short. An index with
    // NOCASE reads "item_code COLLATE NOCASE", so losing the collation would show as a changed
    // text.
    if (collation != "BINARY") text += " COLLATE " + collation;
  }
  return text;
}

// Over all tables, one text per index of the origin ('c' made by CREATE
// INDEX, 'u' by a UNIQUE constraint).
std::vector<std::string> indexes(Connection& db, std::string_view origin) {
  std::vector<std::string> found;
  for (const std::string& table : schema_tables(db)) {
    for (const auto& [name, unique, partial] : db.query<std::string, bool, bool>(
             "SELECT name, \"unique\", partial FROM pragma_index_list(?1) WHERE origin = ?2", table, origin)) {
      std::string text = table + "(" + index_columns(db, name) + ")";
      // Names are added for created indexes only, since SQLite itself names the ones behind UNIQUE
      // constraints. The index on batch reads "idx_batch_item ON batch(item_code)" with origin
      // 'c', while the constraint on item reads just "item(item_code)" with origin 'u'.
      if (origin == "c") {
        text = name + " ON " + text;
        if (unique) text += " UNIQUE";
        // Tells that the index has a WHERE clause, not what the clause says. The tests that
        // compare an upgraded schema with a new one do compare the full SQL.
        if (partial) text += " PARTIAL";
      }
      found.push_back(std::move(text));
    }
  }
  return found;
}

std::vector<std::string> foreign_keys(Connection& db) {
  std::vector<std::string> found;
  for (const std::string& table : schema_tables(db)) {
    for (const auto& [from, target, to] : db.query<std::string, std::string, std::optional<std::string>>(
             "SELECT \"from\", \"table\", \"to\" FROM pragma_foreign_key_list(?1)", table)) {
      found.push_back(table + "." + from + " -> " + target + "(" + to.value_or("") + ")");
    }
  }
  return found;
}

// ---------------------------------------------------------------------------
// The finished schema

// A table's or view's columns in order, written as the pins are.
std::vector<std::string> columns(Connection& db, const std::string& table) {
  std::vector<std::string> actual;
  // hidden = 1 are the internal columns of a virtual table.
  for (const auto& [name, type, not_null, default_value, pk] :
       db.query<std::string, std::string, bool, std::optional<std::string>, std::int64_t>(
           "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_xinfo(?1) "
           "WHERE hidden != 1 ORDER BY cid",
           table)) {
    std::string text = name;
    // The type is empty for the columns of the FTS table and for a view column whose type SQLite
    // cannot tell, so their pins are a bare name such as "state".
    if (!type.empty()) text += " " + type;
    if (not_null) text += " NOT NULL";
    // SQLite hands back the default as it was written in the SQL, quotes included. The text
    // default '0' and the number 0 therefore read apart, which matters for columns such as
    // reserved_qty, stored as text.
    if (default_value) text += " DEFAULT " + *default_value;
    if (pk != 0) text += " PK" + std::to_string(pk);
    actual.push_back(std::move(text));
  }
  return actual;
}

// Goes through the pinned tables, so a table absent from the database gives an empty column list
// and fails. A table the database has beyond the pins is caught by
// TablesAreExactlyTheExpectedOnes.
TEST(CoreSchema, EveryTableHasItsColumnsInOrder) {
  TillFile till;
  auto db = till.open();
  for (const TableColumns& expected : kTables) {
    const std::string table(expected.table);
    EXPECT_EQ(columns(db, table), std::vector<std::string>(expected.columns.begin(), expected.columns.end())) << table;
  }
}

// Checks both directions in one test: each pinned view has its columns, and the database holds no
// view besides the pinned ones.
TEST(CoreSchema, ViewsAreExactlyTheExpectedOnesWithTheirColumns) {
  TillFile till;
  auto db = till.open();
  std::vector<std::string_view> expected;
  for (const TableColumns& view : kViews) {
    expected.push_back(view.table);
    EXPECT_EQ(columns(db, std::string(view.table)), std::vector<std::string>(view.columns.begin(), view.columns.end()))
        << view.table;
  }
  // The last comparison is by name only and catches a view that was added without a pin, which the
  // loop above would not visit.
  EXPECT_EQ(sorted(texts(db, "SELECT name FROM sqlite_master WHERE type = 'view'")), sorted(expected));
}

// The counterpart of the column test: it looks at names alone, and fails for a table too many as
// well as for one too few. A new table therefore needs an entry in kTables even if no other test
// touches it.
TEST(CoreSchema, TablesAreExactlyTheExpectedOnes) {
  TillFile till;
  auto db = till.open();
  std::vector<std::string_view> expected;
  for (const TableColumns& t : kTables) expected.push_back(t.table);
  EXPECT_EQ(sorted(schema_tables(db)), sorted(expected));
}

// The indexes come back grouped by table and in SQLite's own order within a table, so both sides
// are sorted before they are compared.
TEST(CoreSchema, Indexes) {
  TillFile till;
  auto db = till.open();
  EXPECT_EQ(sorted(indexes(db, "c")), sorted(kIndexes));
}

// Both come from the table definitions, so a migration that makes a table anew has to declare them
// again. Leaving one out would show here as a text that is gone from the list.
TEST(CoreSchema, UniqueConstraintsAndForeignKeys) {
  TillFile till;
  auto db = till.open();
  EXPECT_EQ(sorted(indexes(db, "u")), sorted(kUniqueConstraints));
  EXPECT_EQ(sorted(foreign_keys(db)), sorted(kForeignKeys));
}

// In sqlite_master tbl_name is the table a trigger is attached to. SQLite drops a table's triggers
// together with the table, so a migration that replaces a table must create its triggers again;
// one left out shortens this list.
TEST(CoreSchema, Triggers) {
  TillFile till;
  auto db = till.open();
  EXPECT_EQ(sorted(texts(db, "SELECT name || ' ON ' || tbl_name FROM sqlite_master WHERE type = 'trigger'")),
            sorted(kTriggers));
}

// ---------------------------------------------------------------------------
// The migration lists

TEST(CoreMigrations, VersionsAreContiguousAndNamed) {
  // A list with the names it must have. The module text is empty for the core list and is used in
  // failure messages only.
  struct Case {
    std::string_view module;
    std::span<const Migration> migrations;
    std::vector<std::string_view> names;
  };
  const Case cases[] = {
      {"", core_migrations(), kCoreNames},
      {"pos_core_hub_push", hub_push_module().migrations, {"0001_push_channel"}},
      {"pos_core_branch",
       branch_module().migrations,
       {"0001_relay_results_terminal_bootstrap", "0002_branch_device_directory"}},
  };
  // The names are compared as literals and not through a shared constant, so that renaming a
  // module cannot pass unnoticed.
  EXPECT_EQ(hub_push_module().name, "pos_core_hub_push");
  EXPECT_EQ(branch_module().name, "pos_core_branch");
  for (const Case& c : cases) {
    // Must stop the test on a mismatch, because the loop below reads the names by an index that
    // runs over the migrations.
    ASSERT_EQ(c.migrations.size(), c.names.size()) << c.module;
    for (std::size_t i = 0; i < c.migrations.size(); ++i) {
      // The version is the index plus one: index 0 holds version 1 and index 47 of the core list
      // version 48. The upgrade tests rely on this, since they take first(39) to mean versions 1
      // to 39.
      EXPECT_EQ(c.migrations[i].version, static_cast<std::int64_t>(i + 1)) << c.module << " " << c.names[i];
      EXPECT_EQ(c.migrations[i].name, c.names[i]) << c.module;
    }
  }
}

// Runs version 1 alone, with an empty module list, so no later migration can have made or changed
// the row.
TEST(CoreMigrations, FirstMigrationSeedsTheFreeSyncLease) {
  TillFile till;
  auto db = till.open(core_migrations().first(1), {});
  using Lease = std::tuple<std::int64_t, std::optional<std::string>, std::optional<std::string>>;
  // One row with the id 1, and neither owner nor end time, is how a lease held by no one looks.
  // The additional parentheses around both arguments keep the commas inside them from splitting
  // the macro's arguments.
  EXPECT_EQ((db.query<std::int64_t, std::optional<std::string>, std::optional<std::string>>(
                "SELECT id, owner, lease_until FROM sync_lease")),
            (std::vector<Lease>{{1, std::nullopt, std::nullopt}}));
}

TEST(CoreMigrations, UpgradeFromVersion8ForgetsTheCursorsOfWidenedEntities) {
  TillFile till;
  {
    // Stops at version 8 to write cursors as a till of that version would have them. The block
    // closes this connection before the upgrade opens the file.
    auto db = till.open(core_migrations().first(8), {});
    db.execute_batch(
        "INSERT INTO sync_cursor (doctype, cursor, modified_watermark) VALUES "
        "('item', 'c1', 'm'), ('item_group', 'c2', 'm'), ('cashier', 'c3', 'm'), ('customer', 'c4', 'm')");
  }
  auto db = till.open();
  // Four cursors go in and one is left. With its row gone, an entity has no stored place to go on
  // from; the customer's cursor must survive, so the upgrade may not simply empty the table.
  EXPECT_EQ(texts(db, "SELECT doctype FROM sync_cursor"), std::vector<std::string>{"customer"});
}

// Looks at the index names on both sides of a single version: one index before, two others after,
// and the old name gone.
TEST(CoreMigrations, Migration24ReplacesTheBranchReceiptCustomerIndex) {
  TillFile till;
  // The pattern finds the indexes named after the table. It leaves out the one behind the primary
  // key, whose name begins with sqlite_autoindex.
  const std::string probe = "SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'branch_receipt%'";
  {
    auto db = till.open(core_migrations().first(23), {});
    EXPECT_EQ(texts(db, probe), std::vector<std::string>{"branch_receipt_customer"});
  }
  // Opens with 24 and not with the full list, so the result belongs to this version alone and a
  // later change to these indexes would not disturb the test.
  auto db = till.open(core_migrations().first(24), {});
  EXPECT_EQ(sorted(texts(db, probe)),
            (std::vector<std::string>{"branch_receipt_by_customer", "branch_receipt_by_local_customer"}));
}

// The counts are kept by triggers as events change, and those cannot see events written before the
// triggers existed. The upgrade has to count such rows once by itself.
TEST(CoreMigrations, Migration35CountsTheEventsAlreadyQueued) {
  TillFile till;
  {
    auto db = till.open(core_migrations().first(34), {});
    // Serves as event id and sequence number at once, e1 with 1 up to e7 with 7, which keeps both
    // unique as the table demands.
    int n = 0;
    for (const char* state : {"pending", "pending", "retry", "leased", "blocked", "done", "done"}) {
      ++n;
      db.execute(
          "INSERT INTO sync_outbox (event_id, aggregate_type, aggregate_local_id, operation, payload_json, "
          "payload_hash, sequence_no, label, state, created_at, updated_at) "
          "VALUES (?1, 'Sales Invoice', ?1, 'submit', '{}', 'h', ?2, 'Sale', ?3, 't', 't')",
          fmt::format("e{}", n), n, state);
    }
  }
  auto db = till.open();
  // The seven events above hold two pending, two done and one each of retry, leased and blocked.
  // Joining the state and its number gives one text per state that can be compared in a list.
  EXPECT_EQ(texts(db, "SELECT state || '=' || events FROM sync_outbox_state_count ORDER BY state"),
            (std::vector<std::string>{"blocked=1", "done=2", "leased=1", "pending=2", "retry=1"}));
  // Four is two pending plus one retry plus one leased, and one is the blocked event. The two done
  // events are in neither number.
  EXPECT_EQ(outbox_counts(db), (OutboxCounts{4, 1}));
}

TEST(CoreMigrations, Migration40KeepsTheOutboxAsItWasAndItsDependenciesChecked) {
  // Every column of every event, in sequence order.
  constexpr const char* kRows =
      "SELECT event_id || ' ' || sequence_no || ' ' || ifnull(depends_on_event_id, '-') || ' ' || state || ' ' "
      "|| payload_json || ' ' || attempt_count || ' ' || ifnull(next_attempt_at, '-') || ' ' "
      "|| ifnull(origin_device_id, '-') || ' ' || ifnull(origin_sequence_no, '-') FROM sync_outbox ORDER BY "
      "sequence_no";
  // One text for each object in the database, including the SQL that made it. SQLite stores no SQL
  // for the indexes it makes by itself, hence the ifnull. Equal lists mean that an upgraded file
  // and a new one agree even on the conditions of indexes and the bodies of triggers.
  constexpr const char* kSchema =
      "SELECT type || ' ' || name || ' ' || tbl_name || ' ' || ifnull(sql, '') FROM sqlite_master ORDER BY type, name";
  // The payload is built from the sequence number, so event 5 carries {"n":5} and a row mixed up
  // in the copy would show. The event with number 7 alone gets an origin device and the origin
  // number 41, so those columns are copied both filled and NULL. A null depends_on is stored as
  // NULL.
  const auto insert = [](Connection& db, const std::string& id, int sequence, const char* depends_on,
                         const char* state) {
    db.execute(
        "INSERT INTO sync_outbox (event_id, aggregate_type, aggregate_local_id, operation, payload_json, "
        "payload_hash, sequence_no, depends_on_event_id, label, state, created_at, updated_at, origin_device_id, "
        "origin_sequence_no) VALUES (?1, 'Sales Invoice', ?1, 'submit', '{\"n\":' || ?2 || '}', 'h', ?2, ?3, "
        "'Sale', ?4, 't', 't', CASE WHEN ?2 = 7 THEN 'dev-2' END, CASE WHEN ?2 = 7 THEN 41 END)",
        id, sequence, depends_on == nullptr ? std::optional<std::string>() : std::optional<std::string>(depends_on),
        state);
  };
  TillFile upgraded;
  std::vector<std::string> before;
  {
    // Here the modules are left at their default, so the file has them already and the upgrade is
    // about the core list from version 40 on.
    auto db = upgraded.open(core_migrations().first(39));
    // Inserted out of sequence order, one depending on an event with a
    // later number.
    insert(db, "e5", 5, nullptr, "done");
    // e5 has to be stored before this row, as the foreign key is checked at once. In sequence
    // order, though, e2 comes before the e5 it names, so a copy made in that order meets a
    // dependency that is not there yet.
    insert(db, "e2", 2, "e5", "pending");
    insert(db, "e7", 7, "e2", "retry");
    insert(db, "e3", 3, "e5", "blocked");
    // Taken after the last insert and read in sequence order, so the comparison after the upgrade
    // does not depend on how the rows are stored.
    before = texts(db, kRows);
  }
  auto db = upgraded.open();
  EXPECT_EQ(texts(db, kRows), before);
  // The two are e2, pending, and e7, to be tried again; the one is the blocked e3. e5 is done and
  // not counted. The same numbers as before the upgrade show that copying the rows did not count
  // them a second time.
  EXPECT_EQ(outbox_counts(db), (OutboxCounts{2, 1}));

  // A second database that got the full list from the start, to serve as the measure for the
  // upgraded one.
  TillFile made;
  auto fresh = made.open();
  // Nothing is left naming the table the rows were copied from, and no
  // foreign key anywhere points at a row that is not there.
  EXPECT_EQ(texts(db, kSchema), texts(fresh, kSchema));
  EXPECT_EQ(texts(db, "SELECT name FROM sqlite_master WHERE sql LIKE '%sync_outbox_v39%'"), std::vector<std::string>{});
  EXPECT_EQ(texts(db, "PRAGMA foreign_key_check"), std::vector<std::string>{});

  // The rules run on the new table: counted in, and a dependency on no event refused.
  insert(db, "e8", 8, "e7", "pending");
  // e8 is pending, so the first number goes from 2 to 3. This shows that the counting triggers are
  // attached to the table now in use.
  EXPECT_EQ(outbox_counts(db), (OutboxCounts{3, 1}));
  EXPECT_THROW(insert(db, "e9", 9, "no-such-event", "pending"), SqliteError);
  // The id e10 is new, but the number 8 already belongs to e8. sequence_no is the primary key, so
  // the insert has to fail on that alone.
  EXPECT_THROW(insert(db, "e10", 8, nullptr, "pending"), SqliteError);
  // Neither refused insert left a row. e8 is the single event added to the four from before the
  // upgrade.
  EXPECT_EQ(texts(db, "SELECT event_id FROM sync_outbox ORDER BY sequence_no"),
            (std::vector<std::string>{"e2", "e3", "e5", "e7", "e8"}));
}

TEST(CoreMigrations, Migration42KeepsEveryTaxAndPaymentRowAndItsKeys) {
  // Joins all columns of a tax row and orders by its key, so the comparison does not depend on the
  // order in which the table keeps its rows. These columns are NOT NULL, so no ifnull is needed.
  constexpr const char* kTaxes =
      "SELECT invoice_local_id || ' ' || idx || ' ' || charge_type || ' ' || account_head || ' ' || description "
      "|| ' ' || rate || ' ' || included_in_print_rate || ' ' || tax_amount_minor FROM sales_invoice_tax "
      "ORDER BY invoice_local_id, idx";
  // The last three columns may be NULL and are replaced by '-'. Without that, a payment with no
  // terminal payment would make its whole text NULL.
  constexpr const char* kPayments =
      "SELECT invoice_local_id || ' ' || idx || ' ' || mode_of_payment || ' ' || payment_type || ' ' || amount_minor "
      "|| ' ' || tendered_minor || ' ' || ifnull(reference, '-') || ' ' || ifnull(card_last4, '-') || ' ' "
      "|| ifnull(terminal_payment_id, '-') FROM sales_invoice_payment ORDER BY invoice_local_id, idx";
  constexpr const char* kSchema =
      "SELECT type || ' ' || name || ' ' || tbl_name || ' ' || ifnull(sql, '') FROM sqlite_master ORDER BY type, name";
  // The values follow from the place: idx 2 gives the amount 200 and the reference ref-2. Two rows
  // of one invoice therefore differ and cannot be swapped unseen. A null terminal_payment is
  // stored as NULL.
  const auto payment = [](Connection& db, const char* invoice, int idx, const char* terminal_payment) {
    db.execute(
        "INSERT INTO sales_invoice_payment (invoice_local_id, idx, mode_of_payment, payment_type, amount_minor, "
        "tendered_minor, reference, card_last4, terminal_payment_id) VALUES (?1, ?2, 'Card', 'Bank', 100 * ?2, "
        "100 * ?2, 'ref-' || ?2, '4242', ?3)",
        std::string_view(invoice), idx,
        terminal_payment == nullptr ? std::optional<std::string>() : std::optional<std::string>(terminal_payment));
  };
  TillFile upgraded;
  std::vector<std::string> taxes;
  std::vector<std::string> payments;
  {
    auto db = upgraded.open(core_migrations().first(41));
    // The heads come first, because taxes and payments refer to them by a foreign key that is
    // checked when the row is written.
    for (const char* id : {"L2", "L1"}) {
      db.execute(
          "INSERT INTO sales_invoice (local_id, offline_number, pos_profile, company, customer_name, posting_date, "
          "posting_time, currency, currency_precision, total_qty, total_minor, net_total_minor, total_taxes_minor, "
          "grand_total_minor, rounding_adjustment_minor, rounded_total_minor, paid_amount_minor, change_amount_minor, "
          "tax_breakdown_json, cashier, sync_state, created_at, updated_at) "
          "VALUES (?1, ?1, 'P', 'C', 'Walk-in', '2026-12-20', '10:00:00', 'JOD', 3, '1', 0, 0, 0, 0, 0, 0, 0, 0, "
          "'[]', 'u', 'queued', 'x', 'x')",
          std::string_view(id));
    }
    // Rows written out of key order.
    for (const auto& [invoice, idx] : {std::pair{"L2", 2}, {"L1", 1}, {"L2", 1}}) {
      // The amounts and the flag come from the place again: idx 1 stores 0 for
      // included_in_print_rate and 16 for the tax, idx 2 stores 1 and 32. Both values of the flag
      // thus pass through the upgrade.
      db.execute(
          "INSERT INTO sales_invoice_tax (invoice_local_id, idx, charge_type, account_head, description, rate, "
          "included_in_print_rate, tax_amount_minor) VALUES (?1, ?2, 'On Net Total', 'VAT - C', 'VAT ' || ?2, "
          "'16', ?2 - 1, 16 * ?2)",
          std::string_view(invoice), idx);
    }
    // Of the three payments this one alone names a terminal payment, so the column is carried over
    // both filled and NULL. The same id is used below to test that it stays unique.
    payment(db, "L2", 2, "tp-1");
    payment(db, "L1", 1, nullptr);
    payment(db, "L2", 1, nullptr);
    // Read at version 41 by the same queries as after the upgrade, so a row lost, doubled or
    // altered on the way changes the list.
    taxes = texts(db, kTaxes);
    payments = texts(db, kPayments);
  }
  auto db = upgraded.open();
  EXPECT_EQ(texts(db, kTaxes), taxes);
  EXPECT_EQ(texts(db, kPayments), payments);

  TillFile made;
  auto fresh = made.open();
  EXPECT_EQ(texts(db, kSchema), texts(fresh, kSchema));
  EXPECT_EQ(texts(db, "PRAGMA foreign_key_check"), std::vector<std::string>{});

  // The keys still hold: one row per invoice and place, a terminal payment
  // once, and no row for an invoice that is not there.
  EXPECT_THROW(payment(db, "L1", 1, nullptr), SqliteError);
  // Place 2 of L1 is still free, so the reused tp-1 is the one thing that can make this insert
  // fail.
  EXPECT_THROW(payment(db, "L1", 2, "tp-1"), SqliteError);
  // No invoice L9 was stored, so this insert must fail on the foreign key.
  EXPECT_THROW(payment(db, "L9", 1, nullptr), SqliteError);
  // The same place is accepted once the terminal payment is a new one, which confirms that tp-1
  // was the reason for the refusal two lines up.
  payment(db, "L1", 2, "tp-2");
  // The query has no ORDER BY, so the order is the one in which SQLite reads the table. The row L1
  // 2 was written last and is still expected second, in key order.
  EXPECT_EQ(texts(db, "SELECT invoice_local_id || ' ' || idx FROM sales_invoice_payment"),
            (std::vector<std::string>{"L1 1", "L1 2", "L2 1", "L2 2"}));
}

// Every column of every row of `table`, with its rowid where it has one, as
// quoted values (a text, a number and NULL read apart), in stored order.
std::vector<std::string> table_rows(Connection& db, const std::string& table) {
  // wr is 1 for a table made WITHOUT ROWID. Such a table has no rowid to select, so the text then
  // starts with an empty string in its place.
  const auto [keyed] = *db.query_row<bool>("SELECT wr FROM pragma_table_list WHERE name = ?1", table);
  std::string row = keyed ? "''" : "rowid";
  // The columns are read from the table as it is now, so the same call before and after an upgrade
  // gives comparable texts only while the columns stay the same. A later migration that adds a
  // column to one of these tables changes the texts and fails the comparison.
  for (const std::string& column : texts(db, "SELECT name FROM pragma_table_info(?1) ORDER BY cid", table)) {
    // quote() writes NULL as the word NULL and puts texts in quotes, so the joined text never
    // becomes NULL. The audit event with the id 9 below reads
    // 9|9|'drawer_opened'|NULL|NULL|NULL|NULL|'t', with its rowid in front.
    row += " || '|' || quote(" + column + ")";
  }
  // Table and column names cannot be bound as parameters, so they are joined into the SQL. The
  // callers pass literals from this test.
  return texts(db, "SELECT " + row + " FROM " + table);
}

// A table's rows as texts without their rowids, sorted: what a table made
// anew by its key keeps.
std::vector<std::string> content_rows(Connection& db, const std::string& table) {
  // Begins with an empty string where table_rows puts the rowid, so each column can be added with
  // the same leading bar.
  std::string row = "''";
  for (const std::string& column : texts(db, "SELECT name FROM pragma_table_info(?1) ORDER BY cid", table)) {
    row += " || '|' || quote(" + column + ")";
  }
  // Sorted by the text itself, since storing a table by its key changes the order in which its
  // rows are read.
  return sorted(texts(db, "SELECT " + row + " FROM " + table));
}

// The heads keep their rowids; their lines, taxes and payments their rows.
std::vector<std::string> invoice_rows(Connection& db, const std::string& table) {
  // For the heads a changed rowid or a changed order counts as a difference; for the other three
  // tables only the values do. The upgrade these are used in goes on through version 47, which
  // stores the lines by their key.
  return table == "sales_invoice" ? table_rows(db, table) : content_rows(db, table);
}

// The unsent stock figure, and the same figure counted again from the lines.
constexpr const char* kUnsentFigure =
    "SELECT item_code || ' ' || warehouse || ' ' || every_warehouse || ' ' || nano || ' ' || inexact "
    "FROM unsynced_stock WHERE nano != 0 OR inexact != 0 ORDER BY 1";
// The rule the kept figure must follow. Lines count while their invoice is in one of four unsent
// states. A line without a warehouse goes under an empty name with every_warehouse 1, and one
// without stock_nano adds nothing to the sum but one to inexact. Rows with both numbers 0 are left
// out here and in the query above, as the kept table may still hold such rows after its lines have
// gone. One queued sale from put_invoice gives "CAKE  1 2000000000 0" and "TEA Stores 0 1000000000
// 0".
constexpr const char* kUnsentRecount =
    "SELECT it.item_code || ' ' || COALESCE(it.warehouse, '') || ' ' || (it.warehouse IS NULL) || ' ' || "
    "SUM(COALESCE(it.stock_nano, 0)) || ' ' || SUM(it.stock_nano IS NULL) FROM sales_invoice si "
    "JOIN sales_invoice_item it ON it.invoice_local_id = si.local_id "
    "WHERE si.sync_state IN ('local', 'queued', 'error', 'blocked') "
    "GROUP BY it.item_code, it.warehouse HAVING SUM(COALESCE(it.stock_nano, 0)) != 0 "
    "OR SUM(it.stock_nano IS NULL) != 0 ORDER BY 1";

// An invoice head in `state` with two lines, a tax and a payment; the lines
// of a return (`against` a sale) take their stock back.
void put_invoice(Connection& db, std::string_view id, std::optional<std::string> erp_name, std::string_view state,
                 std::optional<std::string> against) {
  // Written before its lines, tax and payment, which refer to it by foreign key. is_return follows
  // from `against` being set, and synced_at is filled for the state 'synced' alone. The id also
  // makes the offline number, T1-L1 for L1, so two invoices never share one unless they share the
  // id.
  db.execute(
      "INSERT INTO sales_invoice (local_id, offline_number, erp_name, is_return, return_against_local_id, "
      "pos_profile, company, customer_name, posting_date, posting_time, currency, currency_precision, total_qty, "
      "total_minor, net_total_minor, total_taxes_minor, grand_total_minor, rounding_adjustment_minor, "
      "rounded_total_minor, paid_amount_minor, change_amount_minor, tax_breakdown_json, cashier, sync_state, "
      "created_at, updated_at, bill_discount_minor, on_account_minor, synced_at) "
      "VALUES (?1, 'T1-' || ?1, ?2, ?4 IS NOT NULL, ?4, 'P', 'C', 'Walk-in', '2026-12-20', '10:00:00', 'JOD', 3, "
      "'2', 2500, 2155, 345, 2500, 0, 2500, 3000, 500, '[]', 'u', ?3, 'x', 'x', 40, 0, "
      "IIF(?3 = 'synced', 'y', NULL))",
      id, erp_name, state, against);
  for (int line = 1; line <= 2; ++line) {
    db.execute(
        "INSERT INTO sales_invoice_item (invoice_local_id, line_no, item_code, item_name, qty, uom, "
        "conversion_factor, price_list_rate_minor, discount_percentage, rate_minor, amount_minor, "
        "net_amount_minor, tax_amount_minor, tax_rate, warehouse, stock_nano) VALUES (?1, ?2, "
        "IIF(?2 = 1, 'TEA', 'CAKE'), 'Item', '1', 'Nos', '1', 1250, '0', 1250, 1250, 1078, 172, '16', "
        "IIF(?2 = 1, 'Stores', NULL), IIF(?3, -1, 1) * 1000000000 * ?2)",
        id, line, against.has_value());
  }
  db.execute(
      "INSERT INTO sales_invoice_tax (invoice_local_id, idx, charge_type, account_head, description, rate, "
      "included_in_print_rate, tax_amount_minor) VALUES (?1, 1, 'On Net Total', 'VAT - C', 'VAT', '16', 1, 345)",
      id);
  // terminal_payment_id is left out and stays NULL, so any number of these payments can stand
  // beside each other under the unique index on that column. The 3000 tendered for 2500 agree with
  // the change of 500 in the head.
  db.execute(
      "INSERT INTO sales_invoice_payment (invoice_local_id, idx, mode_of_payment, payment_type, amount_minor, "
      "tendered_minor) VALUES (?1, 1, 'Cash', 'Cash', 2500, 3000)",
      id);
}

TEST(CoreMigrations, Migration44KeepsEveryInvoiceHeadAndItsNamesUnique) {
  constexpr const char* kSchema =
      "SELECT type || ' ' || name || ' ' || tbl_name || ' ' || ifnull(sql, '') FROM sqlite_master ORDER BY type, name";
  TillFile upgraded;
  std::vector<std::vector<std::string>> before;
  const std::vector<std::string> tables = {"sales_invoice", "sales_invoice_item", "sales_invoice_tax",
                                           "sales_invoice_payment"};
  std::vector<std::string> figure;
  {
    auto db = upgraded.open(core_migrations().first(43));
    // A synced sale with a back-office name, which R1 below returns. The others add a queued sale,
    // one in error and a return, so heads with and without a name and in several states go through
    // the upgrade.
    put_invoice(db, "L1", "SINV-1", "synced", std::nullopt);
    put_invoice(db, "L2", std::nullopt, "queued", std::nullopt);
    put_invoice(db, "L3", "SINV-2", "synced", std::nullopt);
    put_invoice(db, "L4", std::nullopt, "error", std::nullopt);
    put_invoice(db, "R1", std::nullopt, "queued", "L1");
    // The rows that name the head go first; while they exist, the foreign keys refuse to let the
    // head be deleted.
    db.execute("DELETE FROM sales_invoice_payment WHERE invoice_local_id = 'L3'");
    db.execute("DELETE FROM sales_invoice_tax WHERE invoice_local_id = 'L3'");
    db.execute("DELETE FROM sales_invoice_item WHERE invoice_local_id = 'L3'");
    db.execute("DELETE FROM sales_invoice WHERE local_id = 'L3'");  // a gap in the rowids
    // SQLite gives a new row the largest rowid plus one, so L5 gets 6 and the heads are numbered
    // 1, 2, 4, 5, 6. A copy that let SQLite number the rows anew would give 1 to 5 and fail the
    // comparison.
    put_invoice(db, "L5", std::nullopt, "queued", std::nullopt);
    // One list per table, in the order of `tables`, so that before[i] belongs to tables[i] after
    // the upgrade.
    for (const std::string& table : tables) before.push_back(invoice_rows(db, table));
    // L2, L4 and L5 are unsent sales and R1 is an unsent return, so by the recount's rule TEA
    // stands at 1 + 1 + 1 - 1 = 2 thousand million units and CAKE at 4.
    figure = texts(db, kUnsentFigure);
  }
  auto db = upgraded.open();
  for (std::size_t i = 0; i < tables.size(); ++i) EXPECT_EQ(invoice_rows(db, tables[i]), before[i]) << tables[i];
  // Compared twice: with the figure before the upgrade, and in the next check with a fresh count.
  // The first shows that copying the rows did not count them again, the second that the figure was
  // right to begin with.
  EXPECT_EQ(texts(db, kUnsentFigure), figure);
  EXPECT_EQ(texts(db, kUnsentFigure), texts(db, kUnsentRecount));
  EXPECT_EQ(texts(db, "PRAGMA foreign_key_check"), std::vector<std::string>{});

  TillFile made;
  auto fresh = made.open();
  EXPECT_EQ(texts(db, kSchema), texts(fresh, kSchema));

  // A back-office name is taken once; unnamed heads are many.
  EXPECT_THROW(db.execute("UPDATE sales_invoice SET erp_name = 'SINV-1' WHERE local_id = 'L2'"), SqliteError);
  // Naming and syncing L2 takes its two lines out of the unsent stock. TEA falls from 2 to 1
  // thousand million and CAKE from 4 to 2, and the trigger on the invoice's state has to bring the
  // kept figure there.
  db.execute("UPDATE sales_invoice SET erp_name = 'SINV-3', sync_state = 'synced' WHERE local_id = 'L2'");
  EXPECT_EQ(texts(db, kUnsentFigure), texts(db, kUnsentRecount));
  // Three heads without a name stand side by side under a unique index, which is possible because
  // the index covers just the heads whose name is known.
  EXPECT_EQ(texts(db, "SELECT local_id FROM sales_invoice WHERE erp_name IS NULL ORDER BY 1"),
            (std::vector<std::string>{"L4", "L5", "R1"}));
  // The lines, taxes and payments still name their head, a return its sale,
  // and a sale's lines still count out as they go.
  EXPECT_THROW(db.execute("DELETE FROM sales_invoice WHERE local_id = 'L4'"), SqliteError);
  // No invoice L9 exists, so the reference from a return to its sale must still be checked after
  // the heads were stored anew.
  EXPECT_THROW(db.execute("UPDATE sales_invoice SET return_against_local_id = 'L9' WHERE local_id = 'R1'"),
               SqliteError);
  // The same order as for L3: payments, taxes and lines first, then the head. L4, which still has
  // such rows, was refused just above.
  db.execute_batch(
      "DELETE FROM sales_invoice_payment WHERE invoice_local_id = 'L5'; "
      "DELETE FROM sales_invoice_tax WHERE invoice_local_id = 'L5'; "
      "DELETE FROM sales_invoice_item WHERE invoice_local_id = 'L5'; "
      "DELETE FROM sales_invoice WHERE local_id = 'L5'");
  // With L5 gone, the sale L4 and the return R1 are left, with 1 - 1 for TEA and 2 - 2 for CAKE.
  // Both come to 0, so both queries give no rows.
  EXPECT_EQ(texts(db, kUnsentFigure), texts(db, kUnsentRecount));
}

TEST(CoreMigrations, Migration46KeepsEveryAuditEventAndGoesOnNumberingThem) {
  constexpr const char* kSchema =
      "SELECT type || ' ' || name || ' ' || tbl_name || ' ' || ifnull(sql, '') FROM sqlite_master ORDER BY type, name";
  // Leaves the id to SQLite, so the number an event gets shows how the table hands them out.
  const auto event = [](Connection& db, std::string_view type) {
    db.execute(
        "INSERT INTO audit_event (event_type, entity_type, entity_id, detail_json, actor, created_at) "
        "VALUES (?1, 'Sales Invoice', 'L1', '{}', 'amal', 't')",
        type);
  };
  TillFile upgraded;
  std::vector<std::string> before;
  {
    auto db = upgraded.open(core_migrations().first(45));
    for (const char* type : {"sale_submitted", "sale_on_account", "shift_opened", "sale_submitted"}) event(db, type);
    // An id set by hand leaves a gap after 1 to 4. The upgrade must keep it, since an event that
    // moved to 5 would change the row text.
    db.execute("INSERT INTO audit_event (id, event_type, created_at) VALUES (9, 'drawer_opened', 't')");
    before = table_rows(db, "audit_event");
  }
  auto db = upgraded.open();
  EXPECT_EQ(table_rows(db, "audit_event"), before);
  // Must get 10, one more than the largest id, and not 5 or 6 as it would if numbers followed the
  // count of rows.
  event(db, "sale_submitted");
  EXPECT_EQ(texts(db, "SELECT id || ' ' || event_type FROM audit_event WHERE id > 4 ORDER BY id"),
            (std::vector<std::string>{"9 drawer_opened", "10 sale_submitted"}));
  // SQLite keeps the last number of an AUTOINCREMENT table in sqlite_sequence. No row there means
  // that audit_event is not such a table: its next id is the largest one stored plus one.
  EXPECT_EQ(texts(db, "SELECT name FROM sqlite_sequence WHERE name = 'audit_event'"), std::vector<std::string>{});

  TillFile made;
  auto fresh = made.open();
  // Also shows that the table and its index have the same SQL whether they were made at once or
  // went through the upgrade.
  EXPECT_EQ(texts(db, kSchema), texts(fresh, kSchema));
}

TEST(CoreMigrations, Migration48IndexesTheAuditEventsReadByTheirEntityAndNoOthers) {
  TillFile upgraded;
  {
    auto db = upgraded.open(core_migrations().first(47));
    // Two of these four kinds of entity are to be found in the index and two are not, so both
    // sides of its condition have a row.
    for (const char* entity : {"Sales Invoice", "Store Control", "Tovira POS Shift", "Cash Drawer"}) {
      db.execute(
          "INSERT INTO audit_event (event_type, entity_type, entity_id, detail_json, actor, created_at) "
          "VALUES ('no_sale', ?1, 'S1', '{}', 'amal', 't')",
          entity);
    }
  }
  auto db = upgraded.open();
  // The reads by entity, as the shift's and the store control's are made,
  // still go through the index.
  for (const char* read : {"SELECT id FROM audit_event WHERE event_type = 'day_open_approved' "
                           "AND entity_type = 'Tovira POS Shift' AND entity_id = 'S1' ORDER BY id DESC LIMIT 1",
                           "SELECT event_type FROM audit_event WHERE entity_type = 'Store Control' "
                           "AND event_type IN ('line_voided', 'no_sale') ORDER BY id"}) {
    // SQLite uses a partial index only if the query's own conditions imply the index's WHERE
    // clause. A clause that left out one of these entities would send its read back to scanning
    // the table. The steps of the plan are joined into one text because any of them may name the
    // index, and the text is printed if none does.
    std::string plan;
    for (const std::string& step : pos::testing::query_plan(db, read)) plan += step + "; ";
    EXPECT_NE(plan.find("USING INDEX idx_audit_entity"), std::string::npos) << read << ": " << plan;
  }
  // INDEXED BY makes the statement fail if that index cannot answer it, so SQLite cannot fall back
  // on the table. Both entities together must still be allowed by the index's condition.
  EXPECT_EQ(texts(db,
                  "SELECT entity_type FROM audit_event INDEXED BY idx_audit_entity "
                  "WHERE entity_type = 'Store Control' OR entity_type = 'Tovira POS Shift' ORDER BY id"),
            (std::vector<std::string>{"Store Control", "Tovira POS Shift"}));
  // Four events are still there: an entity outside the index loses its entry in the index, not its
  // row. The cast is needed because texts reads strings.
  EXPECT_EQ(texts(db, "SELECT CAST(count(*) AS TEXT) FROM audit_event"), std::vector<std::string>{"4"});
}

TEST(CoreMigrations, Migration47KeepsEveryInvoiceLineAndTheStockTheyCount) {
  constexpr const char* kSchema =
      "SELECT type || ' ' || name || ' ' || tbl_name || ' ' || ifnull(sql, '') FROM sqlite_master ORDER BY type, name";
  // A line whose stock is not known reads '-', which sets it apart from a stock of 0.
  constexpr const char* kLineStock =
      "SELECT invoice_local_id || ' ' || line_no || ' ' || ifnull(stock_nano, '-') FROM sales_invoice_item "
      "ORDER BY invoice_local_id, line_no";
  TillFile upgraded;
  std::vector<std::string> lines;
  std::vector<std::string> figure;
  {
    // At version 46 the test adds the stock of the new lines to unsynced_stock by a statement of
    // its own below, where the version 43 test above leaves that to the database.
    auto db = upgraded.open(core_migrations().first(46));
    // A sent sale, an unsent sale and a sent return of the first. L1 alone is unsent, so only its
    // lines may appear in the figure.
    put_invoice(db, "S1", "SINV-1", "synced", std::nullopt);
    put_invoice(db, "L1", std::nullopt, "queued", std::nullopt);
    put_invoice(db, "R1", "SINV-2", "synced", "S1");
    // Fills the batch columns on a single line, so the index on batch_no, which covers lines with
    // a batch, has exactly one entry to be found after the upgrade.
    db.execute(
        "UPDATE sales_invoice_item SET batch_no = 'B1', batch_expiry = '2027-01-31' "
        "WHERE invoice_local_id = 'L1' AND line_no = 2");
    // The writer's own count of the unsent lines.
    db.execute(
        "INSERT INTO unsynced_stock (item_code, warehouse, every_warehouse, nano, inexact) "
        "SELECT it.item_code, COALESCE(it.warehouse, ''), it.warehouse IS NULL, SUM(COALESCE(it.stock_nano, 0)), "
        "SUM(it.stock_nano IS NULL) FROM sales_invoice si JOIN sales_invoice_item it "
        "ON it.invoice_local_id = si.local_id WHERE si.sync_state = 'queued' GROUP BY 1, 2, 3 "
        "ON CONFLICT (item_code, warehouse, every_warehouse) "
        "DO UPDATE SET nano = nano + excluded.nano, inexact = inexact + excluded.inexact");
    // Read without rowids, because storing the lines by their key does away with them.
    lines = content_rows(db, "sales_invoice_item");
    figure = texts(db, kUnsentFigure);
  }
  // Checked against literals before the upgrade, so that comparing two empty or equally wrong
  // lists afterwards cannot pass. The two spaces after CAKE enclose the empty warehouse name.
  ASSERT_EQ(figure, (std::vector<std::string>{"CAKE  1 2000000000 0", "TEA Stores 0 1000000000 0"}));
  auto db = upgraded.open();
  EXPECT_EQ(content_rows(db, "sales_invoice_item"), lines);
  // Storing the lines anew must not fire the counting triggers in a way that changes the sum.
  // Lines counted out and not back in would leave the figure empty here.
  EXPECT_EQ(texts(db, kUnsentFigure), figure);
  EXPECT_EQ(texts(db, "PRAGMA foreign_key_check"), std::vector<std::string>{});
  TillFile made;
  auto fresh = made.open();
  EXPECT_EQ(texts(db, kSchema), texts(fresh, kSchema));

  // Forces the index made again on the new table. If it were gone, the statement would fail
  // instead of reading the whole table.
  EXPECT_EQ(texts(db,
                  "SELECT invoice_local_id || ' ' || line_no FROM sales_invoice_item "
                  "INDEXED BY idx_sales_invoice_item_batch WHERE batch_no = 'B1'"),
            std::vector<std::string>{"L1 2"});
  // Copies a line onto itself, with the same invoice and line number, so the primary key has to
  // refuse it.
  EXPECT_THROW(db.execute("INSERT INTO sales_invoice_item SELECT * FROM sales_invoice_item "
                          "WHERE invoice_local_id = 'L1' AND line_no = 1"),
               SqliteError);
  // A quantity rewritten without its stock units leaves that line alone
  // inexact; a line removed counts out.
  db.execute("UPDATE sales_invoice_item SET qty = '3' WHERE invoice_local_id = 'L1' AND line_no = 1");
  // Only L1 1 lost its stock figure. Its neighbour L1 2 and the lines of the other invoices keep
  // theirs, including the negative ones of the return.
  EXPECT_EQ(texts(db, kLineStock),
            (std::vector<std::string>{"L1 1 -", "L1 2 2000000000", "R1 1 -1000000000", "R1 2 -2000000000",
                                      "S1 1 1000000000", "S1 2 2000000000"}));
  // TEA is now 0 units with one inexact line, CAKE still 2000000000 and exact. The update reached
  // the kept figure through the trigger, and the recount reaches the same result from the lines.
  EXPECT_EQ(texts(db, kUnsentFigure), texts(db, kUnsentRecount));
  db.execute("DELETE FROM sales_invoice_item WHERE invoice_local_id = 'L1' AND line_no = 2");
  // CAKE drops to 0 units and 0 inexact and is filtered out. TEA also has 0 units but stays in the
  // list, because its one inexact line says that the 0 is not the whole truth.
  EXPECT_EQ(texts(db, kUnsentFigure), (std::vector<std::string>{"TEA Stores 0 0 1"}));
  EXPECT_EQ(texts(db, kUnsentFigure), texts(db, kUnsentRecount));
}

TEST(CoreMigrations, Migration43KeepsTheCountsBesideTheSequenceAndTheRulesKeepThem) {
  // Read through the view, so the test does not depend on where the numbers are stored.
  constexpr const char* kCounts = "SELECT state || '=' || events FROM sync_outbox_state_count ORDER BY state";
  // Counts the events from the table itself. The five states are listed by hand, so a state with
  // no events still gives a row with 0, as the view does, and the two lists can be compared whole.
  constexpr const char* kRecount =
      "WITH s (state) AS (VALUES ('pending'), ('leased'), ('retry'), ('blocked'), ('done')) "
      "SELECT s.state || '=' || (SELECT COUNT(*) FROM sync_outbox o WHERE o.state = s.state) FROM s ORDER BY s.state";
  constexpr const char* kSchema =
      "SELECT type || ' ' || name || ' ' || tbl_name || ' ' || ifnull(sql, '') FROM sqlite_master ORDER BY type, name";
  const auto insert = [](Connection& db, int n, std::string_view state) {
    db.execute(
        "INSERT INTO sync_outbox (event_id, aggregate_type, aggregate_local_id, operation, payload_json, "
        "payload_hash, sequence_no, label, state, created_at, updated_at) "
        "VALUES ('e' || ?1, 'Sales Invoice', 'e' || ?1, 'submit', '{}', 'h', ?1, 'Sale', ?2, 't', 't')",
        n, state);
  };
  TillFile upgraded;
  {
    // Version 42 still has the earlier way of counting, so the upgrade has to carry the numbers
    // over to their new place.
    auto db = upgraded.open(core_migrations().first(42));
    int n = 0;
    for (const char* state : {"pending", "pending", "retry", "leased", "blocked", "done", "done"})
      insert(db, ++n, state);
    // Two counters of other uses. The state counts move into this same table, under names that
    // begin with 'outbox_state:', and must neither overwrite nor renumber what is there.
    db.execute("INSERT INTO local_counter (name, value) VALUES ('outbox_seq', 7), ('invoice_seq', 3)");
  }
  auto db = upgraded.open();
  EXPECT_EQ(texts(db, kCounts), (std::vector<std::string>{"blocked=1", "done=2", "leased=1", "pending=2", "retry=1"}));
  // Again two pending, one retry and one leased make 4, and the blocked event makes 1. The move of
  // the counts leaves these numbers as they were.
  EXPECT_EQ(outbox_counts(db), (OutboxCounts{4, 1}));
  // Filters out the state counts and expects both other counters with their old values. The colon
  // in the pattern keeps 'outbox_seq' from being taken for one of them.
  EXPECT_EQ(texts(db, "SELECT name || '=' || value FROM local_counter WHERE name NOT LIKE 'outbox_state:%' ORDER BY 1"),
            (std::vector<std::string>{"invoice_seq=3", "outbox_seq=7"}));

  TillFile made;
  auto fresh = made.open();
  EXPECT_EQ(texts(db, kSchema), texts(fresh, kSchema));
  // A new database shows all five states with 0 and not an empty list, so a row for each state is
  // there before the first event.
  EXPECT_EQ(texts(fresh, kCounts),
            (std::vector<std::string>{"blocked=0", "done=0", "leased=0", "pending=0", "retry=0"}));

  // Every change of an event keeps the counts a recount gives.
  const char* steps[] = {
      "UPDATE sync_outbox SET state = 'leased' WHERE sequence_no = 1",
      "UPDATE sync_outbox SET state = 'done' WHERE state = 'leased'",
      "UPDATE sync_outbox SET state = 'retry', attempt_count = 1 WHERE state = 'retry'",
      "DELETE FROM sync_outbox WHERE state = 'done' AND sequence_no < 6",
      "UPDATE sync_outbox SET state = 'blocked' WHERE sequence_no = 2",
  };
  // Tests the insert on its own before the updates: pending goes from 2 to 3. It leaves e1, e2 and
  // e8 pending, e3 in retry, e4 leased, e5 blocked, and e6 and e7 done.
  insert(db, 8, "pending");
  EXPECT_EQ(texts(db, kCounts), texts(db, kRecount));
  for (const char* step : steps) {
    SCOPED_TRACE(step);
    // The steps build on each other. e1 becomes leased, then e1 and e4 become done, e3 is written
    // again with the state it has, e1 and e4 are deleted, and e2 becomes blocked. The third step
    // matters because an update that keeps the state must leave the counts alone.
    db.execute(step);
    // Compared after each step and not just at the end, where two wrong changes could cancel out.
    // The trace names the statement that failed.
    EXPECT_EQ(texts(db, kCounts), texts(db, kRecount));
  }
  // e8, pending, and e3, in retry, make the first 2; e2 and e5 are blocked and make the second.
  // The done events e6 and e7 are in neither.
  EXPECT_EQ(outbox_counts(db), (OutboxCounts{2, 2}));
}

}  // namespace
}  // namespace pos
