#pragma once

// This device's printers: how each is reached, what it can print, and which
// prints receipts; their JSON form (as stored under the metadata key
// "printers" and sent to the interface) and the setting on kitchen printing.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/device/printer_profile.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

// The profile and its code-page slots are the core's printing records.
using pos::Codepage;
using pos::codepage_name;
using pos::CodepageSlot;
using pos::default_codepage_slots;
using pos::kCodepageNames;
using pos::PrinterProfile;

enum class PrinterConnection : std::uint8_t { network, installed };

struct PrinterConfig {
  std::string name{};
  PrinterConnection connection = PrinterConnection::network;
  std::string host{};
  std::uint16_t port = 9100;
  std::optional<std::string> queue{};  // the spooler's queue of an installed printer
  PrinterProfile profile{};
  bool receipt = false;

  // The first failing check, as a validation error: a name that is not blank,
  // then the queue (installed) or the address (network), then the profile's
  // geometry. Defined with the checks in printer_checks.cpp.
  Result<void> validate() const;

  bool operator==(const PrinterConfig&) const = default;
};

// Objects with exactly the field names, or arrays in field order. Every
// profile and slot field is required; a printer needs "name" and "profile",
// the others defaulting to a network printer on port 9100 with no host, no
// queue and no receipt mark. Unknown keys are skipped.
pos::JsonResult<CodepageSlot> read_codepage_slot(const pos::JsonValue& value);
pos::JsonResult<PrinterProfile> read_printer_profile(const pos::JsonValue& value);
pos::JsonResult<PrinterConfig> read_printer_config(const pos::JsonValue& value);
pos::JsonResult<std::vector<PrinterConfig>> read_printer_configs(const pos::JsonValue& value);

// The JSON form, members in field order; "queue" null when none.
pos::JsonValue printer_profile_value(const PrinterProfile& profile);
pos::JsonValue printer_config_value(const PrinterConfig& printer);
// The same as compact text.
std::string printer_profile_json(const PrinterProfile& profile);
std::string printer_config_json(const PrinterConfig& printer);
// The stored form of a list: one array of printer objects, in list order.
std::string printer_configs_json(std::span<const PrinterConfig> printers);

// The entry "printers" of an object being built: the list in its order.
void put_printers(pos::JsonValue& object, std::span<const PrinterConfig> printers);

// False only when the settings are an object whose "kot_print_with_kds" is false.
bool kot_print_with_kds_enabled(const pos::JsonValue& settings);

}  // namespace restaurant
