#include "restaurant-core/src/service/settle/bill_printer.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/loopback_printer.hpp"
#include "restaurant-core/src/printing/printer_list.hpp"
#include "restaurant-core/src/records/printing/printer_checks.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The receipt flag is what makes a printer the bill printer: with it false, a list that has a
// printer in it still counts as having none for bills.
PrinterConfig network(std::string name, std::uint16_t port, bool receipt) {
  return {.name = std::move(name),
          .connection = PrinterConnection::network,
          .host = "127.0.0.1",
          .port = port,
          .profile = printer_profile_80mm(),
          .receipt = receipt};
}

// A port nothing listens on: a printer that is switched off.
std::uint16_t closed_port() {
  // The listener closes when the function returns, after its port number has been copied out.
  // Connecting to that port on the loopback address is then refused at once instead of waiting for
  // a timeout.
  const pos::testing::Listener gone("127.0.0.1");
  return gone.port();
}

const std::vector<pos::PrintLayout> kSlip = {
    pos::PrintLayout{.blocks = {pos::LayoutCentered{.text = "Table 4", .second_text = std::nullopt}}}};

// A restaurant service whose printers are the system's, so that jobs reach a
// listener of the test, and this device's printer list in its database.
class BillPrinter : public ::testing::Test {
 protected:
  BillPrinter() { service = testing::printing_service(disk); }

  void set_printers(const std::vector<PrinterConfig>& printers) {
    disk.on_database([&](pos::Connection& db) {
      const auto saved = save_printer_list(db, printers);
      ASSERT_TRUE(saved) << saved.error().message;
    });
  }

  // Looks the printer up again on each call, so the list set just before is the one used. A failed
  // lookup is reported and then treated as no printer, so the helper still returns an outcome.
  PrintOutcome print(std::span<const pos::PrintLayout> slips, bool open_drawer) {
    const auto printer = bill_printer_task(*service);
    EXPECT_TRUE(printer) << printer.error().message;
    return print_on_bill_printer(*service, slips, printer.value_or(std::nullopt), open_drawer);
  }

  testing::ServiceOnDisk disk{std::chrono::sys_days{std::chrono::year{2026} / 3 / 14}};
  std::unique_ptr<RestaurantService> service;
};

TEST_F(BillPrinter, PrintsOnTheMarkedPrinterThePulseFirstWhenAsked) {
  struct Case {
    bool open_drawer;
    std::string start;
  };
  // The length 7 is passed because the bytes contain a zero, at which a string built from the
  // literal alone would end.
  const std::vector<Case> cases = {
      {true, std::string("\x1Bp\x00\x19\xFA\x1B@", 7)},
      {false, "\x1B@"},
  };
  for (const auto& c : cases) {
    pos::testing::LoopbackPrinter front("127.0.0.1", pos::testing::read_to_end);
    // Kitchen comes first in the list and its port is dead, so choosing by position instead of by
    // the receipt flag would fail to print.
    set_printers({network("Kitchen", closed_port(), false), network("Front", front.port(), true)});

    EXPECT_EQ(print(kSlip, c.open_drawer), (PrintOutcome{.ok = true, .printer = "Front"})) << c.open_drawer;
    const std::string& job = front.received();
    EXPECT_THAT(job, StartsWith(c.start)) << c.open_drawer;
    EXPECT_THAT(job, HasSubstr("Table 4"));
    // find gives the first match, so 0 says the pulse comes ahead of everything else, and npos
    // says it is nowhere in the job.
    EXPECT_EQ(job.find("\x1Bp"), c.open_drawer ? 0 : std::string::npos);
  }
}

TEST_F(BillPrinter, WhatDoesNotPrintIsAnOutcome) {
  set_printers({network("Kitchen", closed_port(), false)});
  EXPECT_EQ(print(kSlip, false), PrintOutcome::not_printed(std::nullopt, "No bill printer is set up on this device"));

  // The printer is switched off: an empty document never reaches it.
  set_printers({network("Front", closed_port(), true)});
  EXPECT_EQ(print({}, true), PrintOutcome::not_printed("Front", "Nothing to print"));

  // Capturing starts only now, so the warning found below comes from this print and not from the
  // two calls above.
  const pos::testing::LogCapture log;
  const PrintOutcome failed = print(kSlip, false);
  EXPECT_FALSE(failed.ok);
  // A refused connection is a plain failure and not a job whose fate is unknown.
  EXPECT_FALSE(failed.unconfirmed);
  EXPECT_EQ(failed.printer, "Front");
  ASSERT_TRUE(failed.problem);
  EXPECT_THAT(log.lines(), Contains("warning bill printer Front: " + *failed.problem));
}

TEST_F(BillPrinter, AJobTheQueueTookUnconfirmedPrintedUnconfirmed) {
  set_printers({network("Front", closed_port(), true)});
  disk.stand_ins.printers->print_answer = true;
  const auto printer = bill_printer_task(disk.service());
  // Checks both layers: the lookup can fail, and it can succeed without finding a marked printer.
  ASSERT_TRUE(printer && *printer);
  EXPECT_EQ(print_on_bill_printer(disk.service(), kSlip, *printer, false),
            (PrintOutcome{.ok = true, .printer = "Front", .unconfirmed = true}));
}

TEST_F(BillPrinter, TheDrawerOpensWithItsSevenBytesAlone) {
  pos::testing::LoopbackPrinter front("127.0.0.1", pos::testing::read_to_end);
  set_printers({network("Front", front.port(), true)});
  open_drawer_on_bill_printer(*service);
  // Here the two-byte pair comes first and the pulse after it, the other way round from a slip
  // with a pulse in front. Comparing the whole job shows that nothing follows.
  EXPECT_EQ(front.received(), std::string("\x1B@\x1Bp\x00\x19\xFA", 7));

  // Without a bill printer nothing is sent.
  set_printers({network("Front", closed_port(), false)});
  open_drawer_on_bill_printer(disk.service());
  EXPECT_TRUE(disk.stand_ins.printers->printed.empty());

  const pos::testing::LogCapture log;
  set_printers({network("Front", closed_port(), true)});
  open_drawer_on_bill_printer(*service);
  EXPECT_THAT(log.lines(), Contains(StartsWith("warning cash drawer on Front not opened: ")));
}

// A network bill printer takes the address the outlet gives its printer of
// the same name.
TEST_F(BillPrinter, TheMarkedPrinterTakesTheOutletsAddress) {
  disk.on_database([](pos::Connection& db) {
    testing::cache_outlet_profile(
        db, testing::outlet_profile_json("Main Street POS", 2, R"("restaurant":{"enabled":true,"schema_version":14})"));
    testing::put_master(db, "kitchen_printer", "front",
                        R"({"name":"front","printer_name":"Front","connection":"network","host":"10.1.2.3",)"
                        R"("port":9101,"active":1})");
  });
  // The device's list has its own host and port 9100 for Front, while the outlet's record has
  // another host and port 9101. Both values must be replaced, not only the host.
  PrinterConfig front = network("Front", 9100, true);
  front.host = "192.168.0.9";
  set_printers({network("Kitchen", 9100, false), front});

  const auto printer = bill_printer_task(*service);
  ASSERT_TRUE(printer) << printer.error().message;
  ASSERT_TRUE(*printer);
  EXPECT_EQ((*printer)->name, "Front");
  EXPECT_EQ((*printer)->host, "10.1.2.3");
  EXPECT_EQ((*printer)->port, 9101);
}

}  // namespace
}  // namespace restaurant
