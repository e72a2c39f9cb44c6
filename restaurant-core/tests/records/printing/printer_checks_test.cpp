/*
 * Checks which printer settings pass validation and which message the others give. Two helpers
 * build a good network or installed printer, and each case changes a single setting. The
 * connection kind decides which fields count: host and port for a network printer, the queue for
 * an installed one.
 */
#include "restaurant-core/src/records/printing/printer_checks.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "restaurant-core/src/records/printing/printer_config.hpp"

namespace restaurant {
namespace {

// A profile that passes validation, so that failures come from the field a case changes. Its 576
// dots are 72 times 8, which meets the multiple-of-8 rule.
const PrinterProfile kProfile{.paper_mm = 80,
                              .dots = 576,
                              .chars = 48,
                              .codepages = default_codepage_slots(),
                              .raster_band_rows = 128,
                              .native_qr = true,
                              .cut_feed_lines = 4};

// Leaves the connection at its default, which is the network kind.
PrinterConfig network(std::string host, std::uint16_t port = 9100) {
  return {.name = "Kitchen", .host = std::move(host), .port = port, .profile = kProfile};
}

PrinterConfig installed(std::optional<std::string> queue) {
  return {.name = "Bar", .connection = PrinterConnection::installed, .queue = std::move(queue), .profile = kProfile};
}

TEST(PrinterChecks, ValidateReturnsTheFirstFailure) {
  const std::string bad_queue = "The printer's name contains characters that cannot be used";
  PrinterConfig blank_name = network("10.0.0.5");
  blank_name.name = "  ";
  PrinterConfig bad_geometry = network("10.0.0.5");
  // 570 divided by 8 is 71.25, so this width is refused although it is under 2048.
  bad_geometry.profile.dots = 570;
  PrinterConfig installed_with_bad_host = installed("TM-T20");
  // A host with a space would fail for a network printer; here it must be ignored.
  installed_with_bad_host.host = "a b";
  // Queue names are limited to 256 characters, not bytes: 255 letters and one two-byte letter make
  // 257 bytes and pass. The bytes C2 85 encode a control character, refused just as the tab is.
  const struct {
    PrinterConfig printer;
    std::optional<std::string> error;
  } cases[] = {
      {network(" 192.168.1.40 "), std::nullopt},
      {network("printer.local"), std::nullopt},
      {network("fd12:3456::10"), std::nullopt},
      {network("fe80::1%eth0"), "Printer address contains invalid characters"},
      {network("[fd12::10]"), "Printer address contains invalid characters"},
      {network(""), "Printer address contains invalid characters"},
      {network(std::string(254, 'a')), "Printer address contains invalid characters"},
      {network("10.0.0.5", 0), "Printer port must be between 1 and 65535"},
      {network("10.0.0.5", 65535), std::nullopt},
      {blank_name, "Every printer needs a name of its own"},
      {bad_geometry, "Printer dots per line must be a multiple of 8 up to 2048"},
      {installed_with_bad_host, std::nullopt},
      {installed(std::nullopt), "Choose the installed printer"},
      {installed("   "), "Choose the installed printer"},
      {installed("-TM"), bad_queue},
      {installed("TM\tT20"), bad_queue},
      {installed("TM\xC2\x85T20"), bad_queue},
      {installed(std::string(256, 'q')), std::nullopt},
      {installed(std::string(255, 'q') + "\xC3\xA9"), std::nullopt},
      {installed(std::string(257, 'q')), bad_queue},
  };
  for (const auto& c : cases) {
    const Result<void> result = c.printer.validate();
    if (!c.error) {
      // The streamed part runs only when the check fails, so error() is not called on a result
      // that succeeded.
      EXPECT_TRUE(result.has_value()) << c.printer.host << " / " << c.printer.queue.value_or("") << ": "
                                      << result.error().message;
    } else {
      // Must stop here, because the next line reads the error, which a successful result does not
      // have.
      ASSERT_FALSE(result.has_value()) << *c.error;
      EXPECT_EQ(result.error(), RestaurantError(ErrorCode::validation, *c.error));
    }
  }
}

// The trimmed forms are what these functions return, so callers get the address and queue name
// without outer spaces. The time limits come with the target and are not passed in.
TEST(PrinterChecks, TargetAndQueueAreTrimmed) {
  EXPECT_EQ(network_target(" 192.168.1.40 ", 9100), (NetworkTarget{.host = "192.168.1.40", .port = 9100}));
  EXPECT_EQ(network_target("10.0.0.5", 9100)->connect_limit, std::chrono::seconds(3));
  EXPECT_EQ(network_target("10.0.0.5", 9100)->write_limit, std::chrono::seconds(10));
  EXPECT_EQ(check_queue_name("  TM-T20 "), "TM-T20");
}

// Reading and validating are separate steps. The reader accepts a printer without a host and fills
// in defaults, and only validate reports the empty address.
TEST(PrinterChecks, AReadPrinterWithOnlyNameAndProfileNeedsAnAddress) {
  const auto json = pos::parse_json(R"({"name":"Kitchen","profile":)" + printer_profile_json(kProfile) + "}");
  ASSERT_TRUE(json.has_value());
  const auto printer = read_printer_config(*json);
  ASSERT_TRUE(printer.has_value());
  EXPECT_EQ(*printer, (PrinterConfig{.name = "Kitchen", .profile = kProfile}));
  EXPECT_EQ(printer->validate().error().message, "Printer address contains invalid characters");
}

}  // namespace
}  // namespace restaurant
