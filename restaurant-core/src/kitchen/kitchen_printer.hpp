#pragma once

// One of the outlet's kitchen printers as the back office describes it in a
// "kitchen_printer" master record, the reader of that record, and the settings
// test that says whether the back office sends such records at all.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/json/value.hpp"

namespace restaurant {

enum class KitchenPrinterConnection : std::uint8_t { device, network };
enum class KitchenPaper : std::uint8_t { mm80, mm58 };

// One of the outlet's kitchen printers.
struct KitchenPrinter {
  std::string id{};
  std::string printer_name{};
  std::vector<std::string> items{};
  std::vector<std::string> item_groups{};
  std::optional<std::string> name_ar{};
  std::optional<std::string> host{};
  std::int64_t sort_order = 0;
  std::uint16_t port = 0;
  bool active = false;
  KitchenPrinterConnection connection = KitchenPrinterConnection::device;
  KitchenPaper paper = KitchenPaper::mm80;

  bool operator==(const KitchenPrinter&) const = default;
};

// The whole number of a key of an object: a boolean as 1 or 0, an integer
// literal within int64 as itself, a text that trimmed is an optional sign and
// digits within int64 as that number; anything else (a fraction, an integer
// beyond int64, no such key, not an object) as 0.
std::int64_t json_int_field(const pos::JsonValue& object, std::string_view key);

// Whether the outlet settings are an object whose "schema_version" reads as a
// whole number above 13: only such a back office sends kitchen printers.
bool settings_schema_current(const pos::JsonValue& settings);

// The printer a record describes, texts taken as they are (only an empty text
// counts as absent); none for a record that is not an object or has no
// non-empty "id", "name" or "printer_name" text. A connection or paper is a
// text or an object of one key with a null value; only exactly "network" and
// "58mm" choose the network and the narrow roll.
std::optional<KitchenPrinter> parse_kitchen_printer(const pos::JsonValue& record);

}  // namespace restaurant
