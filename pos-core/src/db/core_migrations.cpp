/*
 * Builds the database schema from three lists of numbered SQL steps: the core tables, the hub's
 * push channel and the branch additions. Each step is written against the tables as the steps
 * before it left them, so the lists read as a sequence of changes and not as a picture of the
 * final schema. Much of the behaviour lives in the SQL itself: triggers keep the search index, the
 * unsent stock, the outbox counts and the pricing version in step with the rows they describe. The
 * functions at the end hand out the lists without running anything. The branch list alters a table
 * the core list creates, so the core steps have to come first.
 */
#include "pos-core/src/db/core_migrations.hpp"

namespace pos {

namespace {

// Numbers rise by one and each name repeats its number. A table's present shape is found in the
// last step that makes it plus any later ALTER: the outbox in 40, taxes and payments in 42, the
// invoice head in 44, audit events in 46 and invoice lines in 47. A new step goes at the end and
// must start from that shape. An earlier step has to keep working against the older shape, which
// is why step 31 still finds a line by rowid although step 47 leaves the table without one.
constexpr Migration kCore[] = {
    {1, "0001_initial", R"sql(
CREATE TABLE settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE device_profile (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  device_id TEXT NOT NULL,
  server_url TEXT,
  erp_user TEXT,
  server_version TEXT,
  fawtara INTEGER NOT NULL DEFAULT 0,
  device_short TEXT,
  device_name TEXT,
  pos_profile TEXT,
  offline_prefix TEXT,
  registered_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE profile_cache (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  pos_profile TEXT NOT NULL,
  company TEXT NOT NULL,
  warehouse TEXT NOT NULL,
  price_list TEXT NOT NULL,
  currency TEXT NOT NULL,
  currency_precision INTEGER NOT NULL,
  bootstrap_json TEXT NOT NULL,
  server_time TEXT,
  fetched_at TEXT NOT NULL
);

CREATE TABLE item (
  id INTEGER PRIMARY KEY,
  item_code TEXT NOT NULL UNIQUE,
  item_name TEXT NOT NULL,
  item_name_ar TEXT,
  item_group TEXT,
  stock_uom TEXT NOT NULL,
  is_stock_item INTEGER NOT NULL DEFAULT 1,
  disabled INTEGER NOT NULL DEFAULT 0,
  item_tax_template TEXT,
  modified_server TEXT,
  updated_at TEXT NOT NULL
);
CREATE INDEX idx_item_code_nocase ON item (item_code COLLATE NOCASE);
CREATE INDEX idx_item_name_nocase ON item (item_name COLLATE NOCASE);

CREATE VIRTUAL TABLE item_fts USING fts5(
  item_code,
  item_name,
  item_name_ar,
  content = 'item',
  content_rowid = 'id',
  tokenize = 'unicode61 remove_diacritics 2',
  prefix = '1 2 3'
);

CREATE TRIGGER item_fts_ai AFTER INSERT ON item
FOR EACH ROW BEGIN
  INSERT INTO item_fts (rowid, item_code, item_name, item_name_ar)
  VALUES (new.id, new.item_code, new.item_name, new.item_name_ar);
END;

CREATE TRIGGER item_fts_ad AFTER DELETE ON item
FOR EACH ROW BEGIN
  INSERT INTO item_fts (item_fts, rowid, item_code, item_name, item_name_ar)
  VALUES ('delete', old.id, old.item_code, old.item_name, old.item_name_ar);
END;

CREATE TRIGGER item_fts_au AFTER UPDATE OF item_code, item_name, item_name_ar ON item
FOR EACH ROW BEGIN
  INSERT INTO item_fts (item_fts, rowid, item_code, item_name, item_name_ar)
  VALUES ('delete', old.id, old.item_code, old.item_name, old.item_name_ar);
  INSERT INTO item_fts (rowid, item_code, item_name, item_name_ar)
  VALUES (new.id, new.item_code, new.item_name, new.item_name_ar);
END;

CREATE TABLE item_barcode (
  barcode TEXT PRIMARY KEY,
  item_code TEXT NOT NULL,
  uom TEXT
);
CREATE INDEX idx_item_barcode_item ON item_barcode (item_code);

CREATE TABLE item_uom (
  item_code TEXT NOT NULL,
  uom TEXT NOT NULL,
  conversion_factor TEXT NOT NULL,
  PRIMARY KEY (item_code, uom)
);

CREATE TABLE item_price (
  name TEXT PRIMARY KEY,
  item_code TEXT NOT NULL,
  uom TEXT,
  price_list_rate_minor INTEGER NOT NULL,
  currency TEXT,
  valid_from TEXT,
  valid_upto TEXT,
  disabled INTEGER NOT NULL DEFAULT 0,
  modified_server TEXT,
  updated_at TEXT NOT NULL
);
CREATE INDEX idx_item_price_item ON item_price (item_code, uom);

CREATE TABLE stock_snapshot (
  name TEXT PRIMARY KEY,
  item_code TEXT NOT NULL,
  warehouse TEXT NOT NULL,
  actual_qty TEXT NOT NULL,
  reserved_qty TEXT NOT NULL DEFAULT '0',
  disabled INTEGER NOT NULL DEFAULT 0,
  modified_server TEXT,
  as_of TEXT NOT NULL
);
CREATE INDEX idx_stock_item ON stock_snapshot (item_code, warehouse);

CREATE TABLE customer (
  local_id TEXT PRIMARY KEY,
  erp_name TEXT UNIQUE,
  customer_name TEXT NOT NULL,
  customer_name_lc TEXT NOT NULL,
  customer_group TEXT,
  mobile_no TEXT,
  email_id TEXT,
  tax_id TEXT,
  disabled INTEGER NOT NULL DEFAULT 0,
  modified_server TEXT,
  sync_state TEXT NOT NULL,
  sync_error TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX idx_customer_name ON customer (customer_name_lc);
CREATE INDEX idx_customer_mobile ON customer (mobile_no);

CREATE TABLE sales_invoice (
  local_id TEXT PRIMARY KEY,
  offline_number TEXT NOT NULL UNIQUE,
  erp_name TEXT UNIQUE,
  is_return INTEGER NOT NULL DEFAULT 0,
  return_against_local_id TEXT REFERENCES sales_invoice(local_id),
  return_against_erp TEXT,
  return_against_display TEXT,
  pos_profile TEXT NOT NULL,
  company TEXT NOT NULL,
  customer TEXT,
  customer_local_id TEXT REFERENCES customer(local_id),
  customer_name TEXT NOT NULL,
  customer_tax_id TEXT,
  posting_date TEXT NOT NULL,
  posting_time TEXT NOT NULL,
  currency TEXT NOT NULL,
  currency_precision INTEGER NOT NULL,
  taxes_and_charges TEXT,
  total_qty TEXT NOT NULL,
  total_minor INTEGER NOT NULL,
  net_total_minor INTEGER NOT NULL,
  total_taxes_minor INTEGER NOT NULL,
  grand_total_minor INTEGER NOT NULL,
  rounding_adjustment_minor INTEGER NOT NULL,
  rounded_total_minor INTEGER NOT NULL,
  paid_amount_minor INTEGER NOT NULL,
  change_amount_minor INTEGER NOT NULL,
  tax_breakdown_json TEXT NOT NULL,
  cashier TEXT NOT NULL,
  remarks TEXT,
  sync_state TEXT NOT NULL,
  sync_error TEXT,
  server_grand_total_minor INTEGER,
  server_rounded_total_minor INTEGER,
  server_modified TEXT,
  fawtara_status TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX idx_sales_invoice_created ON sales_invoice (created_at);
CREATE INDEX idx_sales_invoice_return_local ON sales_invoice (return_against_local_id);
CREATE INDEX idx_sales_invoice_return_erp ON sales_invoice (return_against_erp);

CREATE TABLE sales_invoice_item (
  invoice_local_id TEXT NOT NULL REFERENCES sales_invoice(local_id),
  line_no INTEGER NOT NULL,
  item_code TEXT NOT NULL,
  item_name TEXT NOT NULL,
  item_name_ar TEXT,
  qty TEXT NOT NULL,
  uom TEXT NOT NULL,
  conversion_factor TEXT NOT NULL,
  price_list_rate_minor INTEGER NOT NULL,
  discount_percentage TEXT NOT NULL,
  rate_minor INTEGER NOT NULL,
  amount_minor INTEGER NOT NULL,
  net_amount_minor INTEGER NOT NULL,
  tax_amount_minor INTEGER NOT NULL,
  tax_rate TEXT NOT NULL,
  item_tax_template TEXT,
  warehouse TEXT,
  against_line_no INTEGER,
  against_row_name TEXT,
  PRIMARY KEY (invoice_local_id, line_no)
);

CREATE TABLE sales_invoice_tax (
  invoice_local_id TEXT NOT NULL REFERENCES sales_invoice(local_id),
  idx INTEGER NOT NULL,
  charge_type TEXT NOT NULL,
  account_head TEXT NOT NULL,
  description TEXT NOT NULL,
  rate TEXT NOT NULL,
  included_in_print_rate INTEGER NOT NULL,
  tax_amount_minor INTEGER NOT NULL,
  PRIMARY KEY (invoice_local_id, idx)
);

CREATE TABLE sales_invoice_payment (
  invoice_local_id TEXT NOT NULL REFERENCES sales_invoice(local_id),
  idx INTEGER NOT NULL,
  mode_of_payment TEXT NOT NULL,
  payment_type TEXT NOT NULL,
  amount_minor INTEGER NOT NULL,
  tendered_minor INTEGER NOT NULL,
  PRIMARY KEY (invoice_local_id, idx)
);

CREATE TABLE sync_outbox (
  event_id TEXT PRIMARY KEY,
  aggregate_type TEXT NOT NULL,
  aggregate_local_id TEXT NOT NULL,
  aggregate_erp_name TEXT,
  operation TEXT NOT NULL,
  payload_json TEXT NOT NULL,
  payload_hash TEXT NOT NULL,
  base_server_modified TEXT,
  sequence_no INTEGER NOT NULL UNIQUE,
  depends_on_event_id TEXT REFERENCES sync_outbox(event_id),
  label TEXT NOT NULL,
  state TEXT NOT NULL DEFAULT 'pending' CHECK (state IN ('pending', 'leased', 'retry', 'blocked', 'done')),
  attempt_count INTEGER NOT NULL DEFAULT 0,
  next_attempt_at TEXT,
  lease_owner TEXT,
  lease_until TEXT,
  last_http_status INTEGER,
  last_error_code TEXT,
  last_error_text TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  done_at TEXT,
  UNIQUE (aggregate_type, aggregate_local_id, sequence_no)
);
CREATE INDEX idx_outbox_ready ON sync_outbox (state, next_attempt_at, sequence_no);
CREATE INDEX idx_outbox_aggregate ON sync_outbox (aggregate_type, aggregate_local_id);

CREATE TABLE sync_cursor (
  doctype TEXT PRIMARY KEY,
  cursor TEXT,
  modified_watermark TEXT NOT NULL DEFAULT '',
  tie_break_name TEXT NOT NULL DEFAULT '',
  last_success_at TEXT,
  last_run_id TEXT
);

CREATE TABLE sync_lease (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  owner TEXT,
  lease_until TEXT
);
INSERT INTO sync_lease (id, owner, lease_until) VALUES (1, NULL, NULL);

CREATE TABLE erp_identity_map (
  doctype TEXT NOT NULL,
  local_id TEXT NOT NULL,
  erp_name TEXT NOT NULL,
  last_server_modified TEXT,
  last_pulled_hash TEXT,
  created_at TEXT NOT NULL,
  PRIMARY KEY (doctype, local_id),
  UNIQUE (doctype, erp_name)
);

CREATE TABLE sync_conflict (
  conflict_id TEXT PRIMARY KEY,
  doctype TEXT NOT NULL,
  local_id TEXT NOT NULL,
  erp_name TEXT,
  conflict_type TEXT NOT NULL,
  base_json TEXT,
  local_json TEXT NOT NULL,
  server_json TEXT NOT NULL,
  detected_at TEXT NOT NULL,
  resolution TEXT,
  resolved_by TEXT,
  resolved_at TEXT
);

CREATE TABLE audit_event (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  event_type TEXT NOT NULL,
  entity_type TEXT,
  entity_id TEXT,
  detail_json TEXT,
  actor TEXT,
  created_at TEXT NOT NULL
);
CREATE INDEX idx_audit_entity ON audit_event (entity_type, entity_id);

CREATE TABLE print_job (
  print_job_id TEXT PRIMARY KEY,
  doctype TEXT NOT NULL,
  local_document_id TEXT NOT NULL,
  erp_name TEXT,
  template_id TEXT NOT NULL,
  template_version TEXT NOT NULL,
  printer_profile_id TEXT NOT NULL,
  output_kind TEXT NOT NULL,
  copy_number INTEGER NOT NULL DEFAULT 1,
  is_reprint INTEGER NOT NULL DEFAULT 0,
  requested_by TEXT,
  requested_at TEXT NOT NULL,
  submitted_at TEXT,
  spooler_job_id TEXT,
  status TEXT NOT NULL,
  error_code TEXT,
  error_text TEXT
);
CREATE INDEX idx_print_job_doc ON print_job (local_document_id);

CREATE TABLE local_counter (
  name TEXT PRIMARY KEY,
  value INTEGER NOT NULL
);
)sql"},
    {2, "0002_shifts_held_bills", R"sql(
CREATE TABLE shift (
  local_id TEXT PRIMARY KEY,
  shift_number TEXT NOT NULL UNIQUE,
  pos_profile TEXT NOT NULL,
  company TEXT NOT NULL,
  cashier TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('open', 'closed')),
  opened_at TEXT NOT NULL,
  closed_at TEXT,
  currency TEXT NOT NULL,
  currency_precision INTEGER NOT NULL,
  cash_mode TEXT NOT NULL,
  opening_float_minor INTEGER NOT NULL,
  notes TEXT,
  erp_name TEXT,
  sync_state TEXT NOT NULL,
  sync_error TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE UNIQUE INDEX idx_shift_one_open ON shift (status) WHERE status = 'open';
CREATE INDEX idx_shift_opened ON shift (opened_at);

CREATE TABLE shift_payment (
  shift_local_id TEXT NOT NULL REFERENCES shift(local_id),
  idx INTEGER NOT NULL,
  mode_of_payment TEXT NOT NULL,
  expected_minor INTEGER NOT NULL,
  counted_minor INTEGER NOT NULL,
  PRIMARY KEY (shift_local_id, mode_of_payment)
);

CREATE TABLE held_bill (
  local_id TEXT PRIMARY KEY,
  label TEXT NOT NULL,
  customer_local_id TEXT,
  customer_name TEXT NOT NULL,
  cart_json TEXT NOT NULL,
  line_count INTEGER NOT NULL,
  total_minor INTEGER NOT NULL,
  currency_precision INTEGER NOT NULL,
  held_at TEXT NOT NULL
);
CREATE INDEX idx_held_bill_held ON held_bill (held_at);

ALTER TABLE sales_invoice ADD COLUMN shift_local_id TEXT REFERENCES shift(local_id);
CREATE INDEX idx_sales_invoice_shift ON sales_invoice (shift_local_id);
CREATE INDEX idx_sales_invoice_sync_state ON sales_invoice (sync_state);
)sql"},
    {3, "0003_cashiers", R"sql(
CREATE TABLE cashier (
  user TEXT PRIMARY KEY,
  full_name TEXT NOT NULL,
  enabled INTEGER NOT NULL DEFAULT 1,
  pin_hash TEXT,
  modified_server TEXT,
  updated_at TEXT NOT NULL
);
)sql"},
    {4, "0004_counter_features", R"sql(
ALTER TABLE sales_invoice ADD COLUMN bill_discount_minor INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sales_invoice_item ADD COLUMN bill_discount_minor INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sales_invoice ADD COLUMN loyalty_points INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sales_invoice ADD COLUMN loyalty_amount_minor INTEGER NOT NULL DEFAULT 0;
ALTER TABLE print_job ADD COLUMN label TEXT;
CREATE INDEX idx_print_job_requested ON print_job (requested_at);
)sql"},
    {5, "0005_promotions", R"sql(
CREATE TABLE pricing_rule (
  name TEXT PRIMARY KEY,
  title TEXT,
  disabled INTEGER NOT NULL DEFAULT 0,
  priority INTEGER NOT NULL DEFAULT 0,
  apply_on TEXT NOT NULL,
  items_json TEXT NOT NULL DEFAULT '[]',
  item_groups_json TEXT NOT NULL DEFAULT '[]',
  brands_json TEXT NOT NULL DEFAULT '[]',
  mixed_conditions INTEGER NOT NULL DEFAULT 0,
  is_cumulative INTEGER NOT NULL DEFAULT 0,
  applicable_for TEXT,
  customer TEXT,
  customer_group TEXT,
  min_qty TEXT NOT NULL DEFAULT '0',
  max_qty TEXT NOT NULL DEFAULT '0',
  min_amt_minor INTEGER NOT NULL DEFAULT 0,
  max_amt_minor INTEGER NOT NULL DEFAULT 0,
  valid_from TEXT,
  valid_upto TEXT,
  price_or_product_discount TEXT NOT NULL,
  rate_or_discount TEXT,
  rate_minor INTEGER NOT NULL DEFAULT 0,
  discount_percentage TEXT NOT NULL DEFAULT '0',
  discount_amount_minor INTEGER NOT NULL DEFAULT 0,
  apply_discount_on_rate INTEGER NOT NULL DEFAULT 0,
  apply_multiple_pricing_rules INTEGER NOT NULL DEFAULT 0,
  for_price_list TEXT,
  warehouse TEXT,
  threshold_percentage TEXT NOT NULL DEFAULT '0',
  same_item INTEGER NOT NULL DEFAULT 0,
  free_item TEXT,
  free_qty TEXT NOT NULL DEFAULT '0',
  free_item_uom TEXT,
  free_item_rate_minor INTEGER NOT NULL DEFAULT 0,
  round_free_qty INTEGER NOT NULL DEFAULT 0,
  is_recursive INTEGER NOT NULL DEFAULT 0,
  recurse_for TEXT NOT NULL DEFAULT '0',
  apply_recursion_over TEXT NOT NULL DEFAULT '0',
  promotional_scheme TEXT,
  rule_description TEXT,
  modified_server TEXT,
  updated_at TEXT NOT NULL
);
CREATE INDEX idx_pricing_rule_enabled ON pricing_rule (disabled, apply_on);

CREATE TABLE item_group (
  name TEXT PRIMARY KEY,
  parent_item_group TEXT,
  lft INTEGER NOT NULL DEFAULT 0,
  rgt INTEGER NOT NULL DEFAULT 0,
  modified_server TEXT,
  updated_at TEXT NOT NULL
);

ALTER TABLE item ADD COLUMN brand TEXT;
ALTER TABLE sales_invoice_item ADD COLUMN pricing_rules TEXT NOT NULL DEFAULT '[]';
ALTER TABLE sales_invoice_item ADD COLUMN is_free_item INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sales_invoice ADD COLUMN promotion_discount_minor INTEGER NOT NULL DEFAULT 0;
)sql"},
    {6, "0006_fawtara_status", R"sql(
ALTER TABLE device_profile ADD COLUMN verify_page INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sales_invoice ADD COLUMN fawtara_document_id TEXT;
ALTER TABLE sales_invoice ADD COLUMN fawtara_checked_at TEXT;
CREATE INDEX idx_sales_invoice_posting_date ON sales_invoice (posting_date);
)sql"},
    {7, "0007_site_timezone", R"sql(
ALTER TABLE device_profile ADD COLUMN site_timezone TEXT;
ALTER TABLE profile_cache ADD COLUMN site_timezone TEXT;
)sql"},
    {8, "0008_branch_hub", R"sql(
ALTER TABLE device_profile ADD COLUMN role TEXT NOT NULL DEFAULT 'standalone'
  CHECK (role IN ('standalone', 'hub', 'terminal'));
ALTER TABLE device_profile ADD COLUMN hub_address TEXT;
ALTER TABLE device_profile ADD COLUMN hub_fingerprint TEXT;
ALTER TABLE device_profile ADD COLUMN hub_name TEXT;
ALTER TABLE device_profile ADD COLUMN erp_url TEXT;

CREATE TABLE hub_config (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  port INTEGER NOT NULL,
  cert_pem TEXT NOT NULL,
  key_pem TEXT NOT NULL,
  fingerprint TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE hub_terminal (
  terminal_id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  secret_salt TEXT NOT NULL,
  secret_hash TEXT NOT NULL,
  device_id TEXT NOT NULL,
  device_short TEXT,
  offline_prefix TEXT,
  pos_profile TEXT,
  app_version TEXT,
  platform TEXT,
  last_seen_at TEXT,
  last_address TEXT,
  pending INTEGER,
  revoked INTEGER NOT NULL DEFAULT 0,
  revoked_at TEXT,
  paired_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE UNIQUE INDEX idx_hub_terminal_device ON hub_terminal (device_id) WHERE revoked = 0;

CREATE TABLE hub_pairing_code (
  code_hash TEXT PRIMARY KEY,
  expires_at TEXT NOT NULL,
  used_at TEXT,
  used_by TEXT,
  attempts INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);

CREATE TABLE hub_relay_log (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  entity TEXT NOT NULL,
  name TEXT NOT NULL,
  record_json TEXT,
  tombstone INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  UNIQUE (entity, name)
);
CREATE INDEX idx_hub_relay_entity_seq ON hub_relay_log (entity, seq);

CREATE TABLE branch_event (
  event_id TEXT PRIMARY KEY,
  device_id TEXT NOT NULL,
  terminal_id TEXT,
  aggregate_type TEXT NOT NULL,
  local_id TEXT NOT NULL,
  sequence_no INTEGER NOT NULL,
  payload_hash TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'at_hub',
  erp_name TEXT,
  erp_modified TEXT,
  totals_json TEXT,
  fawtara_status TEXT,
  error_code TEXT,
  error_message TEXT,
  retryable INTEGER,
  received_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX idx_branch_event_local ON branch_event (local_id);

CREATE TABLE branch_invoice (
  local_id TEXT PRIMARY KEY,
  device_id TEXT NOT NULL,
  device_short TEXT,
  event_id TEXT,
  offline_number TEXT NOT NULL,
  erp_name TEXT,
  is_return INTEGER NOT NULL DEFAULT 0,
  return_against_local_id TEXT,
  return_against_erp TEXT,
  customer TEXT,
  customer_local_id TEXT,
  customer_name TEXT,
  cashier TEXT,
  shift_local_id TEXT,
  currency TEXT NOT NULL,
  grand_total TEXT NOT NULL,
  rounded_total TEXT NOT NULL,
  posting_date TEXT NOT NULL,
  posting_time TEXT NOT NULL,
  sync_state TEXT NOT NULL,
  sync_error TEXT,
  fawtara_status TEXT,
  payload_json TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX idx_branch_invoice_created ON branch_invoice (created_at);
CREATE INDEX idx_branch_invoice_offline ON branch_invoice (offline_number);
CREATE INDEX idx_branch_invoice_erp ON branch_invoice (erp_name);
CREATE INDEX idx_branch_invoice_return_local ON branch_invoice (return_against_local_id);
CREATE INDEX idx_branch_invoice_return_erp ON branch_invoice (return_against_erp);

CREATE TABLE branch_stock_line (
  invoice_local_id TEXT NOT NULL REFERENCES branch_invoice(local_id),
  line_no INTEGER NOT NULL,
  item_code TEXT NOT NULL,
  warehouse TEXT,
  stock_qty TEXT NOT NULL,
  PRIMARY KEY (invoice_local_id, line_no)
);
CREATE INDEX idx_branch_stock_line_item ON branch_stock_line (item_code);

CREATE TABLE branch_shift (
  local_id TEXT PRIMARY KEY,
  device_id TEXT NOT NULL,
  device_short TEXT,
  shift_number TEXT NOT NULL,
  cashier TEXT,
  opened_at TEXT,
  closed_at TEXT,
  sync_state TEXT NOT NULL,
  erp_name TEXT,
  payload_json TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE branch_held_bill (
  local_id TEXT PRIMARY KEY,
  label TEXT NOT NULL,
  customer_local_id TEXT,
  customer_name TEXT NOT NULL,
  cart_json TEXT NOT NULL,
  line_count INTEGER NOT NULL,
  total TEXT NOT NULL,
  held_at TEXT NOT NULL,
  held_by_device TEXT NOT NULL,
  held_by_name TEXT
);
CREATE INDEX idx_branch_held_bill_held ON branch_held_bill (held_at);

ALTER TABLE sales_invoice ADD COLUMN return_against_branch_id TEXT;
CREATE INDEX idx_sales_invoice_return_branch ON sales_invoice (return_against_branch_id);

ALTER TABLE sync_outbox ADD COLUMN origin_device_id TEXT;
ALTER TABLE sync_outbox ADD COLUMN origin_sequence_no INTEGER;
)sql"},
    {9, "0009_batches", R"sql(
ALTER TABLE item ADD COLUMN has_batch INTEGER NOT NULL DEFAULT 0;
ALTER TABLE item ADD COLUMN has_expiry INTEGER NOT NULL DEFAULT 0;

CREATE TABLE batch (
  batch_no TEXT PRIMARY KEY,
  item_code TEXT NOT NULL,
  expiry_date TEXT,
  manufacturing_date TEXT,
  disabled INTEGER NOT NULL DEFAULT 0,
  qty TEXT NOT NULL DEFAULT '0',
  modified_server TEXT,
  updated_at TEXT NOT NULL
);
CREATE INDEX idx_batch_item ON batch (item_code);

ALTER TABLE sales_invoice_item ADD COLUMN batch_no TEXT;
ALTER TABLE sales_invoice_item ADD COLUMN batch_expiry TEXT;
CREATE INDEX idx_sales_invoice_item_batch ON sales_invoice_item (batch_no) WHERE batch_no IS NOT NULL;

ALTER TABLE branch_stock_line ADD COLUMN batch_no TEXT;

DELETE FROM sync_cursor WHERE doctype = 'item';
)sql"},
    {10, "0010_item_batch_flags", R"sql(
DELETE FROM sync_cursor WHERE doctype = 'item';
)sql"},
    {11, "0011_tax_rows", R"sql(
ALTER TABLE item ADD COLUMN tax_code TEXT;
ALTER TABLE sales_invoice_item ADD COLUMN tax_code TEXT;
ALTER TABLE sales_invoice ADD COLUMN tax_rows_json TEXT;

DELETE FROM sync_cursor WHERE doctype = 'item';
)sql"},
    {12, "0012_payment_terminals", R"sql(
CREATE TABLE terminal_payment (
  id TEXT PRIMARY KEY,
  terminal TEXT NOT NULL,
  provider TEXT NOT NULL,
  mode_of_payment TEXT NOT NULL,
  currency TEXT NOT NULL,
  precision INTEGER NOT NULL,
  amount_minor INTEGER NOT NULL,
  bill_reference TEXT NOT NULL,
  state TEXT NOT NULL,
  message TEXT,
  qr_payload TEXT,
  provider_ref TEXT,
  reference TEXT,
  card_last4 TEXT,
  card_scheme TEXT,
  needs_cashier_confirm INTEGER NOT NULL DEFAULT 0,
  cashier TEXT,
  used_by_invoice TEXT UNIQUE,
  started_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX terminal_payment_open ON terminal_payment (terminal, bill_reference, state);

ALTER TABLE sales_invoice_payment ADD COLUMN reference TEXT;
ALTER TABLE sales_invoice_payment ADD COLUMN card_last4 TEXT;
ALTER TABLE sales_invoice_payment ADD COLUMN terminal_payment_id TEXT;
CREATE UNIQUE INDEX sales_invoice_payment_terminal ON sales_invoice_payment (terminal_payment_id)
  WHERE terminal_payment_id IS NOT NULL;
)sql"},
    {13, "0013_whole_number_uoms", R"sql(
CREATE TABLE uom (
  name TEXT PRIMARY KEY,
  must_be_whole_number INTEGER NOT NULL DEFAULT 0,
  modified TEXT,
  updated_at TEXT NOT NULL
);
)sql"},
    {14, "0014_item_group_name_ar", R"sql(
ALTER TABLE item_group ADD COLUMN name_ar TEXT;

DELETE FROM sync_cursor WHERE doctype = 'item_group';
)sql"},
    {15, "0015_cashier_roles", R"sql(
ALTER TABLE cashier ADD COLUMN roles_json TEXT NOT NULL DEFAULT '[]';

DELETE FROM sync_cursor WHERE doctype = 'cashier';
)sql"},
    {16, "0016_pin_lockout", R"sql(
CREATE TABLE pin_attempt (
  user TEXT PRIMARY KEY,
  failures INTEGER NOT NULL DEFAULT 0,
  lockouts INTEGER NOT NULL DEFAULT 0,
  locked_until TEXT,
  lockout_secs INTEGER NOT NULL DEFAULT 0,
  last_failure_at TEXT NOT NULL
);
)sql"},
    {17, "0017_device_access", R"sql(
ALTER TABLE hub_terminal ADD COLUMN claimed_type TEXT;
ALTER TABLE hub_terminal ADD COLUMN registered_type TEXT;
ALTER TABLE hub_terminal ADD COLUMN confirmed_type TEXT;
ALTER TABLE hub_terminal ADD COLUMN confirmed_by TEXT;
ALTER TABLE hub_terminal ADD COLUMN confirmed_at TEXT;
ALTER TABLE pin_attempt ADD COLUMN lock_left_ms INTEGER;
ALTER TABLE pin_attempt ADD COLUMN boot_anchor_ms INTEGER;
ALTER TABLE pin_attempt ADD COLUMN failure_boot_ms INTEGER;

CREATE TABLE pin_device_guard (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  failures INTEGER NOT NULL DEFAULT 0,
  window_at TEXT,
  window_boot_ms INTEGER,
  lockouts INTEGER NOT NULL DEFAULT 0,
  locked_until TEXT,
  lockout_secs INTEGER NOT NULL DEFAULT 0,
  lock_left_ms INTEGER,
  boot_anchor_ms INTEGER,
  last_failure_at TEXT,
  failure_boot_ms INTEGER
);
)sql"},
    {18, "0018_hub_repair_remote_pins", R"sql(
ALTER TABLE hub_pairing_code ADD COLUMN for_terminal TEXT;

CREATE TABLE pin_remote_attempt (
  caller TEXT PRIMARY KEY,
  failures INTEGER NOT NULL DEFAULT 0,
  lockouts INTEGER NOT NULL DEFAULT 0,
  locked_until TEXT,
  lockout_secs INTEGER NOT NULL DEFAULT 0,
  last_failure_at TEXT NOT NULL,
  lock_left_ms INTEGER,
  boot_anchor_ms INTEGER,
  failure_boot_ms INTEGER
);
)sql"},
    {19, "0019_shift_paid_out", R"sql(
CREATE TABLE shift_paid_out (
  local_id TEXT PRIMARY KEY,
  shift_local_id TEXT NOT NULL REFERENCES shift(local_id),
  mode_of_payment TEXT NOT NULL,
  amount_minor INTEGER NOT NULL CHECK (amount_minor > 0),
  currency_precision INTEGER NOT NULL,
  cancelled INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX shift_paid_out_shift ON shift_paid_out (shift_local_id);
)sql"},
    {20, "0020_cashier_pin_source", R"sql(
ALTER TABLE cashier ADD COLUMN pin_source TEXT;
)sql"},
    {21, "0021_expenses", R"sql(
CREATE TABLE pos_expense (
  local_id TEXT PRIMARY KEY,
  shift_local_id TEXT NOT NULL,
  business_date TEXT NOT NULL,
  user TEXT NOT NULL,
  approved_by TEXT,
  supplier TEXT,
  payee_name TEXT,
  bill_no TEXT,
  bill_date TEXT,
  mode_of_payment TEXT NOT NULL,
  currency TEXT NOT NULL,
  currency_precision INTEGER NOT NULL,
  net_minor INTEGER NOT NULL,
  tax_minor INTEGER NOT NULL,
  total_minor INTEGER NOT NULL,
  lines_json TEXT NOT NULL,
  taxes_json TEXT NOT NULL,
  notes TEXT,
  status TEXT NOT NULL DEFAULT 'live',
  photo_sha256 TEXT,
  photo_state TEXT NOT NULL DEFAULT 'none',
  photo_sent_at TEXT,
  photo_attempts INTEGER NOT NULL DEFAULT 0,
  photo_error TEXT,
  erp_name TEXT,
  booking TEXT,
  booking_error TEXT,
  last_event_id TEXT,
  sync_state TEXT NOT NULL DEFAULT 'local',
  sync_error TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX pos_expense_shift ON pos_expense (shift_local_id);
CREATE INDEX pos_expense_photo ON pos_expense (photo_state);

CREATE TABLE pos_expense_master (
  entity TEXT NOT NULL,
  name TEXT NOT NULL,
  record_json TEXT NOT NULL,
  disabled INTEGER NOT NULL DEFAULT 0,
  modified TEXT,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (entity, name)
);
)sql"},
    {22, "0022_credit", R"sql(
ALTER TABLE sales_invoice ADD COLUMN on_account_minor INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sales_invoice ADD COLUMN synced_at TEXT;
ALTER TABLE customer ADD COLUMN credit_limit_minor INTEGER;
ALTER TABLE customer ADD COLUMN credit_limit_updated_at TEXT;

CREATE TABLE customer_credit (
  customer_key TEXT PRIMARY KEY,
  outstanding_minor INTEGER NOT NULL,
  limit_minor INTEGER,
  fetched_at TEXT NOT NULL,
  local_fetched_at TEXT NOT NULL
);

CREATE TABLE branch_credit (
  customer_key TEXT PRIMARY KEY,
  unsynced_minor INTEGER NOT NULL,
  fetched_at TEXT NOT NULL
);

CREATE TABLE account_receipt (
  local_id TEXT PRIMARY KEY,
  shift_local_id TEXT NOT NULL,
  customer_key TEXT NOT NULL,
  customer_name TEXT NOT NULL,
  mode_of_payment TEXT NOT NULL,
  amount_minor INTEGER NOT NULL CHECK (amount_minor > 0),
  currency_precision INTEGER NOT NULL,
  reference TEXT,
  note TEXT,
  created_at TEXT NOT NULL,
  sync_state TEXT NOT NULL DEFAULT 'queued',
  sync_error TEXT,
  erp_name TEXT,
  updated_at TEXT NOT NULL
);
CREATE INDEX account_receipt_shift ON account_receipt (shift_local_id);
CREATE INDEX account_receipt_customer ON account_receipt (customer_key);
CREATE INDEX sales_invoice_on_account ON sales_invoice (customer, customer_local_id) WHERE on_account_minor > 0;
)sql"},
    {23, "0023_receive_payment", R"sql(
ALTER TABLE account_receipt ADD COLUMN synced_at TEXT;
ALTER TABLE account_receipt ADD COLUMN previous_balance_minor INTEGER;

CREATE TABLE branch_receipt (
  local_id TEXT PRIMARY KEY,
  device_id TEXT NOT NULL,
  event_id TEXT,
  customer TEXT,
  customer_local_id TEXT,
  amount_minor INTEGER NOT NULL,
  sync_state TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX branch_receipt_customer ON branch_receipt (customer, customer_local_id);
)sql"},
    {24, "0024_receipt_controls", R"sql(
ALTER TABLE account_receipt ADD COLUMN cash INTEGER NOT NULL DEFAULT 0;
ALTER TABLE account_receipt ADD COLUMN first_sent_at TEXT;
ALTER TABLE account_receipt ADD COLUMN client_ref TEXT;
CREATE UNIQUE INDEX account_receipt_client_ref ON account_receipt (client_ref) WHERE client_ref IS NOT NULL;

ALTER TABLE branch_receipt ADD COLUMN cash INTEGER NOT NULL DEFAULT 0;
ALTER TABLE branch_receipt ADD COLUMN first_sent_at TEXT;
ALTER TABLE branch_receipt ADD COLUMN synced_at TEXT;

DROP INDEX branch_receipt_customer;

CREATE INDEX branch_receipt_by_customer ON branch_receipt (customer);
CREATE INDEX branch_receipt_by_local_customer ON branch_receipt (customer_local_id);

CREATE TRIGGER sync_outbox_receipt_first_sent AFTER UPDATE OF state ON sync_outbox
FOR EACH ROW WHEN new.state = 'leased' AND new.aggregate_type = 'Customer Payment'
BEGIN
  UPDATE account_receipt
  SET first_sent_at = COALESCE(first_sent_at, new.updated_at)
  WHERE local_id = new.aggregate_local_id;
  UPDATE branch_receipt
  SET first_sent_at = COALESCE(first_sent_at, new.updated_at)
  WHERE local_id = new.aggregate_local_id;
END;
)sql"},
    {25, "0025_receipt_invoices", R"sql(
ALTER TABLE account_receipt ADD COLUMN invoices TEXT;
ALTER TABLE account_receipt ADD COLUMN planned TEXT;
ALTER TABLE account_receipt ADD COLUMN allocation TEXT;

CREATE TABLE customer_open_invoice (
  customer_key TEXT NOT NULL,
  key TEXT NOT NULL,
  name TEXT,
  local_id TEXT,
  offline_number TEXT,
  outlet TEXT,
  posting_date TEXT NOT NULL,
  grand_total_minor INTEGER NOT NULL,
  outstanding_minor INTEGER NOT NULL,
  fetched_at TEXT NOT NULL,
  PRIMARY KEY (customer_key, key)
);

CREATE TABLE customer_open_invoice_head (
  customer_key TEXT PRIMARY KEY,
  outstanding_minor INTEGER NOT NULL,
  advance_minor INTEGER NOT NULL,
  more INTEGER NOT NULL DEFAULT 0,
  as_of TEXT,
  fetched_at TEXT NOT NULL
);
)sql"},
    {26, "0026_customer_credit_flag", R"sql(
ALTER TABLE customer ADD COLUMN credit_enabled INTEGER;
)sql"},
    {27, "0027_customer_location", R"sql(
ALTER TABLE customer ADD COLUMN location TEXT;
)sql"},
    {28, "0028_customer_credit_overdue", R"sql(
ALTER TABLE customer_credit ADD COLUMN overdue_minor INTEGER;
ALTER TABLE customer_credit ADD COLUMN oldest_unpaid TEXT;
ALTER TABLE customer_credit ADD COLUMN credit_days INTEGER;
)sql"},
    {29, "0029_facility_undo", R"sql(
CREATE TABLE facility_undo (
  event_id TEXT PRIMARY KEY,
  customer_local_id TEXT NOT NULL,
  prev_credit_enabled INTEGER,
  prev_limit_minor INTEGER,
  prev_limit_updated_at TEXT,
  applied_updated_at TEXT
);
)sql"},
    // The unique (aggregate_type, aggregate_local_id, sequence_no) index
    // serves every lookup by aggregate, in sequence order too.
    {30, "0030_one_outbox_aggregate_index", R"sql(
DROP INDEX idx_outbox_aggregate;
)sql"},
    // What the sales the back office has not accepted took from stock, kept
    // per item and warehouse as the lines and states change, so that a stock
    // check reads a row per item instead of every unsent sale. A line's
    // stock units are held in billionths when that is exact; a line without
    // them counts in `inexact`, and the check then reads the lines.
    {31, "0031_unsynced_stock", R"sql(
ALTER TABLE sales_invoice_item ADD COLUMN stock_nano INTEGER;

CREATE TABLE unsynced_stock (
  item_code TEXT NOT NULL,
  warehouse TEXT NOT NULL,
  every_warehouse INTEGER NOT NULL,
  nano INTEGER NOT NULL,
  inexact INTEGER NOT NULL,
  PRIMARY KEY (item_code, warehouse, every_warehouse)
) WITHOUT ROWID;

INSERT INTO unsynced_stock (item_code, warehouse, every_warehouse, nano, inexact)
SELECT it.item_code, COALESCE(it.warehouse, ''), it.warehouse IS NULL, 0, COUNT(*)
FROM sales_invoice si JOIN sales_invoice_item it ON it.invoice_local_id = si.local_id
WHERE si.sync_state IN ('local', 'queued', 'error', 'blocked') GROUP BY 1, 2, 3;

CREATE TRIGGER unsynced_stock_line_added AFTER INSERT ON sales_invoice_item
WHEN EXISTS (SELECT 1 FROM sales_invoice WHERE local_id = NEW.invoice_local_id AND sync_state IN ('local', 'queued', 'error', 'blocked'))
BEGIN
  INSERT INTO unsynced_stock (item_code, warehouse, every_warehouse, nano, inexact)
  VALUES (NEW.item_code, COALESCE(NEW.warehouse, ''), NEW.warehouse IS NULL, COALESCE(NEW.stock_nano, 0),
          NEW.stock_nano IS NULL)
  ON CONFLICT (item_code, warehouse, every_warehouse)
  DO UPDATE SET nano = nano + excluded.nano, inexact = inexact + excluded.inexact;
END;

CREATE TRIGGER unsynced_stock_line_removed AFTER DELETE ON sales_invoice_item
WHEN EXISTS (SELECT 1 FROM sales_invoice WHERE local_id = OLD.invoice_local_id AND sync_state IN ('local', 'queued', 'error', 'blocked'))
BEGIN
  INSERT INTO unsynced_stock (item_code, warehouse, every_warehouse, nano, inexact)
  VALUES (OLD.item_code, COALESCE(OLD.warehouse, ''), OLD.warehouse IS NULL, -COALESCE(OLD.stock_nano, 0),
          -(OLD.stock_nano IS NULL))
  ON CONFLICT (item_code, warehouse, every_warehouse)
  DO UPDATE SET nano = nano + excluded.nano, inexact = inexact + excluded.inexact;
END;

-- A quantity or factor rewritten without its stock units leaves the line
-- inexact.
CREATE TRIGGER unsynced_stock_line_changed AFTER UPDATE ON sales_invoice_item
BEGIN
  INSERT INTO unsynced_stock (item_code, warehouse, every_warehouse, nano, inexact)
  SELECT OLD.item_code, COALESCE(OLD.warehouse, ''), OLD.warehouse IS NULL, -COALESCE(OLD.stock_nano, 0),
         -(OLD.stock_nano IS NULL)
  WHERE EXISTS (SELECT 1 FROM sales_invoice WHERE local_id = OLD.invoice_local_id AND sync_state IN ('local', 'queued', 'error', 'blocked'))
  ON CONFLICT (item_code, warehouse, every_warehouse)
  DO UPDATE SET nano = nano + excluded.nano, inexact = inexact + excluded.inexact;
  UPDATE sales_invoice_item SET stock_nano = NULL
  WHERE rowid = NEW.rowid AND NEW.stock_nano IS OLD.stock_nano
    AND (NEW.qty IS NOT OLD.qty OR NEW.conversion_factor IS NOT OLD.conversion_factor);
  INSERT INTO unsynced_stock (item_code, warehouse, every_warehouse, nano, inexact)
  SELECT item_code, COALESCE(warehouse, ''), warehouse IS NULL, COALESCE(stock_nano, 0), stock_nano IS NULL
  FROM sales_invoice_item
  WHERE rowid = NEW.rowid
    AND EXISTS (SELECT 1 FROM sales_invoice WHERE local_id = NEW.invoice_local_id AND sync_state IN ('local', 'queued', 'error', 'blocked'))
  ON CONFLICT (item_code, warehouse, every_warehouse)
  DO UPDATE SET nano = nano + excluded.nano, inexact = inexact + excluded.inexact;
END;

CREATE TRIGGER unsynced_stock_invoice_state AFTER UPDATE OF sync_state ON sales_invoice
WHEN (OLD.sync_state IN ('local', 'queued', 'error', 'blocked')) IS NOT (NEW.sync_state IN ('local', 'queued', 'error', 'blocked'))
BEGIN
  INSERT INTO unsynced_stock (item_code, warehouse, every_warehouse, nano, inexact)
  SELECT item_code, COALESCE(warehouse, ''), warehouse IS NULL,
         IIF(NEW.sync_state IN ('local', 'queued', 'error', 'blocked'), 1, -1) * SUM(COALESCE(stock_nano, 0)),
         IIF(NEW.sync_state IN ('local', 'queued', 'error', 'blocked'), 1, -1) * SUM(stock_nano IS NULL)
  FROM sales_invoice_item WHERE invoice_local_id = NEW.local_id GROUP BY 1, 2, 3
  ON CONFLICT (item_code, warehouse, every_warehouse)
  DO UPDATE SET nano = nano + excluded.nano, inexact = inexact + excluded.inexact;
END;

CREATE TRIGGER unsynced_stock_invoice_removed AFTER DELETE ON sales_invoice
WHEN OLD.sync_state IN ('local', 'queued', 'error', 'blocked')
BEGIN
  INSERT INTO unsynced_stock (item_code, warehouse, every_warehouse, nano, inexact)
  SELECT item_code, COALESCE(warehouse, ''), warehouse IS NULL, -SUM(COALESCE(stock_nano, 0)),
         -SUM(stock_nano IS NULL)
  FROM sales_invoice_item WHERE invoice_local_id = OLD.local_id GROUP BY 1, 2, 3
  ON CONFLICT (item_code, warehouse, every_warehouse)
  DO UPDATE SET nano = nano + excluded.nano, inexact = inexact + excluded.inexact;
END;
)sql"},
    // Each device's last resume or delete of a held bill, so that its retry
    // hears the same answer.
    {32, "0032_held_bill_last_take", R"sql(
CREATE TABLE branch_held_bill_taken (
  device_id TEXT PRIMARY KEY,
  local_id TEXT NOT NULL,
  event_type TEXT NOT NULL,
  bill_json TEXT NOT NULL,
  taken_at TEXT NOT NULL
);
)sql"},
    // When the back office first took each branch copy: every later status
    // write moves `updated_at`, never this.
    {33, "0033_branch_invoice_synced_at", R"sql(
ALTER TABLE branch_invoice ADD COLUMN synced_at TEXT;
UPDATE branch_invoice SET synced_at = updated_at WHERE sync_state = 'synced';
)sql"},
    // Certificate fingerprints are kept in upper case, the form pins compare.
    {34, "0034_fingerprints_upper_case", R"sql(
UPDATE hub_config SET fingerprint = upper(fingerprint);
UPDATE device_profile SET hub_fingerprint = upper(hub_fingerprint) WHERE hub_fingerprint IS NOT NULL;
)sql"},
    // The outbox's events per state, kept with every change of an event, so
    // that the counts a till shows are read without counting the events.
    {35, "0035_outbox_state_counts", R"sql(
CREATE TABLE sync_outbox_state_count (
  state TEXT NOT NULL PRIMARY KEY,
  events INTEGER NOT NULL
) WITHOUT ROWID;

INSERT INTO sync_outbox_state_count (state, events)
SELECT state, COUNT(*) FROM sync_outbox GROUP BY state;

CREATE TRIGGER sync_outbox_counted_in AFTER INSERT ON sync_outbox
BEGIN
  INSERT INTO sync_outbox_state_count (state, events) VALUES (NEW.state, 1)
  ON CONFLICT (state) DO UPDATE SET events = events + 1;
END;

CREATE TRIGGER sync_outbox_counted_out AFTER DELETE ON sync_outbox
BEGIN
  UPDATE sync_outbox_state_count SET events = events - 1 WHERE state = OLD.state;
END;

CREATE TRIGGER sync_outbox_counted_moved AFTER UPDATE OF state ON sync_outbox
WHEN OLD.state IS NOT NEW.state
BEGIN
  UPDATE sync_outbox_state_count SET events = events - 1 WHERE state = OLD.state;
  INSERT INTO sync_outbox_state_count (state, events) VALUES (NEW.state, 1)
  ON CONFLICT (state) DO UPDATE SET events = events + 1;
END;
)sql"},
    // Invoices are read in the order they were made within a shift (its
    // payments, its day report) and within a posting date (the sales
    // report): each index keeps that order, so they are walked along it
    // instead of sorted. Each takes the place of the index on the shift or
    // the date alone, so a sale writes no more index entries than before.
    {36, "0036_invoices_in_report_order", R"sql(
DROP INDEX idx_sales_invoice_shift;
DROP INDEX idx_sales_invoice_posting_date;
CREATE INDEX idx_sales_invoice_shift ON sales_invoice (shift_local_id, created_at, offline_number);
CREATE INDEX idx_sales_invoice_posting_date ON sales_invoice (posting_date, posting_time, created_at, offline_number);
)sql"},
    // A version of what pricing reads (the rules, the item groups, the
    // items, their units and prices), given a new random value by every
    // change of those tables in the changing transaction: what pricing keeps
    // in memory serves exactly while it stays, and a rolled-back change
    // leaves no value that could come back. A later
    // rebuild of one of these tables must create its three triggers again.
    {37, "0037_pricing_version", R"sql(
CREATE TABLE pricing_version (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  version TEXT NOT NULL
);
INSERT INTO pricing_version (id, version) VALUES (1, lower(hex(randomblob(16))));

CREATE TRIGGER pricing_version_on_pricing_rule_insert AFTER INSERT ON pricing_rule
BEGIN
  UPDATE pricing_version SET version = lower(hex(randomblob(16)));
END;
CREATE TRIGGER pricing_version_on_pricing_rule_update AFTER UPDATE ON pricing_rule
BEGIN
  UPDATE pricing_version SET version = lower(hex(randomblob(16)));
END;
CREATE TRIGGER pricing_version_on_pricing_rule_delete AFTER DELETE ON pricing_rule
BEGIN
  UPDATE pricing_version SET version = lower(hex(randomblob(16)));
END;
CREATE TRIGGER pricing_version_on_item_group_insert AFTER INSERT ON item_group
BEGIN
  UPDATE pricing_version SET version = lower(hex(randomblob(16)));
END;
CREATE TRIGGER pricing_version_on_item_group_update AFTER UPDATE ON item_group
BEGIN
  UPDATE pricing_version SET version = lower(hex(randomblob(16)));
END;
CREATE TRIGGER pricing_version_on_item_group_delete AFTER DELETE ON item_group
BEGIN
  UPDATE pricing_version SET version = lower(hex(randomblob(16)));
END;
CREATE TRIGGER pricing_version_on_item_insert AFTER INSERT ON item
BEGIN
  UPDATE pricing_version SET version = lower(hex(randomblob(16)));
END;
CREATE TRIGGER pricing_version_on_item_update AFTER UPDATE ON item
BEGIN
  UPDATE pricing_version SET version = lower(hex(randomblob(16)));
END;
CREATE TRIGGER pricing_version_on_item_delete AFTER DELETE ON item
BEGIN
  UPDATE pricing_version SET version = lower(hex(randomblob(16)));
END;
CREATE TRIGGER pricing_version_on_item_price_insert AFTER INSERT ON item_price
BEGIN
  UPDATE pricing_version SET version = lower(hex(randomblob(16)));
END;
CREATE TRIGGER pricing_version_on_item_price_update AFTER UPDATE ON item_price
BEGIN
  UPDATE pricing_version SET version = lower(hex(randomblob(16)));
END;
CREATE TRIGGER pricing_version_on_item_price_delete AFTER DELETE ON item_price
BEGIN
  UPDATE pricing_version SET version = lower(hex(randomblob(16)));
END;
CREATE TRIGGER pricing_version_on_item_uom_insert AFTER INSERT ON item_uom
BEGIN
  UPDATE pricing_version SET version = lower(hex(randomblob(16)));
END;
CREATE TRIGGER pricing_version_on_item_uom_update AFTER UPDATE ON item_uom
BEGIN
  UPDATE pricing_version SET version = lower(hex(randomblob(16)));
END;
CREATE TRIGGER pricing_version_on_item_uom_delete AFTER DELETE ON item_uom
BEGIN
  UPDATE pricing_version SET version = lower(hex(randomblob(16)));
END;
)sql"},
    // The stock triggers name the unsent states one by one: a list of more
    // than two constants after IN makes SQLite build a temporary table of it
    // each time a trigger runs, once for every line a sale writes.
    {38, "0038_unsynced_stock_states_spelled_out", R"sql(
DROP TRIGGER unsynced_stock_line_added;
DROP TRIGGER unsynced_stock_line_removed;
DROP TRIGGER unsynced_stock_line_changed;
DROP TRIGGER unsynced_stock_invoice_state;
DROP TRIGGER unsynced_stock_invoice_removed;

CREATE TRIGGER unsynced_stock_line_added AFTER INSERT ON sales_invoice_item
WHEN EXISTS (SELECT 1 FROM sales_invoice WHERE local_id = NEW.invoice_local_id
             AND (sync_state = 'local' OR sync_state = 'queued' OR sync_state = 'error' OR sync_state = 'blocked'))
BEGIN
  INSERT INTO unsynced_stock (item_code, warehouse, every_warehouse, nano, inexact)
  VALUES (NEW.item_code, COALESCE(NEW.warehouse, ''), NEW.warehouse IS NULL, COALESCE(NEW.stock_nano, 0),
          NEW.stock_nano IS NULL)
  ON CONFLICT (item_code, warehouse, every_warehouse)
  DO UPDATE SET nano = nano + excluded.nano, inexact = inexact + excluded.inexact;
END;

CREATE TRIGGER unsynced_stock_line_removed AFTER DELETE ON sales_invoice_item
WHEN EXISTS (SELECT 1 FROM sales_invoice WHERE local_id = OLD.invoice_local_id
             AND (sync_state = 'local' OR sync_state = 'queued' OR sync_state = 'error' OR sync_state = 'blocked'))
BEGIN
  INSERT INTO unsynced_stock (item_code, warehouse, every_warehouse, nano, inexact)
  VALUES (OLD.item_code, COALESCE(OLD.warehouse, ''), OLD.warehouse IS NULL, -COALESCE(OLD.stock_nano, 0),
          -(OLD.stock_nano IS NULL))
  ON CONFLICT (item_code, warehouse, every_warehouse)
  DO UPDATE SET nano = nano + excluded.nano, inexact = inexact + excluded.inexact;
END;

-- A quantity or factor rewritten without its stock units leaves the line
-- inexact.
CREATE TRIGGER unsynced_stock_line_changed AFTER UPDATE ON sales_invoice_item
BEGIN
  INSERT INTO unsynced_stock (item_code, warehouse, every_warehouse, nano, inexact)
  SELECT OLD.item_code, COALESCE(OLD.warehouse, ''), OLD.warehouse IS NULL, -COALESCE(OLD.stock_nano, 0),
         -(OLD.stock_nano IS NULL)
  WHERE EXISTS (SELECT 1 FROM sales_invoice WHERE local_id = OLD.invoice_local_id
                AND (sync_state = 'local' OR sync_state = 'queued' OR sync_state = 'error' OR sync_state = 'blocked'))
  ON CONFLICT (item_code, warehouse, every_warehouse)
  DO UPDATE SET nano = nano + excluded.nano, inexact = inexact + excluded.inexact;
  UPDATE sales_invoice_item SET stock_nano = NULL
  WHERE rowid = NEW.rowid AND NEW.stock_nano IS OLD.stock_nano
    AND (NEW.qty IS NOT OLD.qty OR NEW.conversion_factor IS NOT OLD.conversion_factor);
  INSERT INTO unsynced_stock (item_code, warehouse, every_warehouse, nano, inexact)
  SELECT item_code, COALESCE(warehouse, ''), warehouse IS NULL, COALESCE(stock_nano, 0), stock_nano IS NULL
  FROM sales_invoice_item
  WHERE rowid = NEW.rowid
    AND EXISTS (SELECT 1 FROM sales_invoice WHERE local_id = NEW.invoice_local_id
                AND (sync_state = 'local' OR sync_state = 'queued' OR sync_state = 'error' OR sync_state = 'blocked'))
  ON CONFLICT (item_code, warehouse, every_warehouse)
  DO UPDATE SET nano = nano + excluded.nano, inexact = inexact + excluded.inexact;
END;

CREATE TRIGGER unsynced_stock_invoice_state AFTER UPDATE OF sync_state ON sales_invoice
WHEN (OLD.sync_state = 'local' OR OLD.sync_state = 'queued' OR OLD.sync_state = 'error' OR OLD.sync_state = 'blocked') IS NOT (NEW.sync_state = 'local' OR NEW.sync_state = 'queued' OR NEW.sync_state = 'error' OR NEW.sync_state = 'blocked')
BEGIN
  INSERT INTO unsynced_stock (item_code, warehouse, every_warehouse, nano, inexact)
  SELECT item_code, COALESCE(warehouse, ''), warehouse IS NULL,
         IIF((NEW.sync_state = 'local' OR NEW.sync_state = 'queued' OR NEW.sync_state = 'error' OR NEW.sync_state = 'blocked'), 1, -1) * SUM(COALESCE(stock_nano, 0)),
         IIF((NEW.sync_state = 'local' OR NEW.sync_state = 'queued' OR NEW.sync_state = 'error' OR NEW.sync_state = 'blocked'), 1, -1) * SUM(stock_nano IS NULL)
  FROM sales_invoice_item WHERE invoice_local_id = NEW.local_id GROUP BY 1, 2, 3
  ON CONFLICT (item_code, warehouse, every_warehouse)
  DO UPDATE SET nano = nano + excluded.nano, inexact = inexact + excluded.inexact;
END;

CREATE TRIGGER unsynced_stock_invoice_removed AFTER DELETE ON sales_invoice
WHEN (OLD.sync_state = 'local' OR OLD.sync_state = 'queued' OR OLD.sync_state = 'error' OR OLD.sync_state = 'blocked')
BEGIN
  INSERT INTO unsynced_stock (item_code, warehouse, every_warehouse, nano, inexact)
  SELECT item_code, COALESCE(warehouse, ''), warehouse IS NULL, -SUM(COALESCE(stock_nano, 0)),
         -SUM(stock_nano IS NULL)
  FROM sales_invoice_item WHERE invoice_local_id = OLD.local_id GROUP BY 1, 2, 3
  ON CONFLICT (item_code, warehouse, every_warehouse)
  DO UPDATE SET nano = nano + excluded.nano, inexact = inexact + excluded.inexact;
END;
)sql"},
    // Only returns name the invoice they return: a sale leaves these columns
    // empty and now writes no entry in their indexes. A lookup by a value
    // still uses them.
    {39, "0039_return_indexes_of_returns_only", R"sql(
DROP INDEX idx_sales_invoice_return_local;
DROP INDEX idx_sales_invoice_return_erp;
DROP INDEX idx_sales_invoice_return_branch;
CREATE INDEX idx_sales_invoice_return_local ON sales_invoice (return_against_local_id)
WHERE return_against_local_id IS NOT NULL;
CREATE INDEX idx_sales_invoice_return_erp ON sales_invoice (return_against_erp) WHERE return_against_erp IS NOT NULL;
CREATE INDEX idx_sales_invoice_return_branch ON sales_invoice (return_against_branch_id)
WHERE return_against_branch_id IS NOT NULL;
)sql"},
    // The outbox keyed by its sequence number, the rowid: the table and the
    // index of its unique sequence number become one b-tree, so every event
    // writes one index entry, and one page, less. Rows are copied as they
    // are; the dependencies are checked at the commit, when every row is in
    // place. The rename leaves rules of other modules that name the outbox
    // pointing at the old table; those modules make their rules again when
    // the database opens. The outbox's own triggers are made again here.
    {40, "0040_outbox_by_sequence", R"sql(
PRAGMA defer_foreign_keys = ON;
ALTER TABLE sync_outbox RENAME TO sync_outbox_v39;

CREATE TABLE sync_outbox (
  event_id TEXT UNIQUE,
  aggregate_type TEXT NOT NULL,
  aggregate_local_id TEXT NOT NULL,
  aggregate_erp_name TEXT,
  operation TEXT NOT NULL,
  payload_json TEXT NOT NULL,
  payload_hash TEXT NOT NULL,
  base_server_modified TEXT,
  sequence_no INTEGER NOT NULL PRIMARY KEY,
  depends_on_event_id TEXT REFERENCES sync_outbox(event_id),
  label TEXT NOT NULL,
  state TEXT NOT NULL DEFAULT 'pending'
    CHECK (state = 'pending' OR state = 'leased' OR state = 'retry' OR state = 'blocked' OR state = 'done'),
  attempt_count INTEGER NOT NULL DEFAULT 0,
  next_attempt_at TEXT,
  lease_owner TEXT,
  lease_until TEXT,
  last_http_status INTEGER,
  last_error_code TEXT,
  last_error_text TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  done_at TEXT,
  origin_device_id TEXT,
  origin_sequence_no INTEGER,
  UNIQUE (aggregate_type, aggregate_local_id, sequence_no)
);
INSERT INTO sync_outbox (event_id, aggregate_type, aggregate_local_id, aggregate_erp_name, operation, payload_json,
  payload_hash, base_server_modified, sequence_no, depends_on_event_id, label, state, attempt_count, next_attempt_at,
  lease_owner, lease_until, last_http_status, last_error_code, last_error_text, created_at, updated_at, done_at,
  origin_device_id, origin_sequence_no)
SELECT event_id, aggregate_type, aggregate_local_id, aggregate_erp_name, operation, payload_json,
  payload_hash, base_server_modified, sequence_no, depends_on_event_id, label, state, attempt_count, next_attempt_at,
  lease_owner, lease_until, last_http_status, last_error_code, last_error_text, created_at, updated_at, done_at,
  origin_device_id, origin_sequence_no
FROM sync_outbox_v39 ORDER BY sequence_no;
DROP TABLE sync_outbox_v39;
CREATE INDEX idx_outbox_ready ON sync_outbox (state, next_attempt_at, sequence_no);

CREATE TRIGGER sync_outbox_receipt_first_sent AFTER UPDATE OF state ON sync_outbox
FOR EACH ROW WHEN new.state = 'leased' AND new.aggregate_type = 'Customer Payment'
BEGIN
  UPDATE account_receipt
  SET first_sent_at = COALESCE(first_sent_at, new.updated_at)
  WHERE local_id = new.aggregate_local_id;
  UPDATE branch_receipt
  SET first_sent_at = COALESCE(first_sent_at, new.updated_at)
  WHERE local_id = new.aggregate_local_id;
END;

CREATE TRIGGER sync_outbox_counted_in AFTER INSERT ON sync_outbox
BEGIN
  INSERT INTO sync_outbox_state_count (state, events) VALUES (NEW.state, 1)
  ON CONFLICT (state) DO UPDATE SET events = events + 1;
END;

CREATE TRIGGER sync_outbox_counted_out AFTER DELETE ON sync_outbox
BEGIN
  UPDATE sync_outbox_state_count SET events = events - 1 WHERE state = OLD.state;
END;

CREATE TRIGGER sync_outbox_counted_moved AFTER UPDATE OF state ON sync_outbox
WHEN OLD.state IS NOT NEW.state
BEGIN
  UPDATE sync_outbox_state_count SET events = events - 1 WHERE state = OLD.state;
  INSERT INTO sync_outbox_state_count (state, events) VALUES (NEW.state, 1)
  ON CONFLICT (state) DO UPDATE SET events = events + 1;
END;
)sql"},
    // No query reads invoices in the order they were made across shifts and
    // dates: a shift's invoices and a date's come in that order from their own
    // indexes, and every other reader narrows by an index of its own first.
    // A sale writes one index entry, and one page, less.
    {41, "0041_no_invoice_creation_index", R"sql(
DROP INDEX idx_sales_invoice_created;
)sql"},
    // An invoice's taxes and payments are kept in the order of their key
    // alone: a table without a rowid is that one b-tree, where a rowid table
    // kept the rows and the key's index apart. Each row a sale writes goes to
    // one page instead of two. The rows wait in a temporary table while the
    // table is made anew, so that no table is renamed: a rename reads every
    // rule in the schema, and rules of other modules may name a table that
    // only their module's next open makes again.
    {42, "0042_invoice_taxes_and_payments_by_key", R"sql(
CREATE TEMP TABLE invoice_tax_rows AS SELECT * FROM sales_invoice_tax;
DROP TABLE sales_invoice_tax;
CREATE TABLE sales_invoice_tax (
  invoice_local_id TEXT NOT NULL REFERENCES sales_invoice(local_id),
  idx INTEGER NOT NULL,
  charge_type TEXT NOT NULL,
  account_head TEXT NOT NULL,
  description TEXT NOT NULL,
  rate TEXT NOT NULL,
  included_in_print_rate INTEGER NOT NULL,
  tax_amount_minor INTEGER NOT NULL,
  PRIMARY KEY (invoice_local_id, idx)
) WITHOUT ROWID;
INSERT INTO sales_invoice_tax (invoice_local_id, idx, charge_type, account_head, description, rate,
  included_in_print_rate, tax_amount_minor)
SELECT invoice_local_id, idx, charge_type, account_head, description, rate, included_in_print_rate, tax_amount_minor
FROM temp.invoice_tax_rows;
DROP TABLE temp.invoice_tax_rows;

CREATE TEMP TABLE invoice_payment_rows AS SELECT * FROM sales_invoice_payment;
DROP TABLE sales_invoice_payment;
CREATE TABLE sales_invoice_payment (
  invoice_local_id TEXT NOT NULL REFERENCES sales_invoice(local_id),
  idx INTEGER NOT NULL,
  mode_of_payment TEXT NOT NULL,
  payment_type TEXT NOT NULL,
  amount_minor INTEGER NOT NULL,
  tendered_minor INTEGER NOT NULL,
  reference TEXT,
  card_last4 TEXT,
  terminal_payment_id TEXT,
  PRIMARY KEY (invoice_local_id, idx)
) WITHOUT ROWID;
INSERT INTO sales_invoice_payment (invoice_local_id, idx, mode_of_payment, payment_type, amount_minor,
  tendered_minor, reference, card_last4, terminal_payment_id)
SELECT invoice_local_id, idx, mode_of_payment, payment_type, amount_minor, tendered_minor, reference, card_last4,
  terminal_payment_id
FROM temp.invoice_payment_rows;
DROP TABLE temp.invoice_payment_rows;
CREATE UNIQUE INDEX sales_invoice_payment_terminal ON sales_invoice_payment (terminal_payment_id)
  WHERE terminal_payment_id IS NOT NULL;
)sql"},
    // The events per state kept as rows of the counters, beside the outbox's
    // sequence number that every new event draws: the page a new event
    // writes for its number holds its count too, one page less per event.
    // The table of counts becomes a view over those rows; its readers stay.
    {43, "0043_outbox_state_counts_beside_the_sequence", R"sql(
DROP TRIGGER sync_outbox_counted_in;
DROP TRIGGER sync_outbox_counted_out;
DROP TRIGGER sync_outbox_counted_moved;
DROP TABLE sync_outbox_state_count;

WITH outbox_state (state) AS (VALUES ('pending'), ('leased'), ('retry'), ('blocked'), ('done'))
INSERT INTO local_counter (name, value)
SELECT 'outbox_state:' || s.state, (SELECT COUNT(*) FROM sync_outbox o WHERE o.state = s.state)
FROM outbox_state s;

CREATE VIEW sync_outbox_state_count (state, events) AS
SELECT substr(name, 14), value FROM local_counter WHERE name > 'outbox_state:' AND name < 'outbox_state;';

CREATE TRIGGER sync_outbox_counted_in AFTER INSERT ON sync_outbox
BEGIN
  INSERT INTO local_counter (name, value) VALUES ('outbox_state:' || NEW.state, 1)
  ON CONFLICT (name) DO UPDATE SET value = value + 1;
END;

CREATE TRIGGER sync_outbox_counted_out AFTER DELETE ON sync_outbox
BEGIN
  UPDATE local_counter SET value = value - 1 WHERE name = 'outbox_state:' || OLD.state;
END;

CREATE TRIGGER sync_outbox_counted_moved AFTER UPDATE OF state ON sync_outbox
WHEN OLD.state IS NOT NEW.state
BEGIN
  UPDATE local_counter SET value = value - 1 WHERE name = 'outbox_state:' || OLD.state;
  INSERT INTO local_counter (name, value) VALUES ('outbox_state:' || NEW.state, 1)
  ON CONFLICT (name) DO UPDATE SET value = value + 1;
END;
)sql"},
    // The back office's name of an invoice is unique where it is known: a
    // partial index holds the named invoices only, so a sale, unnamed until
    // its push comes back, writes no index entry, and one page less, for it.
    // The head is made anew without the column constraint: its rows, with
    // their rowids, wait in a temporary table, so that no table is renamed.
    // The lines, taxes and payments keep naming it; their keys are checked
    // at the commit, when every head is back. Its indexes and its rules are
    // made again as they were.
    {44, "0044_invoice_names_indexed_when_known", R"sql(
PRAGMA defer_foreign_keys = ON;
CREATE TEMP TABLE invoice_head_rows AS SELECT rowid AS head_rowid, * FROM sales_invoice;
DROP TABLE sales_invoice;
CREATE TABLE sales_invoice (
  local_id TEXT PRIMARY KEY,
  offline_number TEXT NOT NULL UNIQUE,
  erp_name TEXT,
  is_return INTEGER NOT NULL DEFAULT 0,
  return_against_local_id TEXT REFERENCES sales_invoice(local_id),
  return_against_erp TEXT,
  return_against_display TEXT,
  pos_profile TEXT NOT NULL,
  company TEXT NOT NULL,
  customer TEXT,
  customer_local_id TEXT REFERENCES customer(local_id),
  customer_name TEXT NOT NULL,
  customer_tax_id TEXT,
  posting_date TEXT NOT NULL,
  posting_time TEXT NOT NULL,
  currency TEXT NOT NULL,
  currency_precision INTEGER NOT NULL,
  taxes_and_charges TEXT,
  total_qty TEXT NOT NULL,
  total_minor INTEGER NOT NULL,
  net_total_minor INTEGER NOT NULL,
  total_taxes_minor INTEGER NOT NULL,
  grand_total_minor INTEGER NOT NULL,
  rounding_adjustment_minor INTEGER NOT NULL,
  rounded_total_minor INTEGER NOT NULL,
  paid_amount_minor INTEGER NOT NULL,
  change_amount_minor INTEGER NOT NULL,
  tax_breakdown_json TEXT NOT NULL,
  cashier TEXT NOT NULL,
  remarks TEXT,
  sync_state TEXT NOT NULL,
  sync_error TEXT,
  server_grand_total_minor INTEGER,
  server_rounded_total_minor INTEGER,
  server_modified TEXT,
  fawtara_status TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  shift_local_id TEXT REFERENCES shift(local_id),
  bill_discount_minor INTEGER NOT NULL DEFAULT 0,
  loyalty_points INTEGER NOT NULL DEFAULT 0,
  loyalty_amount_minor INTEGER NOT NULL DEFAULT 0,
  promotion_discount_minor INTEGER NOT NULL DEFAULT 0,
  fawtara_document_id TEXT,
  fawtara_checked_at TEXT,
  return_against_branch_id TEXT,
  tax_rows_json TEXT,
  on_account_minor INTEGER NOT NULL DEFAULT 0,
  synced_at TEXT
);
INSERT INTO sales_invoice (rowid, local_id, offline_number, erp_name, is_return, return_against_local_id, return_against_erp,
  return_against_display, pos_profile, company, customer, customer_local_id, customer_name, customer_tax_id,
  posting_date, posting_time, currency, currency_precision, taxes_and_charges, total_qty, total_minor,
  net_total_minor, total_taxes_minor, grand_total_minor, rounding_adjustment_minor, rounded_total_minor,
  paid_amount_minor, change_amount_minor, tax_breakdown_json, cashier, remarks, sync_state, sync_error,
  server_grand_total_minor, server_rounded_total_minor, server_modified, fawtara_status, created_at, updated_at,
  shift_local_id, bill_discount_minor, loyalty_points, loyalty_amount_minor, promotion_discount_minor,
  fawtara_document_id, fawtara_checked_at, return_against_branch_id, tax_rows_json, on_account_minor, synced_at)
SELECT head_rowid, local_id, offline_number, erp_name, is_return, return_against_local_id, return_against_erp,
  return_against_display, pos_profile, company, customer, customer_local_id, customer_name, customer_tax_id,
  posting_date, posting_time, currency, currency_precision, taxes_and_charges, total_qty, total_minor,
  net_total_minor, total_taxes_minor, grand_total_minor, rounding_adjustment_minor, rounded_total_minor,
  paid_amount_minor, change_amount_minor, tax_breakdown_json, cashier, remarks, sync_state, sync_error,
  server_grand_total_minor, server_rounded_total_minor, server_modified, fawtara_status, created_at, updated_at,
  shift_local_id, bill_discount_minor, loyalty_points, loyalty_amount_minor, promotion_discount_minor,
  fawtara_document_id, fawtara_checked_at, return_against_branch_id, tax_rows_json, on_account_minor, synced_at
FROM temp.invoice_head_rows ORDER BY head_rowid;
DROP TABLE temp.invoice_head_rows;

CREATE UNIQUE INDEX sales_invoice_erp_name ON sales_invoice (erp_name) WHERE erp_name IS NOT NULL;
CREATE INDEX idx_sales_invoice_sync_state ON sales_invoice (sync_state);
CREATE INDEX sales_invoice_on_account ON sales_invoice (customer, customer_local_id) WHERE on_account_minor > 0;
CREATE INDEX idx_sales_invoice_shift ON sales_invoice (shift_local_id, created_at, offline_number);
CREATE INDEX idx_sales_invoice_posting_date ON sales_invoice (posting_date, posting_time, created_at, offline_number);
CREATE INDEX idx_sales_invoice_return_local ON sales_invoice (return_against_local_id)
WHERE return_against_local_id IS NOT NULL;
CREATE INDEX idx_sales_invoice_return_erp ON sales_invoice (return_against_erp) WHERE return_against_erp IS NOT NULL;
CREATE INDEX idx_sales_invoice_return_branch ON sales_invoice (return_against_branch_id)
WHERE return_against_branch_id IS NOT NULL;

CREATE TRIGGER unsynced_stock_invoice_state AFTER UPDATE OF sync_state ON sales_invoice
WHEN (OLD.sync_state = 'local' OR OLD.sync_state = 'queued' OR OLD.sync_state = 'error' OR OLD.sync_state = 'blocked') IS NOT (NEW.sync_state = 'local' OR NEW.sync_state = 'queued' OR NEW.sync_state = 'error' OR NEW.sync_state = 'blocked')
BEGIN
  INSERT INTO unsynced_stock (item_code, warehouse, every_warehouse, nano, inexact)
  SELECT item_code, COALESCE(warehouse, ''), warehouse IS NULL,
         IIF((NEW.sync_state = 'local' OR NEW.sync_state = 'queued' OR NEW.sync_state = 'error' OR NEW.sync_state = 'blocked'), 1, -1) * SUM(COALESCE(stock_nano, 0)),
         IIF((NEW.sync_state = 'local' OR NEW.sync_state = 'queued' OR NEW.sync_state = 'error' OR NEW.sync_state = 'blocked'), 1, -1) * SUM(stock_nano IS NULL)
  FROM sales_invoice_item WHERE invoice_local_id = NEW.local_id GROUP BY 1, 2, 3
  ON CONFLICT (item_code, warehouse, every_warehouse)
  DO UPDATE SET nano = nano + excluded.nano, inexact = inexact + excluded.inexact;
END;

CREATE TRIGGER unsynced_stock_invoice_removed AFTER DELETE ON sales_invoice
WHEN (OLD.sync_state = 'local' OR OLD.sync_state = 'queued' OR OLD.sync_state = 'error' OR OLD.sync_state = 'blocked')
BEGIN
  INSERT INTO unsynced_stock (item_code, warehouse, every_warehouse, nano, inexact)
  SELECT item_code, COALESCE(warehouse, ''), warehouse IS NULL, -SUM(COALESCE(stock_nano, 0)),
         -SUM(stock_nano IS NULL)
  FROM sales_invoice_item WHERE invoice_local_id = OLD.local_id GROUP BY 1, 2, 3
  ON CONFLICT (item_code, warehouse, every_warehouse)
  DO UPDATE SET nano = nano + excluded.nano, inexact = inexact + excluded.inexact;
END;
)sql"},
    // The lines of an invoice are added to the running stock figure by the
    // insert that stores them, one write per item and warehouse: the rule run
    // for each line cost more than the line's own insert. The rules for a
    // line removed or changed and for an invoice's state stay.
    {45, "0045_lines_counted_by_their_insert", R"sql(
DROP TRIGGER unsynced_stock_line_added;
)sql"},
    // Audit events take the next number after the newest one, as SQLite
    // numbers a rowid: they are never deleted, so the numbers stay the ones
    // the kept counter gave, and an event no longer writes that counter's
    // page. The table is made anew, its rows waiting in a temporary table.
    {46, "0046_audit_events_numbered_by_rowid", R"sql(
CREATE TEMP TABLE audit_event_rows AS SELECT * FROM audit_event;
DROP TABLE audit_event;
CREATE TABLE audit_event (
  id INTEGER PRIMARY KEY,
  event_type TEXT NOT NULL,
  entity_type TEXT,
  entity_id TEXT,
  detail_json TEXT,
  actor TEXT,
  created_at TEXT NOT NULL
);
INSERT INTO audit_event (id, event_type, entity_type, entity_id, detail_json, actor, created_at)
SELECT id, event_type, entity_type, entity_id, detail_json, actor, created_at FROM temp.audit_event_rows ORDER BY id;
DROP TABLE temp.audit_event_rows;
CREATE INDEX idx_audit_entity ON audit_event (entity_type, entity_id);
)sql"},
    // An invoice's lines kept in the order of their key alone, as its taxes
    // and payments are: the rowid table kept the lines and the key's index
    // apart, so every sale wrote the index's page beside the lines' own. The
    // rows wait in a temporary table while the table is made anew; dropping
    // the table fires no rule, so the unsent stock stays as it was. The
    // rules on a line removed or changed are made again, the changed one
    // finding its line by the key.
    {47, "0047_invoice_lines_by_key", R"sql(
CREATE TEMP TABLE invoice_line_rows AS SELECT * FROM sales_invoice_item;
DROP TABLE sales_invoice_item;
CREATE TABLE sales_invoice_item (
  invoice_local_id TEXT NOT NULL REFERENCES sales_invoice(local_id),
  line_no INTEGER NOT NULL,
  item_code TEXT NOT NULL,
  item_name TEXT NOT NULL,
  item_name_ar TEXT,
  qty TEXT NOT NULL,
  uom TEXT NOT NULL,
  conversion_factor TEXT NOT NULL,
  price_list_rate_minor INTEGER NOT NULL,
  discount_percentage TEXT NOT NULL,
  rate_minor INTEGER NOT NULL,
  amount_minor INTEGER NOT NULL,
  net_amount_minor INTEGER NOT NULL,
  tax_amount_minor INTEGER NOT NULL,
  tax_rate TEXT NOT NULL,
  item_tax_template TEXT,
  warehouse TEXT,
  against_line_no INTEGER,
  against_row_name TEXT,
  bill_discount_minor INTEGER NOT NULL DEFAULT 0,
  pricing_rules TEXT NOT NULL DEFAULT '[]',
  is_free_item INTEGER NOT NULL DEFAULT 0,
  batch_no TEXT,
  batch_expiry TEXT,
  tax_code TEXT,
  stock_nano INTEGER,
  PRIMARY KEY (invoice_local_id, line_no)
) WITHOUT ROWID;
INSERT INTO sales_invoice_item (invoice_local_id, line_no, item_code, item_name, item_name_ar, qty, uom,
  conversion_factor, price_list_rate_minor, discount_percentage, rate_minor, amount_minor, net_amount_minor,
  tax_amount_minor, tax_rate, item_tax_template, warehouse, against_line_no, against_row_name, bill_discount_minor,
  pricing_rules, is_free_item, batch_no, batch_expiry, tax_code, stock_nano)
SELECT invoice_local_id, line_no, item_code, item_name, item_name_ar, qty, uom, conversion_factor,
  price_list_rate_minor, discount_percentage, rate_minor, amount_minor, net_amount_minor, tax_amount_minor, tax_rate,
  item_tax_template, warehouse, against_line_no, against_row_name, bill_discount_minor, pricing_rules, is_free_item,
  batch_no, batch_expiry, tax_code, stock_nano
FROM temp.invoice_line_rows;
DROP TABLE temp.invoice_line_rows;
CREATE INDEX idx_sales_invoice_item_batch ON sales_invoice_item (batch_no) WHERE batch_no IS NOT NULL;

CREATE TRIGGER unsynced_stock_line_removed AFTER DELETE ON sales_invoice_item
WHEN EXISTS (SELECT 1 FROM sales_invoice WHERE local_id = OLD.invoice_local_id
             AND (sync_state = 'local' OR sync_state = 'queued' OR sync_state = 'error' OR sync_state = 'blocked'))
BEGIN
  INSERT INTO unsynced_stock (item_code, warehouse, every_warehouse, nano, inexact)
  VALUES (OLD.item_code, COALESCE(OLD.warehouse, ''), OLD.warehouse IS NULL, -COALESCE(OLD.stock_nano, 0),
          -(OLD.stock_nano IS NULL))
  ON CONFLICT (item_code, warehouse, every_warehouse)
  DO UPDATE SET nano = nano + excluded.nano, inexact = inexact + excluded.inexact;
END;

-- A quantity or factor rewritten without its stock units leaves the line
-- inexact.
CREATE TRIGGER unsynced_stock_line_changed AFTER UPDATE ON sales_invoice_item
BEGIN
  INSERT INTO unsynced_stock (item_code, warehouse, every_warehouse, nano, inexact)
  SELECT OLD.item_code, COALESCE(OLD.warehouse, ''), OLD.warehouse IS NULL, -COALESCE(OLD.stock_nano, 0),
         -(OLD.stock_nano IS NULL)
  WHERE EXISTS (SELECT 1 FROM sales_invoice WHERE local_id = OLD.invoice_local_id
                AND (sync_state = 'local' OR sync_state = 'queued' OR sync_state = 'error' OR sync_state = 'blocked'))
  ON CONFLICT (item_code, warehouse, every_warehouse)
  DO UPDATE SET nano = nano + excluded.nano, inexact = inexact + excluded.inexact;
  UPDATE sales_invoice_item SET stock_nano = NULL
  WHERE invoice_local_id = NEW.invoice_local_id AND line_no = NEW.line_no AND NEW.stock_nano IS OLD.stock_nano
    AND (NEW.qty IS NOT OLD.qty OR NEW.conversion_factor IS NOT OLD.conversion_factor);
  INSERT INTO unsynced_stock (item_code, warehouse, every_warehouse, nano, inexact)
  SELECT item_code, COALESCE(warehouse, ''), warehouse IS NULL, COALESCE(stock_nano, 0), stock_nano IS NULL
  FROM sales_invoice_item
  WHERE invoice_local_id = NEW.invoice_local_id AND line_no = NEW.line_no
    AND EXISTS (SELECT 1 FROM sales_invoice WHERE local_id = NEW.invoice_local_id
                AND (sync_state = 'local' OR sync_state = 'queued' OR sync_state = 'error' OR sync_state = 'blocked'))
  ON CONFLICT (item_code, warehouse, every_warehouse)
  DO UPDATE SET nano = nano + excluded.nano, inexact = inexact + excluded.inexact;
END;
)sql"},
    // Only store-control and shift events are ever looked up by their entity;
    // the index keeps those alone, so the audit row of every sale and of every
    // other event writes no index page.
    {48, "0048_audit_entity_index_of_what_is_read", R"sql(
DROP INDEX idx_audit_entity;
CREATE INDEX idx_audit_entity ON audit_event (entity_type, entity_id)
  WHERE entity_type = 'Store Control' OR entity_type = 'Tovira POS Shift';
)sql"},
};

// The numbering starts at 1 again because the list is handed out under a module name of its own,
// and its SQL refers to no core table. AUTOINCREMENT on hub_push_event.seq means a number is not
// given out again after old events are deleted, even the newest; with a plain rowid key, an
// emptied table would start again at 1 and a reader that remembers the last number it saw would
// pass over new events. The index on (ext, seq) lets one ext's events after a given number be read
// in order, without sorting.
constexpr Migration kHubPush[] = {
    {1, "0001_push_channel", R"sql(
CREATE TABLE hub_push_event (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  ext TEXT NOT NULL,
  kind TEXT NOT NULL,
  topics TEXT NOT NULL,
  data TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX hub_push_event_ext ON hub_push_event (ext, seq);
CREATE INDEX hub_push_event_created ON hub_push_event (created_at);

CREATE TABLE hub_push_meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);

CREATE TABLE hub_client (
  client_id TEXT PRIMARY KEY,
  ext TEXT NOT NULL,
  kind TEXT NOT NULL,
  name TEXT NOT NULL,
  scope TEXT NOT NULL,
  secret_salt TEXT NOT NULL,
  secret_hash TEXT NOT NULL,
  revoked INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  last_seen_at TEXT,
  last_peer TEXT
);

CREATE TABLE hub_client_code (
  code_hash TEXT PRIMARY KEY,
  ext TEXT NOT NULL,
  kind TEXT NOT NULL,
  name TEXT NOT NULL,
  scope TEXT NOT NULL,
  expires_at TEXT NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  used_at TEXT,
  used_by TEXT,
  created_at TEXT NOT NULL
);
)sql"},
};

// Step 1 adds a column to branch_event, which the core list creates in its step 8, so it fails on
// a database where the core steps have not reached that point. A rebuild of branch_event in a
// later core step has to allow for result_json, which no core step mentions. In branch_device the
// key ignores the case of ASCII letters, so 'AB12' and 'ab12' are one device there, while
// branch_terminal_bootstrap and the core tables compare device_id exactly and would treat them as
// two.
constexpr Migration kBranch[] = {
    {1, "0001_relay_results_terminal_bootstrap", R"sql(
ALTER TABLE branch_event ADD COLUMN result_json TEXT;

CREATE TABLE branch_terminal_bootstrap (
  device_id TEXT PRIMARY KEY,
  bootstrap_json TEXT NOT NULL,
  fetched_at TEXT NOT NULL
);
)sql"},
    {2, "0002_branch_device_directory", R"sql(
CREATE TABLE branch_device (
  device_id TEXT PRIMARY KEY COLLATE NOCASE,
  name TEXT NOT NULL,
  is_master INTEGER NOT NULL DEFAULT 0,
  updated_at TEXT NOT NULL
);
)sql"},
};

}  // namespace

// The span looks straight at the constant array, which lives as long as the program, so callers
// may keep it and nothing is copied. It holds the steps in the order they are written above, the
// order in which they build on each other.
std::span<const Migration> core_migrations() { return kCore; }

// The name goes with the list because its step numbers overlap those of the other lists: step 1
// here and step 1 of the branch module are told apart by it. Changing the name would make the
// steps look like those of another module, and their CREATE TABLE statements fail where the tables
// already exist.
MigrationModule hub_push_module() { return {"pos_core_hub_push", kHubPush}; }

// These steps need the core tables in place first, at least as far as core step 8. The name must
// stay as it is for databases that already hold these tables: run a second time, step 1 would fail
// on the duplicate result_json column.
MigrationModule branch_module() { return {"pos_core_branch", kBranch}; }

}  // namespace pos
