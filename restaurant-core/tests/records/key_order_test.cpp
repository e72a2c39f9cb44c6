// Records whose readers on the other side list their keys in a fixed order
// are written in that order, not in the byte order of values built in memory.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/sales/shift_summary_view.hpp"
#include "restaurant-core/src/bills/bill_hold_steps.hpp"
#include "restaurant-core/src/engine/state/order_record.hpp"
#include "restaurant-core/src/gateway/item_catalog.hpp"
#include "restaurant-core/src/kitchen/kitchen_printers.hpp"
#include "restaurant-core/src/printing/print_options.hpp"
#include "restaurant-core/src/records/credit/credit_inputs.hpp"
#include "restaurant-core/src/records/printing/print_outcome.hpp"
#include "restaurant-core/src/records/printing/printer_config.hpp"
#include "restaurant-core/src/records/reports/day_views.hpp"
#include "restaurant-core/src/records/reports/shift_views.hpp"
#include "restaurant-core/src/records/setup/access_views.hpp"
#include "restaurant-core/src/records/setup/device_views.hpp"
#include "restaurant-core/src/records/setup/status_views.hpp"
#include "restaurant-core/src/records/sync/sync_problem_view.hpp"
#include "restaurant-core/src/service/outlet_snapshot.hpp"
#include "restaurant-core/src/service/setup/setup_status.hpp"

namespace restaurant {
namespace {

// Joins the top-level keys with single spaces in the order the object holds them, so one text
// comparison covers which keys exist and where they stand. Keys of nested objects are not visited,
// and an empty object gives an empty text.
std::string keys_of(const pos::JsonValue& object) {
  std::string out;
  for (const auto& member : object.members()) out += (out.empty() ? "" : " ") + member.first;
  return out;
}

// Gives a value to the credit flag, location, overdue amount and oldest unpaid date, because the
// expected list names all four keys. The remaining fields keep their defaults and their keys are
// expected all the same.
pos::JsonValue customer_view() {
  pos::CreditCustomerView customer;
  customer.credit_enabled = true;
  customer.location = "Souq";
  customer.overdue = "1.500";
  customer.oldest_unpaid = "2026-03-01";
  return credit_customer_view_json(customer);
}

// The unconfirmed key is written only when the flag is true, so a default outcome would show just
// three keys and leave the place of the fourth untested.
pos::JsonValue unconfirmed_outcome() {
  PrintOutcome outcome;
  outcome.unconfirmed = true;
  return print_outcome_json(outcome);
}

// This view is written straight to text, so it is parsed back before its keys can be listed. That
// works only because the parser keeps members in the order of the text.
pos::JsonValue setup_status() {
  SetupStatusView view;
  // Puts a default device into the view, so that the device member is an object whose own keys can
  // be checked by setup_device.
  view.device = SetupDeviceView{};
  return pos::parse_json(view.to_json()).value();
}

// Returns a copy of the member. The status it is found in is a temporary that ends with this
// statement, so a pointer or reference handed out here would dangle.
pos::JsonValue setup_device() { return *setup_status().find("device"); }

// A ticket's text form, as it is stored in an order; its value form is in byte order.
pos::JsonValue kot_text() {
  // The serializer appends a bare "kots" member to the text it is given. The braces added before
  // and after it turn the result into a document the parser accepts.
  std::string text = "{";
  // One default ticket is enough, as only the keys matter. It is passed as a span of length one,
  // and the same ticket is taken back as the first item of the parsed list.
  const KotRecord kot{};
  serialize_kots_entry(text, std::span(&kot, 1));
  text += "}";
  return pos::parse_json(text).value().find("kots")->items().front();
}

// Sets the problem and the unconfirmed flag on the ticket, and the problem, reason and flag on its
// slip, since the expected lists name those keys. The ticket needs at least one slip because
// printed_slip takes the first.
pos::JsonValue printed_kot() {
  PrintedKot kot;
  kot.problem = "paper out";
  kot.unconfirmed = true;
  PrintedSlip slip;
  slip.problem = "offline";
  slip.reason = "no route";
  slip.unconfirmed = true;
  kot.slips.push_back(slip);
  return kot.to_value();
}

// Reads the slip out of a whole ticket, so the order checked is the one a slip has when written
// inside its ticket.
pos::JsonValue printed_slip() { return printed_kot().find("slips")->items().front(); }

// One received amount and an on-account part are added because two cases below look inside them.
// Without the entry in received there would be no first item to take, and without the on-account
// part no object whose keys could be listed.
pos::JsonValue shift_summary() {
  pos::ShiftSummaryView shift;
  shift.received.push_back({});
  shift.on_account = pos::ShiftOnAccount{};
  return pos::shift_summary_view_json(shift);
}

// The snapshot is also produced as text. Parsing it shows the order in which the keys were really
// written, even for a snapshot with nothing in it.
pos::JsonValue outlet_snapshot() { return pos::parse_json(serialize_outlet_snapshot(OutletSnapshot{})).value(); }

// Each row holds a written record and the keys it must show. A key that is missing, added, renamed
// or moved fails its row. For DiscoveredHubView the list is "name address fingerprint", where byte
// order would put address first and name last. When a record gains a field, its row must gain the
// key at the same place.
TEST(KeyOrder, RecordsAreWrittenInTheirListedOrder) {
  // All records are written while this array is built, before the first comparison. A helper that
  // throws therefore ends the test with no row compared.
  const struct {
    // Names the row in a failure message and takes no part in the comparison.
    std::string_view record;
    // Holds the finished JSON value, whether the record was written as a value or parsed back from
    // text. Rows built from a default record also show that their keys appear without any field
    // being set; OverrideCount{} must still write both kind and count.
    pos::JsonValue written;
    // The listed keys are those of one level only. Nested objects have rows of their own, such as
    // the device inside SetupStatusView or the first entry of received.
    std::string_view keys;
  } cases[] = {
      {"BillPartReservation", BillPartReservation{}.to_value(), "orderLocalId partId until hubUnreachable"},
      {"KotRecord text", kot_text(),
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
      {"PrintedKot", printed_kot(), "kot station printer ok problem unconfirmed slips"},
      {"PrintedSlip", printed_slip(), "printer printerKey lines ok problem reason unconfirmed"},
      {"DiscoveredHubView", DiscoveredHubView{}.to_value(), "name address fingerprint"},
      {"ManagerEntry", ManagerEntry{}.to_value(), "user fullName"},
      {"ManagerAccess", settings_access_json(SettingsAccessView{}), "granted manager approverRoles"},
      {"AdminAccess", admin_access_json(AdminAccessView{}), "granted manager pinKept online available staffPage"},
      {"item group", item_group_json(ItemGroup{}), "name itemGroupNameAr parentItemGroup lft rgt"},
      {"ShiftSummaryView", shift_summary(),
       "localId shiftNumber cashier status openedAt closedAt openingFloat salesCount returnsCount salesTotal "
       "returnsTotal netTotal taxTotal expected counted difference paidOut expenseCount received onAccount notes "
       "syncState erpName tillName"},
      {"OnAccountSummary", *shift_summary().find("onAccount"),
       "salesCount salesAmount returnedAmount receivedCount receivedAmount"},
      {"PaymentAmount", shift_summary().find("received")->items().front(), "modeOfPayment amount"},
      {"OpenOrderSummary", view_json(OpenOrderSummary{}),
       "localId label table orderType status lines total paid heldBy"},
      {"LabelledAmount", view_json(LabelledAmount{}), "label amount"},
      {"ReportProviderRow", view_json(ReportProviderRow{}), "key platform orderTypes bills refundsCount amount"},
      {"ReportPaymentRow", view_json(ReportPaymentRow{}), "modeOfPayment serviceProvider bills amount"},
      {"ReportCashierRow", view_json(ReportCashierRow{}), "user name bills sales refundsCount refunds net"},
      {"ProviderSalesRow", view_json(ProviderSalesRow{}),
       "provider label labelAr bills refundsCount amount netSales commissionType commission"},
      {"BusinessDayTotal", view_json(BusinessDayTotal{}), "date bills total"},
      {"ReportItemRow", view_json(ReportItemRow{}), "key name nameAr qty amount"},
      {"OverrideCount", view_json(OverrideCount{}), "kind count"},
      {"ChannelRow", view_json(ChannelRow{}), "orderType platform bills amount"},
      {"BillListRow", view_json(BillListRow{}),
       "invoiceLocalId receiptNo at businessDate order orderType total isReturn modes"},
      {"ReportExpenseRow", view_json(ReportExpenseRow{}),
       "localId expenseNo paidTo billNo categories categoriesAr modeOfPayment cash amount"},
      {"CreditSummary", view_json(CreditSummary{}),
       "soldCount sold collectedCount collected collectedCash cancelledCount cancelledToAccount refundedCash"},
  };
  // The check does not stop at a failure, so one run reports every record whose keys differ, each
  // by its row name.
  for (const auto& c : cases) EXPECT_EQ(keys_of(c.written), c.keys) << c.record;
}

}  // namespace
}  // namespace restaurant
