#include "restaurant-core/src/records/printing/printer_config.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/record.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/json_reads.hpp"

namespace restaurant {
namespace {

using pos::testing::failure_message;
using pos::testing::json;

constexpr const char* kProfile =
    R"({"paper_mm":80,"dots":576,"chars":48,"codepages":[{"page":"cp437","number":0},{"page":"cp858","number":19}],)"
    R"("raster_band_rows":128,"native_qr":true,"cut_feed_lines":4})";

PrinterConfig bar_printer() {
  return PrinterConfig{
      .name = "Bar \"2\"",
      .connection = PrinterConnection::installed,
      .host = "",
      .port = 515,
      .queue = "Counter TM-20",
      .profile = {.paper_mm = 58,
                  .dots = 384,
                  .chars = 32,
                  .codepages = {{Codepage::cp866, 17}, {Codepage::cp1252, 16}},
                  .raster_band_rows = 24,
                  .native_qr = false,
                  .cut_feed_lines = 255},
      .receipt = true,
  };
}

TEST(PrinterConfigJson, IsWrittenInFieldOrderWithCodepageNumbers) {
  const PrinterConfig kitchen{
      .name = "Kitchen", .host = "192.168.1.40", .profile = *read_printer_profile(json(kProfile))};
  EXPECT_EQ(printer_config_json(kitchen),
            std::string(R"({"name":"Kitchen","connection":"network","host":"192.168.1.40","port":9100,"queue":null,)") +
                R"("profile":)" + kProfile + R"(,"receipt":false})");
}

TEST(PrinterConfigJson, AStoredListReadsBackEqual) {
  const std::vector<PrinterConfig> printers = {
      bar_printer(), {.name = "Kitchen", .host = "fe80::1", .profile = *read_printer_profile(json(kProfile))}};
  const std::string stored = printer_configs_json(printers);
  EXPECT_EQ(pos::read_json_text(stored, read_printer_configs), printers) << stored;
}

TEST(PrinterConfigJson, OnlyNameAndProfileAreRequired) {
  const auto read = read_printer_config(json(std::string(R"({"name":"K","extra":[1],"profile":)") + kProfile + "}"));
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->connection, PrinterConnection::network);
  EXPECT_EQ(read->host, "");
  EXPECT_EQ(read->port, 9100);
  EXPECT_EQ(read->queue, std::nullopt);
  EXPECT_FALSE(read->receipt);
  // The positional form in field order, defaults left off the end.
  EXPECT_EQ(read_printer_config(json(std::string(R"(["K","installed","",9100,"Q",)") + kProfile + "]"))->queue, "Q");
}

TEST(PrinterConfigJson, RefusalsNameTheFault) {
  struct Case {
    std::string text;
    const char* message;
  };
  const std::string profile(kProfile);
  const Case cases[] = {
      {R"({"name":"K"})", "missing field `profile`"},
      {R"({"profile":)" + profile + "}", "missing field `name`"},
      {R"({"name":"K","name":"L","profile":)" + profile + "}", "duplicate field `name`"},
      {R"({"name":"K","connection":"usb","profile":)" + profile + "}",
       "unknown variant `usb`, expected `network` or `installed`"},
      {R"({"name":"K","connection":{"installed":1},"profile":)" + profile + "}",
       "invalid type: integer `1`, expected unit"},
      {R"({"name":"K","connection":7,"profile":)" + profile + "}", "invalid type: integer `7`, expected string or map"},
      {R"({"name":"K","connection":"NETWORK","profile":)" + profile + "}",
       "unknown variant `NETWORK`, expected `network` or `installed`"},
      {R"({"name":"K","port":65536,"profile":)" + profile + "}", "invalid value: integer `65536`, expected u16"},
      {R"({"name":"K","profile":{"paper_mm":80,"dots":576,"chars":48,"codepages":[],"raster_band_rows":1,)"
       R"("native_qr":true}})",
       "missing field `cut_feed_lines`"},
      {R"({"name":"K","profile":{"paper_mm":80,"dots":576,"chars":48,"codepages":[{"page":"cp1251","number":1}],)"
       R"("raster_band_rows":1,"native_qr":true,"cut_feed_lines":4}})",
       "unknown variant `cp1251`, expected one of `cp437`, `cp850`, `cp858`, `cp866`, `cp1252`"},
      {R"({"name":"K","profile":{"paper_mm":80,"dots":576,"chars":48,"codepages":[{"page":"cp437","slot":1}],)"
       R"("raster_band_rows":1,"native_qr":true,"cut_feed_lines":4}})",
       "missing field `number`"},
      {R"({"name":"K","profile":{"paper_mm":80,"dots":576,"chars":48,"codepages":[{"page":"cp437","number":256}],)"
       R"("raster_band_rows":1,"native_qr":true,"cut_feed_lines":4}})",
       "invalid value: integer `256`, expected u8"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure_message(read_printer_config(json(c.text))), c.message) << c.text;

  const auto slot = read_codepage_slot(json(R"({"page":{"cp858":null},"number":19})"));
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->page, Codepage::cp858);
  EXPECT_EQ(failure_message(read_codepage_slot(json(R"({"page":{"cp858":2},"number":19})"))),
            "invalid type: integer `2`, expected unit");
}

TEST(PrintersEntry, PutsTheListInItsOrder) {
  pos::JsonValue snapshot = pos::JsonValue::object();
  put_printers(snapshot, {});
  EXPECT_EQ(pos::write_json(snapshot), R"({"printers":[]})");
  const std::vector<PrinterConfig> printers = {bar_printer(), {.name = "A", .profile = bar_printer().profile}};
  put_printers(snapshot, printers);
  const pos::JsonValue* entry = snapshot.find("printers");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(pos::write_json(*entry), printer_configs_json(printers));
}

TEST(KotPrintWithKds, IsOffOnlyForAnExplicitFalse) {
  struct Case {
    const char* settings;
    bool enabled;
  };
  const Case cases[] = {
      {R"({"kot_print_with_kds":false})", false},
      {R"({"kot_print_with_kds":true})", true},
      {R"({"kot_print_with_kds":0})", true},
      {R"({"kot_print_with_kds":"false"})", true},
      {R"({})", true},
      {R"(null)", true},
      {R"([false])", true},
  };
  for (const Case& c : cases) EXPECT_EQ(kot_print_with_kds_enabled(json(c.settings)), c.enabled) << c.settings;
}

}  // namespace
}  // namespace restaurant
