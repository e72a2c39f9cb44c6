// Records whose readers on the other side list their keys in a fixed order
// are written in that order, not in the byte order of values built in memory.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/bills/bill_hold_steps.hpp"
#include "restaurant-core/src/engine/state/order_record.hpp"
#include "restaurant-core/src/gateway/item_catalog.hpp"
#include "restaurant-core/src/kitchen/kitchen_printers.hpp"
#include "restaurant-core/src/printing/print_options.hpp"
#include "restaurant-core/src/records/credit_inputs.hpp"
#include "restaurant-core/src/records/day_views.hpp"
#include "restaurant-core/src/records/printing/print_outcome.hpp"
#include "restaurant-core/src/records/printing/printer_config.hpp"
#include "restaurant-core/src/records/setup/device_views.hpp"
#include "restaurant-core/src/records/setup/status_views.hpp"
#include "restaurant-core/src/records/sync_problem_view.hpp"
#include "restaurant-core/src/service/outlet_snapshot.hpp"
#include "restaurant-core/src/service/setup/setup_status.hpp"

namespace restaurant {
namespace {

std::string keys_of(const pos::JsonValue& object) {
  std::string out;
  for (const auto& member : object.members()) out += (out.empty() ? "" : " ") + member.first;
  return out;
}

pos::JsonValue customer_view() {
  pos::CreditCustomerView customer;
  customer.credit_enabled = true;
  customer.location = "Souq";
  customer.overdue = "1.500";
  customer.oldest_unpaid = "2026-03-01";
  return credit_customer_view_json(customer);
}

pos::JsonValue unconfirmed_outcome() {
  PrintOutcome outcome;
  outcome.unconfirmed = true;
  return print_outcome_json(outcome);
}

pos::JsonValue setup_status() {
  SetupStatusView view;
  view.device = SetupDeviceView{};
  return pos::parse_json(view.to_json()).value();
}

pos::JsonValue setup_device() { return *setup_status().find("device"); }

pos::JsonValue outlet_snapshot() { return pos::parse_json(serialize_outlet_snapshot(OutletSnapshot{})).value(); }

TEST(KeyOrder, RecordsAreWrittenInTheirListedOrder) {
  const struct {
    std::string_view record;
    pos::JsonValue written;
    std::string_view keys;
  } cases[] = {
      {"BillPartReservation", BillPartReservation{}.to_value(), "orderLocalId partId until hubUnreachable"},
      {"KotRecord", KotRecord{}.to_value().value(),
       "local_id station kot_no printed_no status rush refire fired_at bumped_at printed_at print_count"},
      {"CreditCustomerView", customer_view(),
       "localId erpName customerName mobileNo taxId syncState creditEnabled location overdue oldestUnpaid"},
      {"PrinterConfig", printer_config_value(PrinterConfig{}), "name connection host port queue profile receipt"},
      {"PrintOutcome", unconfirmed_outcome(), "ok printer problem unconfirmed"},
      {"HubStatusView", HubStatusView{}.to_value(),
       "role hubReachable serverReachable hubAddress devicesOnline pending blocked lastSyncedAt revoked charges "
       "syncError authRequired stalled"},
      {"StaffEntry", StaffEntry{}.to_value(), "user fullName fullNameAr roles role hasPin"},
      {"PairedDeviceView", paired_device_json(PairedDeviceView{}),
       "terminalId name deviceShort deviceType claimedType confirmedBy confirmedAt awaitingConfirmation platform "
       "appVersion suggestedType lastSeenAt online pendingAtTerminal revoked"},
      {"PairingCodeView", pairing_code_json(PairingCodeView{}), "code expiresAt addresses fingerprint"},
      {"DayCloseEntry", day_close_entry_json(DayCloseEntry{}),
       "shift businessDateFrom businessDateTo openedAt closedAt approvedBy"},
      {"SyncProblemView", sync_problem_view_json(SyncProblemView{}),
       "eventId kind localId label error heldBack dismissible putOff waitsForOrder createdAt retryable refusedByHub "
       "cancelRefused facilityRefused"},
      {"KitchenPrintersView", kitchen_printers_view_value(KitchenPrintersView{}), "supported defaultPrinter printers"},
      {"ItemCatalogEntry", item_catalog_entry_json(ItemCatalogEntry{}),
       "itemCode itemName itemNameAr itemGroup uom uomWholeNumber rate itemTaxTemplate code soldOut imageVersion"},
      {"outlet snapshot", outlet_snapshot(),
       "profile settings floors sections tables stations modifierGroups itemModifiers itemTranslations itemGroups "
       "items staff drivers printers outletName outletNameAr branchName pricing providers dateFormat"},
      {"SetupStatusView", setup_status(), "configured device outlet session hub appVersion defaultServerUrl"},
      {"SetupStatusView device", setup_device(), "deviceId deviceShort deviceName serverUrl siteName user"},
      {"PrintOptions", print_options_value(PrintOptions{}),
       "kotMode kotCopies kotOnBillPrinter billMode receiptMode receiptCopies afterPay"},
  };
  for (const auto& c : cases) EXPECT_EQ(keys_of(c.written), c.keys) << c.record;
}

}  // namespace
}  // namespace restaurant
