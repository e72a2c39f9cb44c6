/*
 * Gives the command handlers one shape, so run_command can run whichever one a command has: a
 * CommandInput goes in, and either the answer's finished text or an error comes out. A handler
 * reads its arguments from the input by name, calls a service reached through the same input and
 * passes the result to a helper that writes the text. value_answer puts the keys in byte order
 * while record_answer keeps the order the record's writer chose, so swapping the two changes the
 * text a page receives. Some handlers use neither helper, because their service result already
 * comes as serialized text.
 */
#pragma once

// The handlers of the commands that are wired, one group per file, and the
// helpers they write their answers with.

#include <string>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-pos/src/commands/arguments.hpp"

namespace tovira::commands {

using Answer = restaurant::Result<std::string>;

// A value built in memory, written with its keys in byte order.
std::string value_answer(pos::JsonValue value);
// A record's value whose writer fixes its member order, written as it is.
std::string record_answer(const pos::JsonValue& value);
// The answer of a command with nothing to report.
std::string null_answer();

// shell_commands.cpp
Answer shell_info(const CommandInput& input);

// update_commands.cpp
Answer update_status(const CommandInput& input);
Answer check_for_update(const CommandInput& input);
Answer download_update(const CommandInput& input);
Answer install_update(const CommandInput& input);

// log_folder_commands.cpp
Answer log_folder(const CommandInput& input);
Answer open_log_folder(const CommandInput& input);

// setup_commands.cpp
Answer setup_find_site(const CommandInput& input);
Answer setup_register(const CommandInput& input);
Answer sign_in_again(const CommandInput& input);
Answer verify_manager_pin(const CommandInput& input);

// order_commands.cpp
Answer order_fire(const CommandInput& input);
// Answers with the order's own serialized text, so neither of the helpers above decides its key
// order.
Answer order_void(const CommandInput& input);
// Takes the whole argument object instead of single named members. The answer is written by
// value_answer, so its keys come out in byte order, unlike a record's.
Answer menu_prices(const CommandInput& input);
// Takes its arguments as one object, as menu_prices does, but answers with an order record in its
// own member order, as order_void does.
Answer order_set_pricing(const CommandInput& input);
// Success has two forms: the granted override as a record, or null when the service returned none.
// A caller must accept both.
Answer override_order_hold(const CommandInput& input);

// bill_commands.cpp
Answer reserve_bill_part(const CommandInput& input);
// Takes the same "request" and "partId" as reserve_bill_part, but answers null on success, where
// the reservation comes back as a record.
Answer release_bill_part(const CommandInput& input);
// Names the order by "orderLocalId" instead of a bill request. Unlike override_order_hold it takes
// no reason, and its success is a plain null.
Answer override_bill_hold(const CommandInput& input);
Answer print_bill(const CommandInput& input);
// Needs the same "request" record as print_bill, and returns the service's result as it stands,
// error or text.
Answer quote_bill(const CommandInput& input);

// settle_commands.cpp
Answer settle_bill(const CommandInput& input);

// access_commands.cpp
Answer admin_access(const CommandInput& input);
Answer admin_unlock(const CommandInput& input);
Answer manager_access(const CommandInput& input);
Answer settings_unlock(const CommandInput& input);

// admin_commands.cpp
Answer admin_data(const CommandInput& input);
Answer admin_save_table(const CommandInput& input);
Answer admin_get_item(const CommandInput& input);
Answer admin_save_item(const CommandInput& input);
Answer size_options(const CommandInput& input);
Answer admin_providers(const CommandInput& input);
Answer admin_save_provider(const CommandInput& input);
Answer item_images(const CommandInput& input);
Answer admin_item_image(const CommandInput& input);
Answer admin_save_item_image(const CommandInput& input);

// credit_commands.cpp
Answer credit_customers(const CommandInput& input);
// Takes a "query" and answers with the same list form as credit_customers, so both lists can be
// read the same way.
Answer credit_candidates(const CommandInput& input);
Answer create_credit_customer(const CommandInput& input);
// Answers with an Approval, the record type that enable_credit_customer reads from its "approval"
// argument.
Answer approve_credit(const CommandInput& input);
// Needs both "input" and "approval", so an approval has to exist before this call is made.
Answer enable_credit_customer(const CommandInput& input);
Answer credit_account(const CommandInput& input);
Answer credit_bills(const CommandInput& input);
// Answers null when the order has no credit customer, which is a success and not an error.
Answer bill_credit_customer(const CommandInput& input);
Answer receive_credit_payment(const CommandInput& input);
Answer credit_receipts(const CommandInput& input);
Answer print_credit_receipt(const CommandInput& input);
Answer quote_credit_cancel(const CommandInput& input);
// Takes the same "billKey" as quote_credit_cancel, whereas cancel_credit_bill takes a whole
// "input" record.
Answer print_credit_cancel(const CommandInput& input);
Answer cancel_credit_bill(const CommandInput& input);

// day_commands.cpp
Answer day_report(const CommandInput& input);
Answer open_day(const CommandInput& input);
Answer day_open_status(const CommandInput& input);
Answer continue_open_day(const CommandInput& input);
Answer day_status(const CommandInput& input);
Answer close_day(const CommandInput& input);
Answer sales_report(const CommandInput& input);
Answer day_closes(const CommandInput& input);

// expense_commands.cpp
Answer expense_setup(const CommandInput& input);
Answer expense_list(const CommandInput& input);
Answer expense_quote(const CommandInput& input);
Answer expense_add(const CommandInput& input);
Answer expense_edit(const CommandInput& input);
Answer expense_delete(const CommandInput& input);

// receipt_commands.cpp
Answer order_receipts(const CommandInput& input);
Answer print_receipt(const CommandInput& input);

// device_commands.cpp
Answer device_types(const CommandInput& input);
Answer paired_devices(const CommandInput& input);
Answer confirm_device(const CommandInput& input);
Answer rename_device(const CommandInput& input);
Answer revoke_device(const CommandInput& input);
Answer discover_hubs(const CommandInput& input);
Answer probe_hub(const CommandInput& input);

// hub_commands.cpp
Answer outlet_hub(const CommandInput& input);
Answer hub_enable(const CommandInput& input);
Answer hub_disable(const CommandInput& input);
Answer device_pairing_code(const CommandInput& input);
Answer device_repair_code(const CommandInput& input);
Answer pair_with_hub(const CommandInput& input);
Answer repair_hub_link(const CommandInput& input);
Answer unpair_from_hub(const CommandInput& input);
Answer reset_to_pair(const CommandInput& input);

// kitchen_commands.cpp
Answer printer_presets(const CommandInput& input);
Answer print_options(const CommandInput& input);
Answer save_print_options(const CommandInput& input);
Answer printer_settings(const CommandInput& input);
Answer installed_printers(const CommandInput& input);
Answer printer_paper_status(const CommandInput& input);
Answer printers_status(const CommandInput& input);
// Answers with the printer list in the form printer_settings uses, as copy_hub_printers does, so
// one reader serves the three commands.
Answer save_printer_settings(const CommandInput& input);
Answer copy_hub_printers(const CommandInput& input);
Answer test_print(const CommandInput& input);
// the kitchen print queue
Answer kot_print_queue(const CommandInput& input);
// Answers with a view object, as reprint_all_kot_slips does. kot_print_queue, retry_kot_prints and
// reprint_kot_slip answer with a job list instead, so the two forms are not interchangeable.
Answer kitchen_queue(const CommandInput& input);
Answer reprint_all_kot_slips(const CommandInput& input);
Answer retry_kot_prints(const CommandInput& input);
Answer reprint_kot_slip(const CommandInput& input);
// Answers with one object that holds two entries, the order and what was printed, so it fits
// neither of the queue's answer forms.
Answer print_order_kots(const CommandInput& input);

// qr_commands.cpp
Answer qr_list(const CommandInput& input);
Answer qr_approve(const CommandInput& input);
Answer qr_reject(const CommandInput& input);
Answer qr_done(const CommandInput& input);

// kitchen_printer_commands.cpp
Answer kitchen_printers(const CommandInput& input);
Answer kds_pairing_code(const CommandInput& input);

// sync_commands.cpp
Answer dismiss_sync_event(const CommandInput& input);
Answer retry_sync_event(const CommandInput& input);
Answer retry_all_sync_events(const CommandInput& input);

// order_write_commands.cpp
Answer order_create(const CommandInput& input);
Answer order_update(const CommandInput& input);
Answer order_transfer(const CommandInput& input);
Answer order_close(const CommandInput& input);

// order_read_commands.cpp
Answer get_order(const CommandInput& input);
Answer list_orders(const CommandInput& input);
Answer order_owners(const CommandInput& input);
Answer outlet_snapshot(const CommandInput& input);
Answer outlet_version(const CommandInput& input);

// status_commands.cpp
Answer hub_status(const CommandInput& input);
Answer sync_now(const CommandInput& input);
Answer list_staff(const CommandInput& input);
Answer app_status(const CommandInput& input);
Answer reset_device(const CommandInput& input);

// directory_commands.cpp
Answer server_directory(const CommandInput& input);

// session_commands.cpp
Answer unlock(const CommandInput& input);
Answer lock(const CommandInput& input);
Answer pin_check(const CommandInput& input);

// sync_problem_commands.cpp
Answer sync_problems(const CommandInput& input);

}  // namespace tovira::commands
