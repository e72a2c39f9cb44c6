/*
 * Turns the stored settings JSON into a Settings value, with one reader for each nested group.
 * Every output starts as a default-constructed struct, so the initialisers in the header supply
 * the value of a defaulted member that is absent. read_settings ties the group readers together,
 * and an error in one of them fails the whole read.
 */
#include "pos-core/src/records/device/settings.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <tuple>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"

namespace pos {

namespace {

// enum_reader pairs a name with an enumerator by position, so each of these arrays has to keep the
// order of its enum. "ar" is third here but second in kDisplayLanguages, which is why the two
// language lists cannot be shared.
constexpr std::array<std::string_view, 3> kReceiptLanguages = {"bilingual", "en", "ar"};
constexpr std::array<std::string_view, 2> kUiLanguages = {"en", "ar"};
constexpr std::array<std::string_view, 2> kStockPolicies = {"warn", "block"};
constexpr std::array<std::string_view, 3> kDisplayLanguages = {"en", "ar", "bilingual"};
constexpr std::array<std::string_view, 2> kDrawerConnections = {"printer", "network"};
constexpr std::array<std::string_view, 2> kScaleValueTypes = {"weight", "price"};

JsonResult<PrintingSettings> read_printing(const JsonValue& value) {
  PrintingSettings out;
  // The order of the fields is part of the stored format, since an array is read by position:
  // silent, receipt printer, A4 printer. Reordering them would change what an existing array
  // means.
  TRY(read_record(value, {.expecting = "struct PrintingSettings"}, defaulted("silent", out.silent),
                  field("receiptPrinter", out.receipt_printer), field("a4Printer", out.a4_printer)));
  return out;
}

JsonResult<CustomerDisplaySettings> read_customer_display(const JsonValue& value) {
  CustomerDisplaySettings out;
  // An absent "fullscreen" or "showPromotions" stays true and an absent "language" stays
  // bilingual, so the initial values in the struct matter here.
  TRY(read_record(value, {.expecting = "struct CustomerDisplaySettings"}, defaulted("enabled", out.enabled),
                  field("monitor", out.monitor), defaulted("fullscreen", out.fullscreen),
                  defaulted("language", out.language,
                            enum_reader<CustomerDisplayLanguage>(kDisplayLanguages, "enum CustomerDisplayLanguage")),
                  field("welcomeMessage", out.welcome_message), defaulted("showPromotions", out.show_promotions)));
  return out;
}

JsonResult<CashDrawerSettings> read_cash_drawer(const JsonValue& value) {
  CashDrawerSettings out;
  // Host and printer name are not checked against the chosen connection, so a network drawer may
  // come out without a host. An absent "port" stays 9100.
  TRY(read_record(value, {.expecting = "struct CashDrawerSettings"}, defaulted("enabled", out.enabled),
                  defaulted("connection", out.connection,
                            enum_reader<DrawerConnection>(kDrawerConnections, "enum DrawerConnection")),
                  field("printerName", out.printer_name), field("host", out.host), defaulted("port", out.port),
                  defaulted("openOnCash", out.open_on_cash)));
  return out;
}

JsonResult<ScaleBarcodeSettings> read_scale_barcode(const JsonValue& value) {
  ScaleBarcodeSettings out;
  // An absent "prefixes" keeps the ten defaults "20" to "29", while an empty array that is sent
  // replaces them with no prefix at all. `value_decimals` may stay empty here, so code that calls
  // read_settings directly has to cope with that.
  TRY(read_record(
      value, {.expecting = "struct ScaleBarcodeSettings"}, defaulted("enabled", out.enabled),
      defaulted("prefixes", out.prefixes), defaulted("pluLength", out.plu_length),
      defaulted("valueType", out.value_type, enum_reader<ScaleValueType>(kScaleValueTypes, "enum ScaleValueType")),
      field("valueDecimals", out.value_decimals)));
  return out;
}

}  // namespace

JsonResult<Settings> read_settings(const JsonValue& value) {
  Settings out;
  // Nested groups are defaulted as a whole: without "cashDrawer" the drawer keeps all its initial
  // values, whereas one that is present goes through its own reader. A new member belongs at the
  // end, so that the positions of the array form stay as they are.
  TRY(read_record(
      value, {.expecting = "struct Settings"}, field("receiptWidth", out.receipt_width),
      field("receiptLanguage", out.receipt_language,
            enum_reader<ReceiptLanguage>(kReceiptLanguages, "enum ReceiptLanguage")),
      field("autoPrint", out.auto_print), field("receiptFooter", out.receipt_footer),
      field("syncIntervalSeconds", out.sync_interval_seconds),
      defaulted("stockPolicy", out.stock_policy, enum_reader<StockPolicy>(kStockPolicies, "enum StockPolicy")),
      defaulted("scaleBarcode", out.scale_barcode, read_scale_barcode),
      defaulted("autoLockMinutes", out.auto_lock_minutes), defaulted("cashDrawer", out.cash_drawer, read_cash_drawer),
      defaulted("uiLanguage", out.ui_language, enum_reader<UiLanguage>(kUiLanguages, "enum UiLanguage")),
      defaulted("customerDisplay", out.customer_display, read_customer_display),
      defaulted("nearExpiryDays", out.near_expiry_days), defaulted("printBatchOnReceipt", out.print_batch_on_receipt),
      defaulted("printing", out.printing, read_printing)));
  return out;
}

}  // namespace pos
