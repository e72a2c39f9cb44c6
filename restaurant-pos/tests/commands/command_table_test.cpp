/*
 * Pins the command table to a list of names kept here by hand and checks the lookup that goes with
 * it. One test walks table and list in step, so adding, removing, renaming or moving a command
 * means changing both. The other gives find_command near misses of real names and expects null,
 * then looks up a real one. No command is run: handlers are only compared with null.
 */
#include "restaurant-pos/src/commands/command_table.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

#include <gtest/gtest.h>

namespace tovira {
namespace {

// Every command the pages call, in the table's order.
constexpr std::array<std::string_view, 126> kCommandNames{
    "shell_info",
    "update_status",
    "check_for_update",
    "download_update",
    "install_update",
    "log_folder",
    "open_log_folder",
    "app_status",
    "server_directory",
    "setup_find_site",
    "setup_register",
    "reset_device",
    "sign_in_again",
    "hub_status",
    "sync_now",
    "outlet_snapshot",
    "outlet_version",
    "list_staff",
    "unlock",
    "pin_check",
    "lock",
    "verify_manager_pin",
    "list_orders",
    "get_order",
    "order_create",
    "order_update",
    "order_fire",
    "order_void",
    "order_transfer",
    "order_close",
    "order_owners",
    "menu_prices",
    "order_set_pricing",
    "override_order_hold",
    "quote_bill",
    "print_bill",
    "settle_bill",
    "order_receipts",
    "print_receipt",
    "reserve_bill_part",
    "release_bill_part",
    "override_bill_hold",
    "credit_customers",
    "bill_credit_customer",
    "credit_account",
    "receive_credit_payment",
    "credit_receipts",
    "approve_credit",
    "credit_candidates",
    "create_credit_customer",
    "enable_credit_customer",
    "print_credit_receipt",
    "credit_bills",
    "quote_credit_cancel",
    "print_credit_cancel",
    "cancel_credit_bill",
    "kot_print_queue",
    "kitchen_queue",
    "reprint_all_kot_slips",
    "retry_kot_prints",
    "reprint_kot_slip",
    "kitchen_printers",
    "print_order_kots",
    "kds_pairing_code",
    "paired_devices",
    "device_types",
    "confirm_device",
    "device_pairing_code",
    "revoke_device",
    "outlet_hub",
    "hub_enable",
    "hub_disable",
    "rename_device",
    "device_repair_code",
    "discover_hubs",
    "probe_hub",
    "pair_with_hub",
    "unpair_from_hub",
    "reset_to_pair",
    "repair_hub_link",
    "sync_problems",
    "dismiss_sync_event",
    "retry_sync_event",
    "retry_all_sync_events",
    "printers_status",
    "printer_settings",
    "save_printer_settings",
    "print_options",
    "save_print_options",
    "manager_access",
    "settings_unlock",
    "admin_access",
    "admin_unlock",
    "admin_data",
    "admin_save_table",
    "admin_get_item",
    "admin_save_item",
    "size_options",
    "admin_providers",
    "admin_save_provider",
    "admin_item_image",
    "item_images",
    "admin_save_item_image",
    "printer_presets",
    "test_print",
    "installed_printers",
    "printer_paper_status",
    "copy_hub_printers",
    "expense_setup",
    "expense_list",
    "expense_quote",
    "expense_add",
    "expense_edit",
    "expense_delete",
    "day_status",
    "day_open_status",
    "open_day",
    "continue_open_day",
    "day_report",
    "close_day",
    "sales_report",
    "day_closes",
    "qr_list",
    "qr_approve",
    "qr_reject",
    "qr_done",
};

TEST(CommandTable, HoldsEveryCommandOnceInItsOrder) {
  const auto table = command_table();
  // The list has a fixed size of 126, so a name dropped from it leaves an empty last element, not
  // a smaller size. The assertion ends the test on a mismatch because the loop indexes both
  // sequences with the same i.
  ASSERT_EQ(table.size(), kCommandNames.size());
  std::set<std::string_view> seen;
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].name, kCommandNames[i]);
    EXPECT_TRUE(seen.insert(table[i].name).second) << table[i].name;
    // The two bounds have to enclose the length of each name: "lock" needs a lower bound of at
    // most 4, "receive_credit_payment" an upper one of at least 22.
    EXPECT_GE(table[i].name.size(), kShortestCommandName) << table[i].name;
    EXPECT_LE(table[i].name.size(), kLongestCommandName) << table[i].name;
    // Addresses are compared, so the lookup must return the table's own entry and not an equal
    // copy.
    EXPECT_EQ(find_command(table[i].name), &table[i]);
    EXPECT_NE(table[i].handler, nullptr) << table[i].name;
  }
}

TEST(CommandTable, MatchesWholeNamesExactly) {
  using namespace std::literals;
  // Case, a missing or extra letter, and spaces at either end each make a different name. The sv
  // suffix keeps the NUL inside "qr_done\0", giving 8 characters; as a plain C string it would end
  // at 7 and match the real command.
  for (const std::string_view name :
       {"LOCK"sv, "Lock"sv, "loc"sv, "lock "sv, " lock"sv, ""sv, "lockk"sv, "qr_done\0"sv, "shell_info2"sv}) {
    EXPECT_EQ(find_command(name), nullptr) << name;
  }
  const CommandSpec* lock = find_command("lock");
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(lock->name, "lock");
}

}  // namespace
}  // namespace tovira
