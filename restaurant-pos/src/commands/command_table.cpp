/*
 * Holds the table of commands and finds a row by its name. Each row joins a name to the state it
 * needs, its handler and its arguments, put together by the small builders at the top;
 * read_command_arguments later walks those arguments in order. The table and its lookup index are
 * worked out at compile time, and static assertions stop the build when a name or the index does
 * not fit. find_command uses the index to compare a name only with commands of the same length.
 */
#include "restaurant-pos/src/commands/command_table.hpp"

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "pos-core/src/json/record.hpp"
#include "pos-core/src/records/staff/approval.hpp"
#include "pos-core/src/records/staff/sale_helpers.hpp"
#include "restaurant-core/src/printing/print_options.hpp"
#include "restaurant-core/src/qr/qr_views.hpp"
#include "restaurant-core/src/records/bills/bill_request.hpp"
#include "restaurant-core/src/records/credit/credit_inputs.hpp"
#include "restaurant-core/src/records/inputs/command_inputs.hpp"
#include "restaurant-core/src/records/inputs/inputs.hpp"
#include "restaurant-core/src/records/menu/item_sizes.hpp"
#include "restaurant-core/src/records/printing/printer_config.hpp"
#include "restaurant-pos/src/commands/handlers.hpp"

namespace tovira {

namespace {

// Gives readers of different result types one signature, so that ArgSpec can hold a plain function
// pointer. The any holds exactly the type the reader yields, and record<T> must name that same
// type: asking for std::int64_t when a std::uint32_t is inside throws std::bad_any_cast.
template <auto Reader>
pos::JsonResult<std::any> boxed(const pos::JsonValue& value) {
  auto read = Reader(value);
  // Passed on unchanged; read_command_arguments puts the key and the command's name around it.
  if (!read) return std::unexpected(std::move(read).error());
  return std::any(std::move(*read));
}

// In all these builders the key is the member's name in the argument object, and the kind decides
// both how the value is read and which accessor can fetch it.
constexpr ArgSpec text(std::string_view key) { return {key, ArgKind::text}; }
constexpr ArgSpec secret(std::string_view key) { return {key, ArgKind::secret_text}; }
constexpr ArgSpec optional_text(std::string_view key) { return {key, ArgKind::optional_text}; }
constexpr ArgSpec flag(std::string_view key) { return {key, ArgKind::flag}; }
constexpr ArgSpec whole(std::string_view key) { return {key, ArgKind::whole_number}; }
// The handler has to ask has() before whole(), which throws when the argument is absent. The port
// of hub_enable is one of these.
constexpr ArgSpec optional_whole(std::string_view key) { return {key, ArgKind::optional_whole_number}; }
// Read as an unsigned 32-bit number and fetched with whole(). The limit of day_closes comes this
// way; 4294967296 would be one too large for it.
constexpr ArgSpec count(std::string_view key) { return {key, ArgKind::count}; }
// No reader runs: any JSON value that is present is accepted, even null, so an order payload is
// not refused here for its shape.
constexpr ArgSpec json(std::string_view key) { return {key, ArgKind::json}; }
// The reader is a template argument so that the address of its boxed function is a constant the
// constexpr table can hold.
template <auto Reader>
constexpr ArgSpec record(std::string_view key, std::string_view name) {
  return {key, ArgKind::record, name, &boxed<Reader>};
}
// Also serves optional plain values that have no optional kind of their own. print_bill takes an
// optional bool and credit_account an optional limit this way, so optional_record<bool> and
// optional_record<std::uint32_t> are the accessors that match them.
template <auto Reader>
constexpr ArgSpec optional_record(std::string_view key, std::string_view name) {
  return {key, ArgKind::optional_record, name, &boxed<Reader>};
}
// Records whose reader comes with the service that takes them.
constexpr ArgSpec unread_record(std::string_view key, std::string_view name) {
  return {key, ArgKind::record, name, nullptr};
}

// Copies a list of any length into the row's fixed slots, counting as it goes. The order given is
// the order of reading, so it also decides which failure is reported when two arguments are bad.
constexpr CommandSpec row(std::string_view name, StateKey state, CommandHandler handler,
                          std::initializer_list<ArgSpec> args) {
  CommandSpec spec{.name = name, .state = state, .arg_slots = {}, .arg_count = 0, .handler = handler};
  // A row with more arguments than slots does not compile, because writing past an array is no
  // constant expression. The longest row is approve_credit, with 6.
  for (const ArgSpec& arg : args) spec.arg_slots[spec.arg_count++] = arg;
  return spec;
}

// Changes only the failure path of a finished row. command_failure_json masks server addresses on
// the common path alone, so the four update commands, marked addresses_kept, show theirs in full.
constexpr CommandSpec failing(FailurePath path, CommandSpec spec) {
  spec.failure = path;
  return spec;
}

// A new command needs a row here; the index below follows by itself. Row order does not affect
// which command is found, as long as names are unique. The state column decides what a handler may
// ask for: under StateKey::service, input.service() works while log_dir() and updates() throw, and
// mode() works in every row. Keys must match those the handler asks for letter by letter, since a
// mismatch compiles and only throws when the handler runs.
constexpr std::array kCommands{
    // Shell, updates and logs
    row("shell_info", StateKey::mode, commands::shell_info, {}),
    failing(FailurePath::addresses_kept, row("update_status", StateKey::updates, commands::update_status, {})),
    failing(FailurePath::addresses_kept, row("check_for_update", StateKey::updates, commands::check_for_update, {})),
    failing(FailurePath::addresses_kept, row("download_update", StateKey::updates, commands::download_update, {})),
    failing(FailurePath::addresses_kept, row("install_update", StateKey::updates, commands::install_update, {})),
    row("log_folder", StateKey::log_dir, commands::log_folder, {}),
    row("open_log_folder", StateKey::log_dir, commands::open_log_folder, {}),

    // Set-up, status and outlet data
    row("app_status", StateKey::service, commands::app_status, {}),
    row("server_directory", StateKey::service, commands::server_directory, {}),
    row("setup_find_site", StateKey::service, commands::setup_find_site, {text("username"), secret("password")}),
    row("setup_register", StateKey::service, commands::setup_register, {text("posProfile"), text("deviceName")}),
    row("reset_device", StateKey::service, commands::reset_device, {}),
    row("sign_in_again", StateKey::service, commands::sign_in_again, {secret("password")}),
    row("hub_status", StateKey::service, commands::hub_status, {}),
    row("sync_now", StateKey::service, commands::sync_now, {}),
    row("outlet_snapshot", StateKey::service, commands::outlet_snapshot, {}),
    row("outlet_version", StateKey::service, commands::outlet_version, {}),

    // Session and staff
    row("list_staff", StateKey::service, commands::list_staff, {}),
    row("unlock", StateKey::service, commands::unlock, {text("user"), secret("pin")}),
    row("pin_check", StateKey::service, commands::pin_check, {text("user"), secret("pin")}),
    row("lock", StateKey::service, commands::lock, {}),
    row("verify_manager_pin", StateKey::service, commands::verify_manager_pin, {text("user"), secret("pin")}),

    // Orders
    row("list_orders", StateKey::service, commands::list_orders, {text("scope")}),
    row("get_order", StateKey::service, commands::get_order, {text("localId")}),
    row("order_create", StateKey::service, commands::order_create, {json("payload")}),
    row("order_update", StateKey::service, commands::order_update, {json("payload")}),
    row("order_fire", StateKey::service, commands::order_fire, {json("payload")}),
    row("order_void", StateKey::service, commands::order_void, {json("payload")}),
    row("order_transfer", StateKey::service, commands::order_transfer, {json("payload")}),
    row("order_close", StateKey::service, commands::order_close, {json("payload")}),
    row("order_owners", StateKey::service, commands::order_owners, {}),
    row("menu_prices", StateKey::service, commands::menu_prices, {text("orderType"), optional_text("provider")}),
    row("order_set_pricing", StateKey::service, commands::order_set_pricing,
        {text("localId"), optional_text("orderType"), optional_text("approvedBy")}),
    row("override_order_hold", StateKey::service, commands::override_order_hold,
        {text("orderLocalId"), text("approver"), secret("pin"), text("reason")}),

    // Bills and receipts
    row("quote_bill", StateKey::service, commands::quote_bill,
        {record<restaurant::read_bill_request>("request", "BillRequest")}),
    row("print_bill", StateKey::service, commands::print_bill,
        {record<restaurant::read_bill_request>("request", "BillRequest"),
         optional_record<pos::read_bool>("print", "bool")}),
    row("settle_bill", StateKey::service, commands::settle_bill,
        {record<restaurant::read_settle_input>("input", "SettleInput")}),
    row("order_receipts", StateKey::service, commands::order_receipts, {text("orderLocalId")}),
    row("print_receipt", StateKey::service, commands::print_receipt, {text("invoiceLocalId")}),
    row("reserve_bill_part", StateKey::service, commands::reserve_bill_part,
        {record<restaurant::read_bill_request>("request", "BillRequest"), text("partId")}),
    row("release_bill_part", StateKey::service, commands::release_bill_part,
        {record<restaurant::read_bill_request>("request", "BillRequest"), text("partId")}),
    row("override_bill_hold", StateKey::service, commands::override_bill_hold,
        {text("orderLocalId"), text("partId"), text("approver"), secret("pin")}),

    // Customer credit (house accounts)
    row("credit_customers", StateKey::service, commands::credit_customers, {text("query")}),
    row("bill_credit_customer", StateKey::service, commands::bill_credit_customer, {text("orderLocalId")}),
    row("credit_account", StateKey::service, commands::credit_account,
        {text("customerKey"), optional_record<pos::read_integer<std::uint32_t>>("limit", "u32")}),
    row("receive_credit_payment", StateKey::service, commands::receive_credit_payment,
        {record<restaurant::read_receipt_input>("input", "ReceiptInput")}),
    row("credit_receipts", StateKey::service, commands::credit_receipts, {optional_text("shiftLocalId")}),
    row("approve_credit", StateKey::service, commands::approve_credit,
        {record<pos::read_approval_action>("action", "ApprovalAction"), optional_text("subject"), text("approver"),
         secret("pin"),
         optional_record<restaurant::read_new_credit_customer_input>("customer", "NewCreditCustomerInput"),
         optional_record<restaurant::read_enable_facility_input>("existing", "EnableFacilityInput")}),
    row("credit_candidates", StateKey::service, commands::credit_candidates, {text("query")}),
    row("create_credit_customer", StateKey::service, commands::create_credit_customer,
        {record<restaurant::read_new_credit_customer_input>("input", "NewCreditCustomerInput")}),
    row("enable_credit_customer", StateKey::service, commands::enable_credit_customer,
        {record<restaurant::read_enable_facility_input>("input", "EnableFacilityInput"),
         record<pos::read_approval>("approval", "Approval")}),
    row("print_credit_receipt", StateKey::service, commands::print_credit_receipt, {text("localId")}),
    row("credit_bills", StateKey::service, commands::credit_bills, {text("customerKey")}),
    row("quote_credit_cancel", StateKey::service, commands::quote_credit_cancel, {text("billKey")}),
    row("print_credit_cancel", StateKey::service, commands::print_credit_cancel, {text("billKey")}),
    row("cancel_credit_bill", StateKey::service, commands::cancel_credit_bill,
        {record<restaurant::read_cancel_input>("input", "CancelInput")}),

    // Kitchen
    row("kot_print_queue", StateKey::service, commands::kot_print_queue, {}),
    row("kitchen_queue", StateKey::service, commands::kitchen_queue, {}),
    row("reprint_all_kot_slips", StateKey::service, commands::reprint_all_kot_slips, {}),
    row("retry_kot_prints", StateKey::service, commands::retry_kot_prints, {}),
    row("reprint_kot_slip", StateKey::service, commands::reprint_kot_slip,
        {text("kot"), text("kind"), text("printerKey"), optional_text("to")}),
    row("kitchen_printers", StateKey::service, commands::kitchen_printers, {}),
    row("print_order_kots", StateKey::service, commands::print_order_kots, {text("localId")}),

    // Devices and the outlet hub
    row("kds_pairing_code", StateKey::service, commands::kds_pairing_code, {text("station"), optional_text("name")}),
    row("paired_devices", StateKey::service, commands::paired_devices, {}),
    row("device_types", StateKey::service, commands::device_types, {}),
    row("confirm_device", StateKey::service, commands::confirm_device, {text("terminalId"), text("deviceType")}),
    row("device_pairing_code", StateKey::service, commands::device_pairing_code, {}),
    row("revoke_device", StateKey::service, commands::revoke_device, {text("terminalId")}),
    row("outlet_hub", StateKey::service, commands::outlet_hub, {}),
    row("hub_enable", StateKey::service, commands::hub_enable, {optional_whole("port")}),
    row("hub_disable", StateKey::service, commands::hub_disable, {}),
    row("rename_device", StateKey::service, commands::rename_device, {text("terminalId"), text("name")}),
    row("device_repair_code", StateKey::service, commands::device_repair_code, {text("terminalId")}),
    row("discover_hubs", StateKey::service, commands::discover_hubs, {}),
    row("probe_hub", StateKey::service, commands::probe_hub, {text("address")}),
    row("pair_with_hub", StateKey::service, commands::pair_with_hub,
        {text("address"), secret("code"), text("fingerprint"), text("deviceName")}),
    row("unpair_from_hub", StateKey::service, commands::unpair_from_hub, {}),
    row("reset_to_pair", StateKey::service, commands::reset_to_pair, {}),
    row("repair_hub_link", StateKey::service, commands::repair_hub_link, {secret("code")}),

    // Sync problems
    row("sync_problems", StateKey::service, commands::sync_problems, {}),
    row("dismiss_sync_event", StateKey::service, commands::dismiss_sync_event,
        {text("eventId"), text("approver"), secret("pin"), text("reason")}),
    row("retry_sync_event", StateKey::service, commands::retry_sync_event,
        {text("eventId"), text("approver"), secret("pin")}),
    row("retry_all_sync_events", StateKey::service, commands::retry_all_sync_events, {text("approver"), secret("pin")}),

    // Settings, printers and outlet administration
    row("printers_status", StateKey::service, commands::printers_status, {}),
    row("printer_settings", StateKey::service, commands::printer_settings, {}),
    row("save_printer_settings", StateKey::service, commands::save_printer_settings,
        {record<restaurant::read_printer_configs>("printers", "PrinterConfig")}),
    row("print_options", StateKey::service, commands::print_options, {}),
    row("save_print_options", StateKey::service, commands::save_print_options,
        {record<restaurant::read_print_options>("options", "PrintOptions")}),
    row("manager_access", StateKey::service, commands::manager_access, {}),
    row("settings_unlock", StateKey::service, commands::settings_unlock, {text("user"), secret("pin")}),
    row("admin_access", StateKey::service, commands::admin_access, {}),
    row("admin_unlock", StateKey::service, commands::admin_unlock, {text("user"), secret("pin")}),
    row("admin_data", StateKey::service, commands::admin_data, {}),
    row("admin_save_table", StateKey::service, commands::admin_save_table,
        {record<restaurant::read_admin_table_input>("input", "AdminTableInput")}),
    row("admin_get_item", StateKey::service, commands::admin_get_item, {text("itemCode")}),
    row("admin_save_item", StateKey::service, commands::admin_save_item,
        {record<restaurant::read_admin_item_input>("input", "AdminItemInput")}),
    row("size_options", StateKey::service, commands::size_options,
        {record<restaurant::read_size_inputs>("sizes", "SizeInput"), text("defaultPrice")}),
    row("admin_providers", StateKey::service, commands::admin_providers, {}),
    row("admin_save_provider", StateKey::service, commands::admin_save_provider,
        {record<restaurant::read_admin_provider_input>("input", "AdminProviderInput")}),
    row("admin_item_image", StateKey::service, commands::admin_item_image, {text("itemCode")}),
    row("item_images", StateKey::service, commands::item_images, {}),
    row("admin_save_item_image", StateKey::service, commands::admin_save_item_image,
        {record<restaurant::read_item_image_input>("input", "ItemImageInput")}),
    row("printer_presets", StateKey::service, commands::printer_presets, {}),
    row("test_print", StateKey::service, commands::test_print,
        {record<restaurant::read_printer_config>("printer", "PrinterConfig")}),
    row("installed_printers", StateKey::service, commands::installed_printers, {}),
    row("printer_paper_status", StateKey::service, commands::printer_paper_status,
        {record<restaurant::read_printer_config>("printer", "PrinterConfig")}),
    row("copy_hub_printers", StateKey::service, commands::copy_hub_printers, {}),

    // Expenses
    row("expense_setup", StateKey::service, commands::expense_setup, {}),
    row("expense_list", StateKey::service, commands::expense_list, {}),
    row("expense_quote", StateKey::service, commands::expense_quote,
        {text("total"), flag("withVat"), optional_text("tax")}),
    row("expense_add", StateKey::service, commands::expense_add,
        {record<restaurant::read_expense_input>("input", "ExpenseInput"),
         optional_record<restaurant::read_expense_approval>("approval", "ExpenseApproval")}),
    row("expense_edit", StateKey::service, commands::expense_edit,
        {text("localId"), record<restaurant::read_expense_input>("input", "ExpenseInput"),
         record<restaurant::read_expense_approval>("approval", "ExpenseApproval")}),
    row("expense_delete", StateKey::service, commands::expense_delete,
        {text("localId"), text("reason"), record<restaurant::read_expense_approval>("approval", "ExpenseApproval")}),

    // Business day and reports
    row("day_status", StateKey::service, commands::day_status, {}),
    row("day_open_status", StateKey::service, commands::day_open_status, {}),
    row("open_day", StateKey::service, commands::open_day,
        {text("openingFloat"), optional_record<restaurant::read_day_open_approval>("approval", "DayOpenApproval")}),
    row("continue_open_day", StateKey::service, commands::continue_open_day,
        {record<restaurant::read_day_open_approval>("approval", "DayOpenApproval")}),
    row("day_report", StateKey::service, commands::day_report, {optional_text("shiftLocalId"), flag("print")}),
    row("close_day", StateKey::service, commands::close_day,
        {record<restaurant::read_close_day_input>("input", "CloseDayInput")}),
    row("sales_report", StateKey::service, commands::sales_report,
        {record<restaurant::read_sales_report_input>("input", "SalesReportInput")}),
    row("day_closes", StateKey::service, commands::day_closes, {count("limit")}),

    // QR orders
    row("qr_list", StateKey::service, commands::qr_list, {}),
    row("qr_approve", StateKey::service, commands::qr_approve,
        {record<restaurant::read_qr_approve_input>("input", "QrApproveInput")}),
    row("qr_reject", StateKey::service, commands::qr_reject, {text("request"), text("reason")}),
    row("qr_done", StateKey::service, commands::qr_done, {text("request")}),
};

// The table's positions sorted by name length; names of length n sit at
// kByLength[kLengthStart[n]] up to kByLength[kLengthStart[n + 1]].
struct LengthIndex {
  // Positions in kCommands, one byte each. As start must also hold the row count itself in a byte,
  // the table can have at most 255 rows.
  std::array<std::uint8_t, kCommands.size()> by_length{};
  // One entry for each length from 0 to the longest, plus one that closes the last range. With a
  // longest name of 22 bytes that is 24 entries, and looking up such a name reads entries 22 and
  // 23.
  std::array<std::uint8_t, kLongestCommandName + 2> start{};
};

// Makes one pass over the table for each length, so rows of equal length keep their table order.
// The repeated passes cost nothing at run time, as the result is a constexpr value.
constexpr LengthIndex make_length_index() {
  LengthIndex index;
  std::size_t next = 0;
  for (std::size_t length = 0; length <= kLongestCommandName; ++length) {
    // Set before the pass, so a length without commands gets an empty range. The one 4-byte name
    // is lock and the one 6-byte name is unlock: start[4] is 0, start[5] and start[6] are both 1,
    // and start[7] is 2.
    index.start[length] = static_cast<std::uint8_t>(next);
    for (std::size_t i = 0; i < kCommands.size(); ++i) {
      // Counting from 0, lock is row 20 and unlock is row 18, so by_length begins 20, 18 and goes
      // on with the two 7-byte names, qr_list and qr_done.
      if (kCommands[i].name.size() == length) index.by_length[next++] = static_cast<std::uint8_t>(i);
    }
  }
  // Here next is the number of rows placed; a name longer than the longest allowed would have been
  // passed over and left it short.
  index.start[kLongestCommandName + 1] = static_cast<std::uint8_t>(next);
  return index;
}

constexpr LengthIndex kLengthIndex = make_length_index();

// find_command turns away names outside these bounds before it looks at the index, so a row with
// such a name could not be called.
constexpr bool names_in_bounds() {
  for (const CommandSpec& spec : kCommands) {
    if (spec.name.size() < kShortestCommandName || spec.name.size() > kLongestCommandName) return false;
  }
  return true;
}
// Both bounds are reached: lock has 4 bytes, create_credit_customer has 22. A longer name needs a
// higher kLongestCommandName, which also makes start larger.
static_assert(names_in_bounds(), "a command name is 4 to 22 bytes long");
// Proves that each row was placed and that the row count survived the cast to one byte. With 256
// rows the cast would give 0, and the build would stop here.
static_assert(kLengthIndex.start[kLongestCommandName + 1] == kCommands.size());

}  // namespace

// Gives the field name used in the failure text for a state that is not there. The service appears
// in it as state, so the text for sync_now names the field state.
std::string_view state_key_text(StateKey key) {
  switch (key) {
    case StateKey::service: return "state";
    case StateKey::updates: return "updates";
    case StateKey::log_dir: return "dir";
    case StateKey::mode: return "mode";
  }
  return "state";
}

// The span views the static table, so it stays valid for the whole run.
std::span<const CommandSpec> command_table() { return kCommands; }

// Null means there is no such command, and the caller must test for it. Otherwise the pointer
// leads into the static table and is not the caller's to free.
const CommandSpec* find_command(std::string_view name) {
  // Also keeps the index reads below in range: a 23-byte name would ask for start[24], while the
  // last entry is start[23]. An empty name ends here too.
  if (name.size() < kShortestCommandName || name.size() > kLongestCommandName) return nullptr;
  // A length's range ends where the next one begins. For qr_done, 7 bytes long, the range runs
  // from start[7], which is 2, up to start[8], which is 4, so at most two names are compared.
  const std::size_t end = kLengthIndex.start[name.size() + 1];
  for (std::size_t at = kLengthIndex.start[name.size()]; at < end; ++at) {
    const CommandSpec& spec = kCommands[kLengthIndex.by_length[at]];
    // An exact comparison, in which upper and lower case differ. The first match in table order
    // wins, so a second row of the same name would not be reached.
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

}  // namespace tovira
