/*
 * Turns printer records into JSON and back. The readers nest: a list reads its printers, a printer
 * its profile, a profile its code-page slots, and TRY passes a failure up so that no half-filled
 * record is returned. The writers nest the same way and end in text or in an entry of a larger
 * object. The key names are spelled out on both sides, so a renamed key has to change in the
 * reader and the writer together.
 */
#include "restaurant-core/src/records/printing/printer_config.hpp"

#include <utility>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "pos-core/src/records/payload_enum.hpp"

namespace restaurant {
namespace {

// The writer indexes this by the numeric value of PrinterConnection and the reader looks names up
// in it, so the order must be that of the enum: network is 0, installed is 1. An enumerator added
// without a name here would make the writer read past the end.
constexpr std::array<std::string_view, 2> kConnectionNames = {"network", "installed"};

// Shared by printer_configs_json and put_printers, so the text form and the entry in a larger
// object have the same content.
pos::JsonValue printer_list_value(std::span<const PrinterConfig> printers) {
  pos::JsonValue list = pos::JsonValue::array();
  for (const PrinterConfig& printer : printers) list.push_back(printer_config_value(printer));
  return list;
}

}  // namespace

pos::JsonResult<CodepageSlot> read_codepage_slot(const pos::JsonValue& value) {
  CodepageSlot out;
  TRY(pos::read_record(
      value, {.expecting = "struct CodepageSlot"},
      pos::field("page", out.page,
                 [](const pos::JsonValue& v) { return pos::read_payload_enum<Codepage>(v, kCodepageNames); }),
      pos::field("number", out.number)));
  return out;
}

pos::JsonResult<PrinterProfile> read_printer_profile(const pos::JsonValue& value) {
  PrinterProfile out;
  // The order of these entries is the order in which the array form is read, so moving one changes
  // the meaning of arrays already stored.
  TRY(pos::read_record(value, {.expecting = "struct PrinterProfile"}, pos::field("paper_mm", out.paper_mm),
                       pos::field("dots", out.dots), pos::field("chars", out.chars),
                       pos::field("codepages", out.codepages,
                                  [](const pos::JsonValue& list) { return pos::read_list(list, read_codepage_slot); }),
                       pos::field("raster_band_rows", out.raster_band_rows), pos::field("native_qr", out.native_qr),
                       pos::field("cut_feed_lines", out.cut_feed_lines)));
  return out;
}

pos::JsonResult<PrinterConfig> read_printer_config(const pos::JsonValue& value) {
  PrinterConfig out;
  // Reading settles types and presence only. The name, the address or queue and the geometry are
  // not judged here; that is left to PrinterConfig::validate, which a caller has to run on the
  // result.
  TRY(pos::read_record(
      value, {.expecting = "struct PrinterConfig"}, pos::field("name", out.name),
      pos::defaulted(
          "connection", out.connection,
          [](const pos::JsonValue& v) { return pos::read_payload_enum<PrinterConnection>(v, kConnectionNames); }),
      pos::defaulted("host", out.host), pos::defaulted("port", out.port), pos::defaulted("queue", out.queue),
      pos::field("profile", out.profile, read_printer_profile), pos::defaulted("receipt", out.receipt)));
  return out;
}

pos::JsonResult<std::vector<PrinterConfig>> read_printer_configs(const pos::JsonValue& value) {
  return pos::read_list(value, read_printer_config);
}

pos::JsonValue printer_profile_value(const PrinterProfile& profile) {
  pos::JsonValue codepages = pos::JsonValue::array();
  for (const CodepageSlot& slot : profile.codepages) {
    pos::JsonValue entry = pos::JsonValue::object();
    // The page goes out by name, not by its enum number, because read_codepage_slot looks it up
    // among kCodepageNames.
    entry.set("page", codepage_name(slot.page));
    // "number", as the reader and the stored list name it.
    entry.set("number", static_cast<unsigned>(slot.number));
    codepages.push_back(std::move(entry));
  }
  pos::JsonValue out = pos::JsonValue::object();
  out.set("paper_mm", profile.paper_mm);
  out.set("dots", profile.dots);
  out.set("chars", profile.chars);
  out.set("codepages", std::move(codepages));
  out.set("raster_band_rows", profile.raster_band_rows);
  out.set("native_qr", profile.native_qr);
  out.set("cut_feed_lines", static_cast<unsigned>(profile.cut_feed_lines));
  return out;
}

pos::JsonValue printer_config_value(const PrinterConfig& printer) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("name", printer.name);
  // The index is not range-checked, so the connection must hold one of the two declared
  // enumerators.
  out.set("connection", kConnectionNames[static_cast<std::size_t>(printer.connection)]);
  out.set("host", printer.host);
  out.set("port", printer.port);
  out.set("queue", pos::json_or_null(printer.queue));
  out.set("profile", printer_profile_value(printer.profile));
  out.set("receipt", printer.receipt);
  return out;
}

std::string printer_profile_json(const PrinterProfile& profile) {
  return pos::write_json(printer_profile_value(profile));
}

std::string printer_config_json(const PrinterConfig& printer) { return pos::write_json(printer_config_value(printer)); }

std::string printer_configs_json(std::span<const PrinterConfig> printers) {
  return pos::write_json(printer_list_value(printers));
}

void put_printers(pos::JsonValue& object, std::span<const PrinterConfig> printers) {
  object.set("printers", printer_list_value(printers));
}

bool kot_print_with_kds_enabled(const pos::JsonValue& settings) {
  if (!settings.is_object()) return true;
  const pos::JsonValue* flag = settings.find("kot_print_with_kds");
  // Only a real boolean false switches this off. A missing key, a null, the number 0 or the text
  // "false" all leave it on, and the type is tested first so that as_bool is asked only of a
  // boolean.
  return !(flag != nullptr && flag->is_bool() && !flag->as_bool());
}

}  // namespace restaurant
