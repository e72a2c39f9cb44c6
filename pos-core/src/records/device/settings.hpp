#pragma once

// The till's local choices, stored as camelCase JSON under "app_settings".
// Enumerations are in declaration order, matching their stored names.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

class Connection;

enum class ReceiptLanguage : std::uint8_t { bilingual, en, ar };
enum class UiLanguage : std::uint8_t { en, ar };
enum class StockPolicy : std::uint8_t { warn, block };
enum class CustomerDisplayLanguage : std::uint8_t { en, ar, bilingual };
enum class DrawerConnection : std::uint8_t { printer, network };
enum class ScaleValueType : std::uint8_t { weight, price };

struct PrintingSettings {
  bool silent = false;
  std::optional<std::string> receipt_printer;
  std::optional<std::string> a4_printer;

  bool operator==(const PrintingSettings&) const = default;
};

struct CustomerDisplaySettings {
  bool enabled = false;
  std::optional<std::string> monitor;
  bool fullscreen = true;
  CustomerDisplayLanguage language = CustomerDisplayLanguage::bilingual;
  std::optional<std::string> welcome_message;
  bool show_promotions = true;

  bool operator==(const CustomerDisplaySettings&) const = default;
};

// Read as stored: whether the target is usable is checked when the drawer
// is to be opened.
struct CashDrawerSettings {
  bool enabled = false;
  DrawerConnection connection = DrawerConnection::printer;
  std::optional<std::string> printer_name;
  std::optional<std::string> host;
  std::uint32_t port = 9100;
  bool open_on_cash = true;

  bool operator==(const CashDrawerSettings&) const = default;
};

struct ScaleBarcodeSettings {
  bool enabled = false;
  std::vector<std::string> prefixes = {"20", "21", "22", "23", "24", "25", "26", "27", "28", "29"};
  std::uint32_t plu_length = 5;
  ScaleValueType value_type = ScaleValueType::weight;
  std::optional<std::uint32_t> value_decimals;  // completed by Settings::load

  bool operator==(const ScaleBarcodeSettings&) const = default;
};

// Initialised as the default record, which is also what the optional members
// of a stored value fall back to.
struct Settings {
  std::uint16_t receipt_width = 80;
  ReceiptLanguage receipt_language = ReceiptLanguage::bilingual;
  bool auto_print = false;
  std::optional<std::string> receipt_footer;
  std::uint32_t sync_interval_seconds = 30;
  StockPolicy stock_policy = StockPolicy::warn;
  ScaleBarcodeSettings scale_barcode;
  std::uint32_t auto_lock_minutes = 0;
  CashDrawerSettings cash_drawer;
  UiLanguage ui_language = UiLanguage::en;
  CustomerDisplaySettings customer_display;
  std::uint32_t near_expiry_days = 90;
  bool print_batch_on_receipt = true;
  PrintingSettings printing;

  bool operator==(const Settings&) const = default;

  // Loaded afresh by every user. A missing or unreadable stored value gives
  // the whole default record, never an error; a weight scale value has 3
  // decimals and a price one the cached currency's precision. Fails only
  // with a database error.
  static Result<Settings> load(Connection& connection);
};

// The stored record, strictly: an object, or an array of the members in order.
JsonResult<Settings> read_settings(const JsonValue& value);

}  // namespace pos
