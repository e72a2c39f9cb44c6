/*
 * Builds the restaurant's SQLite schema step by step and hands the steps to the core's migration
 * code as one module. Each SQL text expects the tables as the steps before it left them: the chain
 * table, for instance, is made in step 6, widened in 7 and made anew in 19 and 20. A shape given
 * in an early text may therefore be long gone, and the current one is found by reading to the end.
 * The core's tables must exist first, since step 4 puts triggers on sync_outbox. The triggers that
 * fill the chain are not made here but by ensure() in outbox.cpp, which also replaces two of the
 * chain's indexes with partial ones.
 */
#include "restaurant-core/src/migrations.hpp"

#include <string_view>

#include "restaurant-core/src/extension_name.hpp"

namespace restaurant {
namespace {

// Released texts are pinned by checksum in every database that applied them:
// change the schema only by adding a migration at the end.

constexpr std::string_view k0001Restaurant = R"sql(
-- Pulled masters: restaurant_floor, restaurant_section, restaurant_table,
-- kitchen_station, modifier_group, item_modifier, item_translation, delivery_driver.
CREATE TABLE rest_master (
    entity TEXT NOT NULL,
    name TEXT NOT NULL,
    record_json TEXT NOT NULL,
    sort_order INTEGER NOT NULL DEFAULT 0,
    disabled INTEGER NOT NULL DEFAULT 0,
    modified TEXT,
    updated_at TEXT NOT NULL,
    PRIMARY KEY (entity, name)
);

CREATE TABLE rest_item_group_ar (
    name TEXT PRIMARY KEY,
    name_ar TEXT,
    updated_at TEXT NOT NULL
);

CREATE TABLE rest_order (
    local_id TEXT PRIMARY KEY,
    status TEXT NOT NULL,
    table_name TEXT,
    state_json TEXT NOT NULL,
    sync_state TEXT NOT NULL DEFAULT 'local',
    sync_error TEXT,
    erp_name TEXT,
    server_modified TEXT,
    modified TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX rest_order_status ON rest_order(status);
CREATE INDEX rest_order_table ON rest_order(table_name, status);

CREATE TABLE rest_bill (
    order_local_id TEXT PRIMARY KEY,
    request_json TEXT NOT NULL,
    paid_json TEXT NOT NULL DEFAULT '{}',
    paid_amount TEXT NOT NULL DEFAULT '0',
    payments_json TEXT NOT NULL DEFAULT '[]',
    updated_at TEXT NOT NULL
);

CREATE TABLE rest_kot_seq (
    day TEXT PRIMARY KEY,
    seq INTEGER NOT NULL
);

CREATE TABLE rest_meta (
    key TEXT PRIMARY KEY,
    value TEXT
);
)sql";

// The rows of rest_item_group_ar are dropped without being copied anywhere. In rest_invoice_lines
// the invoice is the key, so an invoice has one row, while several invoices may name the same
// order. The order column has no index, so a search by order reads the whole table.
constexpr std::string_view k0002CoreItemGroupNames = R"sql(
DROP TABLE rest_item_group_ar;

CREATE TABLE rest_invoice_lines (
    invoice_local_id TEXT PRIMARY KEY,
    order_local_id TEXT NOT NULL,
    lines_json TEXT NOT NULL,
    created_at TEXT NOT NULL
);
)sql";

// The key allows one hold for one part of an order: two devices can hold different parts of the
// same order at once, but a second insert for the same part conflicts. An expires_at that has
// passed removes nothing by itself; the row stays until a statement deletes it, so a reader has to
// compare the time.
constexpr std::string_view k0003BillHolds = R"sql(
CREATE TABLE rest_bill_hold (
    order_local_id TEXT NOT NULL,
    part_id TEXT NOT NULL,
    device_id TEXT NOT NULL,
    device_name TEXT NOT NULL,
    cashier TEXT,
    cashier_name TEXT,
    created_at TEXT NOT NULL,
    expires_at TEXT,
    PRIMARY KEY (order_local_id, part_id)
);
)sql";

// The first trigger makes a new sale wait for the newest unsent event of its order. With order
// events 5 done, 7 pending and 9 in retry, a sale inserted as 10 depends on 9. With nothing unsent
// the subquery gives NULL and the sale stays free; with a blocked order event the trigger does not
// fire at all. The second trigger frees sales when an order event is refused: if 7 becomes
// blocked, sales waiting on 7 or 9 are released, while one waiting on an earlier event keeps
// waiting. Neither update touches the state column, so the second trigger does not set itself off.
constexpr std::string_view k0004BillsAfterTheirOrder = R"sql(
CREATE TRIGGER rest_sale_after_order
AFTER INSERT ON sync_outbox
FOR EACH ROW
WHEN NEW.aggregate_type = 'Sales Invoice'
    AND NEW.state = 'pending'
    AND NEW.depends_on_event_id IS NULL
    AND json_extract(NEW.payload_json, '$.extensions.tovira_restaurant.order_local_id') IS NOT NULL
    AND NOT EXISTS (
        SELECT 1 FROM sync_outbox o
        WHERE o.aggregate_type = 'Tovira Order'
            AND o.aggregate_local_id = json_extract(NEW.payload_json, '$.extensions.tovira_restaurant.order_local_id')
            AND o.state = 'blocked'
    )
BEGIN
    UPDATE sync_outbox
    SET depends_on_event_id = (
        SELECT o.event_id FROM sync_outbox o
        WHERE o.aggregate_type = 'Tovira Order'
            AND o.aggregate_local_id = json_extract(NEW.payload_json, '$.extensions.tovira_restaurant.order_local_id')
            AND o.state IN ('pending', 'retry', 'leased')
        ORDER BY o.sequence_no DESC
        LIMIT 1
    )
    WHERE event_id = NEW.event_id;
END;

CREATE TRIGGER rest_sale_freed_by_refused_order
AFTER UPDATE OF state ON sync_outbox
FOR EACH ROW
WHEN NEW.aggregate_type = 'Tovira Order'
    AND NEW.state = 'blocked'
    AND OLD.state <> 'blocked'
BEGIN
    UPDATE sync_outbox
    SET depends_on_event_id = NULL
    WHERE aggregate_type = 'Sales Invoice'
        AND state IN ('pending', 'retry')
        AND depends_on_event_id IN (
            SELECT o.event_id FROM sync_outbox o
            WHERE o.aggregate_type = 'Tovira Order'
                AND o.aggregate_local_id = NEW.aggregate_local_id
                AND o.sequence_no >= NEW.sequence_no
        );
END;
)sql";

// IF EXISTS lets the step run whether or not the two triggers are still there; the rules in
// outbox.cpp take over their work. A rest_outbox_put_off row spans the answers that asked for a
// retry: first_at stays, last_at moves. Answers at 10:00:00 and 10:05:00 leave answers = 2 and a
// span of 300 seconds, and it is the span, not the count, that put_off_for_good() compares with
// its limit. The row goes when the event is done.
constexpr std::string_view k0005OutboxRules = R"sql(
DROP TRIGGER IF EXISTS rest_sale_after_order;
DROP TRIGGER IF EXISTS rest_sale_freed_by_refused_order;

CREATE TABLE rest_outbox_put_off (
    event_id TEXT PRIMARY KEY,
    answers INTEGER NOT NULL,
    first_at TEXT NOT NULL,
    last_at TEXT NOT NULL,
    last_error TEXT
);
)sql";

// Holds the unsent events that must go out in order, one row for each. is_change is 1 for a
// 'Tovira Order' event and 0 for the others; stuck becomes 1 when the event is refused or put off
// for too long. The table can start empty on a till with unsent events, because ensure() fills it
// from sync_outbox whenever it has to make a rule.
constexpr std::string_view k0006RestaurantChain = R"sql(
CREATE TABLE rest_chain (
    event_id TEXT PRIMARY KEY,
    sequence_no INTEGER NOT NULL,
    order_key TEXT,
    is_change INTEGER NOT NULL,
    stuck INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX rest_chain_sequence ON rest_chain(sequence_no);
CREATE INDEX rest_chain_order ON rest_chain(order_key, sequence_no);
)sql";

// A transfer that merges one order into another belongs to both. Moving order A into B gives a row
// with order_key A and target_key B, so later events of either order are found to be related to
// it. Existing rows get NULL here and take their target when the chain is rebuilt.
constexpr std::string_view k0007ChainMergeTargets = R"sql(
ALTER TABLE rest_chain ADD COLUMN target_key TEXT;
CREATE INDEX rest_chain_target ON rest_chain(target_key, sequence_no);
)sql";

// The key lets one 'ticket' row and one 'cancel' row stand side by side for the same kot_local_id.
// The CHECK makes an insert of any other kind fail, and SQLite cannot alter a CHECK in place, so a
// new kind needs the table made anew, as step 11 does.
constexpr std::string_view k0008KotPrintQueue = R"sql(
CREATE TABLE rest_kot_print (
    kot_local_id TEXT NOT NULL,
    kind TEXT NOT NULL CHECK (kind IN ('ticket', 'cancel')),
    order_local_id TEXT NOT NULL,
    station TEXT,
    printer TEXT,
    ticket_json TEXT,
    attempts INTEGER NOT NULL DEFAULT 0,
    last_error TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    PRIMARY KEY (kot_local_id, kind)
);
CREATE INDEX rest_kot_print_order ON rest_kot_print(order_local_id);
)sql";

// The index serves a search for the unused approvals of one device and approver: SQLite keeps
// NULLs in an index, so used_at IS NULL can be part of the seek. expires_at is not in it and has
// to be compared on the rows found.
constexpr std::string_view k0009HubApprovals = R"sql(
CREATE TABLE rest_hub_approval (
    token TEXT PRIMARY KEY,
    device_id TEXT NOT NULL,
    approver TEXT NOT NULL,
    created_at TEXT NOT NULL,
    expires_at TEXT NOT NULL,
    used_at TEXT,
    used_for TEXT
);
CREATE INDEX rest_hub_approval_open ON rest_hub_approval(device_id, approver, used_at);
)sql";

// An invoice has at most one check, which starts as 'open'. The columns for the gap, the check
// time and the dismissal may be NULL, so the row can be stored before any outcome is known. The
// index answers both "all checks of this order" and "this order's checks in one state"; a search
// by state alone cannot seek in it. A further state means making the table anew because of the
// CHECK.
constexpr std::string_view k0010ChargeChecks = R"sql(
CREATE TABLE rest_charge_check (
    invoice_local_id TEXT PRIMARY KEY,
    order_local_id TEXT NOT NULL,
    receipt_no TEXT,
    copy_json TEXT NOT NULL,
    state TEXT NOT NULL DEFAULT 'open' CHECK (state IN ('open', 'ok', 'gap', 'dismissed')),
    gap_json TEXT,
    created_at TEXT NOT NULL,
    checked_at TEXT,
    dismissed_by TEXT,
    dismiss_reason TEXT,
    dismissed_at TEXT
);
CREATE INDEX rest_charge_check_order ON rest_charge_check(order_local_id, state);
)sql";

// Made anew to let 'void' through the CHECK. The order of the steps matters: rows are copied
// before the old table is dropped, and the name is free for the rename only after the drop. The
// drop also takes the old index with it, so the index is created again at the end. The INSERT
// names no target columns and matches by position, so the SELECT list must keep the order of the
// new table's columns. The old rows all satisfy the wider CHECK.
constexpr std::string_view k0011VoidSlips = R"sql(
CREATE TABLE rest_kot_print_v11 (
    kot_local_id TEXT NOT NULL,
    kind TEXT NOT NULL CHECK (kind IN ('ticket', 'cancel', 'void')),
    order_local_id TEXT NOT NULL,
    station TEXT,
    printer TEXT,
    ticket_json TEXT,
    attempts INTEGER NOT NULL DEFAULT 0,
    last_error TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    PRIMARY KEY (kot_local_id, kind)
);
INSERT INTO rest_kot_print_v11 SELECT kot_local_id, kind, order_local_id, station, printer,
    ticket_json, attempts, last_error, created_at, updated_at FROM rest_kot_print;
DROP TABLE rest_kot_print;
ALTER TABLE rest_kot_print_v11 RENAME TO rest_kot_print;
CREATE INDEX rest_kot_print_order ON rest_kot_print(order_local_id);
)sql";

// The pulled record and what was decided locally share one row. Refreshing a record with INSERT OR
// REPLACE would delete that row first, so local_status, decision_json and first_seen would be lost
// unless handed back; an ON CONFLICT update of the pulled columns leaves them alone.
constexpr std::string_view k0012QrRequests = R"sql(
CREATE TABLE rest_qr (
    name TEXT PRIMARY KEY,
    kind TEXT NOT NULL,
    status TEXT NOT NULL,
    table_name TEXT,
    record_json TEXT NOT NULL,
    local_status TEXT,
    decision_json TEXT,
    modified TEXT,
    first_seen TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX rest_qr_status ON rest_qr(status, local_status);
CREATE INDEX rest_qr_table ON rest_qr(table_name);
)sql";

// Amounts are whole numbers in the currency's minor unit and mean something only with the row's
// own currency_precision: 1250 is 12.50 at precision 2 but 1.250 at precision 3. Unlike the kind
// of a print row, status, photo_state and sync_state have no CHECK, so a new value needs no
// migration, but SQLite also accepts a misspelt one.
constexpr std::string_view k0013Expenses = R"sql(
CREATE TABLE rest_expense (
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
CREATE INDEX rest_expense_shift ON rest_expense(shift_local_id);
CREATE INDEX rest_expense_photo ON rest_expense(photo_state);
)sql";

// One row for a kot_local_id and printer, so the same one can be recorded at several printers,
// while a second insert for the same pair conflicts. The key starts with kot_local_id, so finding
// all printers of one needs no further index.
constexpr std::string_view k0014KotDispatch = R"sql(
CREATE TABLE rest_kot_dispatch (
    kot_local_id TEXT NOT NULL,
    printer_key TEXT NOT NULL,
    printer_name TEXT NOT NULL,
    lines_json TEXT NOT NULL,
    printed_at TEXT NOT NULL,
    PRIMARY KEY (kot_local_id, printer_key)
);
)sql";

// printer_key joins the primary key, which SQLite cannot change in place, hence the new table. One
// kot_local_id can now have a 'ticket' row for each of two printers. The copied rows all get the
// same printer_key and still cannot collide, because the pair of kot_local_id and kind was unique
// before. NOT NULL matters in this key: SQLite counts NULLs as different from one another, so NULL
// keys would let duplicates in. lines_json and reason stay NULL in the copied rows.
constexpr std::string_view k0015KotSlips = R"sql(
CREATE TABLE rest_kot_print_v15 (
    kot_local_id TEXT NOT NULL,
    kind TEXT NOT NULL CHECK (kind IN ('ticket', 'cancel', 'void')),
    printer_key TEXT NOT NULL DEFAULT '',
    order_local_id TEXT NOT NULL,
    station TEXT,
    printer TEXT,
    lines_json TEXT,
    reason TEXT,
    ticket_json TEXT,
    attempts INTEGER NOT NULL DEFAULT 0,
    last_error TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    PRIMARY KEY (kot_local_id, kind, printer_key)
);
INSERT INTO rest_kot_print_v15 (kot_local_id, kind, printer_key, order_local_id, station, printer,
    ticket_json, attempts, last_error, created_at, updated_at)
    SELECT kot_local_id, kind, '', order_local_id, station, printer, ticket_json, attempts,
           last_error, created_at, updated_at FROM rest_kot_print;
DROP TABLE rest_kot_print;
ALTER TABLE rest_kot_print_v15 RENAME TO rest_kot_print;
CREATE INDEX rest_kot_print_order ON rest_kot_print(order_local_id);
)sql";

// Rows stored before this step get NULL, the same as a dispatch that has not been confirmed, so
// the column alone cannot tell the two apart.
constexpr std::string_view k0016KotDispatchConfirmed = R"sql(
ALTER TABLE rest_kot_dispatch ADD COLUMN confirmed_at TEXT;
)sql";

// NULL for invoices stored earlier, so readers have to accept a row without it. A NOT NULL column
// could be added to an existing table only with a default.
constexpr std::string_view k0017InvoiceCreditPrint = R"sql(
ALTER TABLE rest_invoice_lines ADD COLUMN credit_json TEXT;
)sql";

// The key is the client's own reference, so a second insert under the same client_ref conflicts
// instead of adding a row. bill_key is neither unique nor indexed: a bill may have several rows,
// and a search by it reads the whole table.
constexpr std::string_view k0018CreditCancel = R"sql(
CREATE TABLE rest_credit_cancel (
    client_ref TEXT PRIMARY KEY,
    bill_key TEXT NOT NULL,
    return_local_id TEXT NOT NULL,
    view_json TEXT NOT NULL,
    created_at TEXT NOT NULL
);
)sql";

// The chain table keyed by its event id alone: the rowid table kept a second
// b-tree for that key, one more page written by every outbox event. The rule
// triggers name the table and are made again by the outbox rules at open.
constexpr std::string_view k0019ChainWithoutRowid = R"sql(
DROP TRIGGER IF EXISTS rest_chain_on_insert;
DROP TRIGGER IF EXISTS rest_chain_on_done;
DROP TRIGGER IF EXISTS rest_chain_on_refused;
DROP TRIGGER IF EXISTS rest_chain_on_retried;
DROP TRIGGER IF EXISTS rest_chain_on_put_off;

CREATE TABLE rest_chain_v19 (
    event_id TEXT NOT NULL PRIMARY KEY,
    sequence_no INTEGER NOT NULL,
    order_key TEXT,
    is_change INTEGER NOT NULL,
    stuck INTEGER NOT NULL DEFAULT 0,
    target_key TEXT
) WITHOUT ROWID;
INSERT INTO rest_chain_v19 (event_id, sequence_no, order_key, is_change, stuck, target_key)
    SELECT event_id, sequence_no, order_key, is_change, stuck, target_key FROM rest_chain;
DROP TABLE rest_chain;
ALTER TABLE rest_chain_v19 RENAME TO rest_chain;
CREATE INDEX rest_chain_sequence ON rest_chain(sequence_no);
CREATE INDEX rest_chain_order ON rest_chain(order_key, sequence_no);
CREATE INDEX rest_chain_target ON rest_chain(target_key, sequence_no);
)sql";

// The chain table keyed by its sequence number, the rowid: the rules find a
// chain row by the outbox row's sequence number, so the table and its
// sequence index become one b-tree and every outbox event writes a page less.
// The event id stays a column for the readers of the chain. The rule
// triggers name the table and are made again by the outbox rules at open.
constexpr std::string_view k0020ChainBySequence = R"sql(
DROP TRIGGER IF EXISTS rest_chain_on_insert;
DROP TRIGGER IF EXISTS rest_chain_on_done;
DROP TRIGGER IF EXISTS rest_chain_on_refused;
DROP TRIGGER IF EXISTS rest_chain_on_retried;
DROP TRIGGER IF EXISTS rest_chain_on_put_off;

CREATE TABLE rest_chain_v20 (
    sequence_no INTEGER PRIMARY KEY,
    event_id TEXT NOT NULL,
    order_key TEXT,
    is_change INTEGER NOT NULL,
    stuck INTEGER NOT NULL DEFAULT 0,
    target_key TEXT
);
INSERT INTO rest_chain_v20 (sequence_no, event_id, order_key, is_change, stuck, target_key)
    SELECT sequence_no, event_id, order_key, is_change, stuck, target_key FROM rest_chain;
DROP TABLE rest_chain;
ALTER TABLE rest_chain_v20 RENAME TO rest_chain;
CREATE INDEX rest_chain_order ON rest_chain(order_key, sequence_no);
CREATE INDEX rest_chain_target ON rest_chain(target_key, sequence_no);
)sql";

// Inserts that do not simply append to the chain, handed by the insert rule
// to the rule that relinks the chain; each row lives for the statement that
// made it.
constexpr std::string_view k0021ChainRelink = R"sql(
CREATE TABLE rest_chain_relink (
    sequence_no INTEGER PRIMARY KEY,
    event_id TEXT NOT NULL
);
)sql";

// The order's fields the reports show, kept beside its state by the order's
// writer so that a report reads them without parsing each state. Existing
// orders take them from their state; a state that does not read, or a field
// that is not a text there, leaves the column null.
constexpr std::string_view k0022OrderReportFields = R"sql(
ALTER TABLE rest_order ADD COLUMN source TEXT;
ALTER TABLE rest_order ADD COLUMN order_type TEXT;
ALTER TABLE rest_order ADD COLUMN table_order_label TEXT;
ALTER TABLE rest_order ADD COLUMN source_platform TEXT;
ALTER TABLE rest_order ADD COLUMN external_order_id TEXT;
UPDATE rest_order SET
    source = CASE json_type(state_json, '$.source') WHEN 'text' THEN json_extract(state_json, '$.source') END,
    order_type = CASE json_type(state_json, '$.order_type')
        WHEN 'text' THEN json_extract(state_json, '$.order_type') END,
    table_order_label = CASE json_type(state_json, '$.table_order_label')
        WHEN 'text' THEN json_extract(state_json, '$.table_order_label') END,
    source_platform = CASE json_type(state_json, '$.source_platform')
        WHEN 'text' THEN json_extract(state_json, '$.source_platform') END,
    external_order_id = CASE json_type(state_json, '$.external_order_id')
        WHEN 'text' THEN json_extract(state_json, '$.external_order_id') END
WHERE json_valid(state_json) AND json_type(state_json) = 'object';
)sql";

// Orders without a table (takeaway, delivery) are never looked up by table:
// leaving them out of the table index spares each of their writes a page.
// A lookup by a table's name implies the name is not null, so it still finds
// this index.
constexpr std::string_view k0023TableIndexOfTableOrders = R"sql(
DROP INDEX rest_order_table;
CREATE INDEX rest_order_table ON rest_order(table_name, status) WHERE table_name IS NOT NULL;
)sql";

// An order's bill kept in the order of its key alone: the rowid table kept
// the rows and the key's index apart, two pages for every bill a settle
// writes. The rows wait in a temporary table while the table is made anew.
constexpr std::string_view k0024BillsByOrder = R"sql(
CREATE TEMP TABLE bill_rows AS SELECT * FROM rest_bill;
DROP TABLE rest_bill;
CREATE TABLE rest_bill (
    order_local_id TEXT PRIMARY KEY,
    request_json TEXT NOT NULL,
    paid_json TEXT NOT NULL DEFAULT '{}',
    paid_amount TEXT NOT NULL DEFAULT '0',
    payments_json TEXT NOT NULL DEFAULT '[]',
    updated_at TEXT NOT NULL
) WITHOUT ROWID;
INSERT INTO rest_bill (order_local_id, request_json, paid_json, paid_amount, payments_json, updated_at)
    SELECT order_local_id, request_json, paid_json, paid_amount, payments_json, updated_at FROM temp.bill_rows;
DROP TABLE temp.bill_rows;
)sql";

// Versions run from 1 to 24 without a gap, in the order the texts depend on one another; the next
// entry is 25, at the end. Moving one breaks its neighbours: 7 alters the table 6 makes, 15 copies
// from the table 11 leaves, and 20 reads the target_key column that 19 carries over. A new
// database runs through the same steps, making rest_item_group_ar in 1 and dropping it in 2.
constexpr pos::Migration kMigrations[] = {
    {1, "0001_restaurant", k0001Restaurant},
    {2, "0002_core_item_group_names", k0002CoreItemGroupNames},
    {3, "0003_bill_holds", k0003BillHolds},
    {4, "0004_bills_after_their_order", k0004BillsAfterTheirOrder},
    {5, "0005_outbox_rules", k0005OutboxRules},
    {6, "0006_restaurant_chain", k0006RestaurantChain},
    {7, "0007_chain_merge_targets", k0007ChainMergeTargets},
    {8, "0008_kot_print_queue", k0008KotPrintQueue},
    {9, "0009_hub_approvals", k0009HubApprovals},
    {10, "0010_charge_checks", k0010ChargeChecks},
    {11, "0011_void_slips", k0011VoidSlips},
    {12, "0012_qr_requests", k0012QrRequests},
    {13, "0013_expenses", k0013Expenses},
    {14, "0014_kot_dispatch", k0014KotDispatch},
    {15, "0015_kot_slips", k0015KotSlips},
    {16, "0016_kot_dispatch_confirmed", k0016KotDispatchConfirmed},
    {17, "0017_invoice_credit_print", k0017InvoiceCreditPrint},
    {18, "0018_credit_cancel", k0018CreditCancel},
    {19, "0019_chain_without_rowid", k0019ChainWithoutRowid},
    {20, "0020_chain_by_sequence", k0020ChainBySequence},
    {21, "0021_chain_relink", k0021ChainRelink},
    {22, "0022_order_report_fields", k0022OrderReportFields},
    {23, "0023_table_index_of_table_orders", k0023TableIndexOfTableOrders},
    {24, "0024_bills_by_order", k0024BillsByOrder},
};

}  // namespace

// kMigrations lives as long as the program, so the returned module may go on referring to it. The
// extension name is more than a label: order_key_path() in outbox.cpp builds the payload path of a
// sale's order from the same constant, so changing it would also change which sales count as chain
// events.
pos::MigrationModule restaurant_module() { return {kRestaurantExtensionName, kMigrations}; }

}  // namespace restaurant
