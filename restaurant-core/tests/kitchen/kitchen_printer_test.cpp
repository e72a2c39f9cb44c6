/*
 * Feeds JSON texts to settings_schema_current and parse_kitchen_printer, two readers that need
 * neither database nor network. The tables show which loosely typed values are accepted, what a
 * missing or unreadable member becomes, and when a record gives no printer at all.
 */
#include "restaurant-core/src/kitchen/kitchen_printer.hpp"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "pos-core/tests/support/json_reads.hpp"

namespace restaurant {
namespace {

using pos::testing::json;

// The version must be a whole number of at least 14, given as a number or as text with optional
// spaces and plus sign. Size alone is not enough: 1e3 is above 13 but is written with an exponent,
// and 18446744073709551615 does not fit a signed 64-bit integer, so both are refused.
TEST(KitchenPrinterRecord, SettingsAreCurrentAboveSchemaThirteen) {
  const struct {
    std::string_view settings;
    bool current;
  } cases[] = {
      {R"({"schema_version":14})", true},
      {R"({"schema_version":" 14 "})", true},
      {R"({"schema_version":"+14"})", true},
      {R"({"schema_version":13})", false},
      {R"({"schema_version":14.5})", false},
      {R"({"schema_version":1e3})", false},
      {R"({"schema_version":18446744073709551615})", false},
      {R"({"schema_version":"fourteen"})", false},
      {R"({"schema_version":""})", false},
      {R"({"schema_version":true})", false},
      {R"({"other":14})", false},
      {R"([14])", false},
      {"null", false},
  };
  for (const auto& c : cases) EXPECT_EQ(settings_schema_current(json(c.settings)), c.current) << c.settings;
}

TEST(KitchenPrinterRecord, AFullRecordReadsIntoEveryField) {
  const auto printer = parse_kitchen_printer(
      json(R"({"id":"KP-1","name":"Grill","printer_name":"Grill Printer","printer_name_ar":"الشواية",)"
           R"("items":["BURGER",7,"FRIES",null],"item_groups":["Mains"],"host":"192.168.1.20","port":"9101",)"
           R"("sort_order":3,"active":1,"connection":"network","paper":"58mm"})"));
  ASSERT_TRUE(printer);
  EXPECT_EQ(*printer, (KitchenPrinter{.id = "KP-1",
                                      .printer_name = "Grill Printer",
                                      .items = {"BURGER", "FRIES"},
                                      .item_groups = {"Mains"},
                                      .name_ar = "الشواية",
                                      .host = "192.168.1.20",
                                      .sort_order = 3,
                                      .port = 9101,
                                      .active = true,
                                      .connection = KitchenPrinterConnection::network,
                                      .paper = KitchenPaper::mm58}));
}

// The id is the first non-empty text among id, name and printer_name, and a record with none of
// them is no printer. A missing printer_name takes the id found this way, not the name: with id
// "KP-1" and name "Grill" the printer is called "KP-1".
TEST(KitchenPrinterRecord, WhatARecordIsCalled) {
  const struct {
    std::string_view record;
    std::optional<std::string> id;
    std::string printer_name;
  } cases[] = {
      {R"({"printer_name":"Bar"})", "Bar", "Bar"},
      {R"({"id":"KP-1","name":"Grill"})", "KP-1", "KP-1"},
      {R"({"id":"","name":"Grill"})", "Grill", "Grill"},
      {R"({"id":5,"name":"Grill","printer_name":""})", "Grill", "Grill"},
      // Texts are taken untrimmed: only an empty one is missing.
      {R"({"id":" ","printer_name":" Bar "})", " ", " Bar "},
      {R"({"id":"","name":"","printer_name":""})", std::nullopt, ""},
      {R"({"host":"192.168.1.20"})", std::nullopt, ""},
      {R"(["KP-1","Grill"])", std::nullopt, ""},
      {R"("Grill")", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const auto printer = parse_kitchen_printer(json(c.record));
    ASSERT_EQ(printer.has_value(), c.id.has_value()) << c.record;
    // Rows without an expected id end here, as there is no printer to look into.
    if (!printer) continue;
    EXPECT_EQ(printer->id, *c.id) << c.record;
    EXPECT_EQ(printer->printer_name, c.printer_name) << c.record;
  }
}

// Each row adds its members to a minimal record and checks just the field they affect. Unreadable
// values never reject the record, they leave the field at its fallback.
TEST(KitchenPrinterRecord, LooseValuesReadAsTheBackOfficeMeantThem) {
  using Check = std::function<bool(const KitchenPrinter&)>;
  // Port 0 stands for no usable port: 70000 is above the 16-bit limit of 65535, -1 is below zero
  // and 9100.0 is not written as a whole number.
  const auto port = [](std::uint16_t expected) -> Check {
    return [expected](const KitchenPrinter& p) { return p.port == expected; };
  };
  // Any whole number other than zero counts as active, even -3 or the text "1". A fraction such as
  // 0.5, a word or a missing member counts as inactive.
  const Check active = [](const KitchenPrinter& p) { return p.active; };
  const Check inactive = [](const KitchenPrinter& p) { return !p.active; };
  // The value may be the plain text or an object whose single member is that text with null as its
  // value. A second member, a value other than null or different letter case falls back to device.
  const Check network = [](const KitchenPrinter& p) { return p.connection == KitchenPrinterConnection::network; };
  const Check device = [](const KitchenPrinter& p) { return p.connection == KitchenPrinterConnection::device; };
  const Check narrow = [](const KitchenPrinter& p) { return p.paper == KitchenPaper::mm58; };
  // Paper follows the same two spellings as the connection and falls back to the 80 mm width.
  const Check wide = [](const KitchenPrinter& p) { return p.paper == KitchenPaper::mm80; };
  // Empty texts count as missing, and a lone text in place of the items array gives no items.
  const Check no_texts = [](const KitchenPrinter& p) { return !p.host && !p.name_ar && p.items.empty(); };
  const struct {
    std::string_view members;
    Check check;
  } cases[] = {
      {R"("port":9100)", port(9100)},
      {R"("port":"9100")", port(9100)},
      {R"("port":70000)", port(0)},
      {R"("port":-1)", port(0)},
      {R"("port":9100.0)", port(0)},
      {R"("active":true)", active},
      {R"("active":1)", active},
      {R"("active":"1")", active},
      {R"("active":-3)", active},
      {R"("sort_order":1)", inactive},
      {R"("active":0.5)", inactive},
      {R"("active":"yes")", inactive},
      {R"("connection":"network")", network},
      {R"("connection":{"network":null})", network},
      {R"("connection":"Network")", device},
      {R"("connection":{"network":1})", device},
      {R"("connection":{"network":null,"device":null})", device},
      {R"("connection":["network"])", device},
      {R"("paper":"58mm")", narrow},
      {R"("paper":{"58mm":null})", narrow},
      {R"("paper":"80mm")", wide},
      {R"("paper":{"58mm":"yes"})", wide},
      {R"("paper":"58MM")", wide},
      {R"("host":"","printer_name_ar":"","items":"BURGER")", no_texts},
  };
  for (const auto& c : cases) {
    // The printer_name is always there, so every record parses and a failure must come from the
    // member under test.
    const std::string record = std::string(R"({"printer_name":"Grill",)") + std::string(c.members) + "}";
    const auto printer = parse_kitchen_printer(json(record));
    ASSERT_TRUE(printer) << record;
    EXPECT_TRUE(c.check(*printer)) << record;
  }
}

}  // namespace
}  // namespace restaurant
