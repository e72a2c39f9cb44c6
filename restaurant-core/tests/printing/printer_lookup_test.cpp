/*
 * Checks how a printer named by the outlet is turned into a usable entry, and how a failed print
 * is turned into a short status. Lookup works against a fixed list of device printers and gives
 * either an entry or a refusal with its message. Failures are sorted by error text, error kind and
 * fault, and their message is then worded anew from the printer's name.
 */
#include "restaurant-core/src/printing/printer_lookup.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "restaurant-core/src/records/printing/printer_checks.hpp"

namespace restaurant {
namespace {

// A profile with its own chars value, so that a result carrying it shows that the device's profile
// was used.
PrinterProfile narrow_profile() {
  PrinterProfile profile = printer_profile_80mm();
  profile.chars = 42;
  return profile;
}

// The entries differ on purpose: a network printer with its own profile, an installed one, one at
// a public address, and one on another port. Tests refer to them by index, so their order matters.
const std::vector<PrinterConfig> kDevice = {
    {.name = "Grill", .host = "10.0.0.9", .port = 9100, .profile = narrow_profile(), .receipt = true},
    {.name = "Bar", .connection = PrinterConnection::installed, .queue = "TM-T20", .profile = printer_profile_58mm()},
    {.name = "Pass", .host = "8.8.8.8", .port = 9100, .profile = printer_profile_80mm()},
    {.name = "Fry", .host = "192.168.1.7", .port = 9101, .profile = printer_profile_80mm()},
};

RestaurantError internal(std::string text) { return RestaurantError(ErrorCode::internal, text); }

TEST(PrinterLookup, OutletPrintersResolveToAnEntryOrARefusal) {
  // With a host given, the outlet's address and port are used, and the device's list supplies only
  // the profile: Grill keeps its narrow one although the paper says 58mm. An unknown name follows
  // the paper, or gets 80mm when none is given. The host is not trimmed, but an IPv6 address is
  // brought to its short lower-case form. Port 8080 is refused with the same message as a bad
  // address.
  const struct {
    OutletPrinter printer;
    Result<PrinterConfig> expected;
  } cases[] = {
      {{.name = "Salad", .connection = "network", .host = "192.168.1.30", .port = 9100, .paper = "58mm"},
       PrinterConfig{.name = "Salad", .host = "192.168.1.30", .port = 9100, .profile = printer_profile_58mm()}},
      {{.name = "Salad", .connection = "network", .host = "FD00::0010", .port = 515},
       PrinterConfig{.name = "Salad", .host = "fd00::10", .port = 515, .profile = printer_profile_80mm()}},
      {{.name = "Grill", .connection = "network", .host = "192.168.1.30", .port = 9100, .paper = "58mm"},
       PrinterConfig{.name = "Grill", .host = "192.168.1.30", .port = 9100, .profile = narrow_profile()}},
      {{.name = "Salad", .connection = "network", .host = " 192.168.1.30", .port = 9100},
       std::unexpected(internal("Printer Salad: not a local network address"))},
      {{.name = "Grill", .connection = "network", .host = "192.168.1.30", .port = 8080},
       std::unexpected(internal("Printer Grill: not a local network address"))},
      {{.name = "192.168.1.30", .connection = "network", .host = "8.8.8.8", .port = 9100},
       std::unexpected(internal("Printer the kitchen printer: not a local network address"))},
      {{.name = "192.168.1.30", .connection = "local"},
       std::unexpected(internal("Printer the kitchen printer is not set up on this device"))},
      {{.name = "Bar"}, kDevice[1]},
      {{.name = "bar"}, std::unexpected(internal("Printer bar is not set up on this device"))},
      {{.name = "Bar", .connection = "network", .host = " "},
       std::unexpected(internal("Printer Bar is not set up on this device"))},
      {{.name = "Fry", .connection = "network"}, kDevice[3]},
      {{.name = "Pass", .connection = "network"},
       std::unexpected(internal("Printer Pass: not a local network address"))},
      {{.name = "Grill", .connection = "network"}, kDevice[0]},
      {{.name = "Oven", .connection = "network"},
       std::unexpected(internal("Printer Oven is not set up on this device"))},
  };
  // Without a host, or with a blank one, the name is looked up in the device's list. A network
  // request does not match the installed Bar, and Pass is refused even though the device lists it.
  // A name that is itself an IP address is never shown: the message says "the kitchen printer".
  for (const auto& c : cases) {
    const auto got = resolve_printer_target(c.printer, kDevice);
    // On a mismatch this prints the entry as JSON or the refusal, whichever was returned.
    EXPECT_EQ(got, c.expected) << c.printer.name << (got ? printer_config_json(*got) : got.error().message);
  }
}

TEST(PrinterLookup, FindMatchesTheNameExactly) {
  EXPECT_EQ(find_printer("Fry", kDevice), kDevice[3]);
  // The name goes into the message untrimmed, hence the two spaces after "Printer".
  EXPECT_EQ(find_printer(" Fry", kDevice), std::unexpected(internal("Printer  Fry is not set up on this device")));
}

TEST(PrinterLookup, FailuresAreClassifiedByTextThenFault) {
  using pos::CoreError;
  using pos::PrinterFault;
  // The two setup messages are recognised by their text, the first even with "NOT" in capitals.
  // Other words do not count: "Paper Bar did not print" without a paper fault and "timed out"
  // without a no_answer fault both end as other. The kind of error matters too: offline means no
  // answer, and not_configured means not set up, while a validation error that starts with
  // "Choose" is other.
  const struct {
    std::string_view name;
    pos::PrintError failure;
    PrintFailureStatus expected;
  } cases[] = {
      {"Grill",
       pos::print_error(CoreError::validation("Printer Grill: NOT a local network address")),
       {PrintFailureCode::unsafe_address, "Printer Grill: not a local network address"}},
      {"Grill",
       pos::print_error(CoreError::validation("Printer Grill is not set up on this device")),
       {PrintFailureCode::not_set_up, "Printer Grill is not set up on this device"}},
      {"Grill",
       pos::print_error(CoreError::not_configured("Choose a printer")),
       {PrintFailureCode::not_set_up, "Printer Grill is not set up on this device"}},
      {"Bar",
       pos::print_error(CoreError::validation("Bar: the paper is jammed"), PrinterFault::paper),
       {PrintFailureCode::paper_out, "Printer Bar: out of paper"}},
      {"Bar",
       pos::print_error(CoreError::validation("Paper Bar did not print")),
       {PrintFailureCode::other, "Printer Bar: could not print"}},
      {"10.0.0.9",
       pos::print_error(CoreError::validation("could not print"), PrinterFault::no_answer),
       {PrintFailureCode::no_answer, "Printer the kitchen printer: no answer"}},
      {"Bar",
       pos::print_error(CoreError::offline("the line dropped")),
       {PrintFailureCode::no_answer, "Printer Bar: no answer"}},
      {"Bar",
       pos::print_error(CoreError::validation("host refused.example timed out")),
       {PrintFailureCode::other, "Printer Bar: could not print"}},
      {"Bar",
       pos::print_error(CoreError::validation("Choose the installed printer")),
       {PrintFailureCode::other, "Printer Bar: could not print"}},
  };
  for (const auto& c : cases) {
    // The name passed in, not the failure's text, fills the message, so a jam reported with the
    // paper fault reads "Printer Bar: out of paper".
    EXPECT_EQ(print_failure_status(c.name, c.failure), c.expected) << c.failure.error.message;
  }
}

}  // namespace
}  // namespace restaurant
