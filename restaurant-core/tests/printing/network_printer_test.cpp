#include "restaurant-core/src/printing/network_printer.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/loopback_printer.hpp"
#include "restaurant-core/src/records/printing/printer_checks.hpp"

namespace restaurant {
namespace {

PrinterConfig network_printer(std::string host, std::uint16_t port) {
  return PrinterConfig{.name = "Bar", .connection = PrinterConnection::network, .host = std::move(host), .port = port};
}

TEST(NetworkPrinter, SendsTheJobToTheCheckedAddress) {
  pos::testing::LoopbackPrinter printer("127.0.0.1", pos::testing::read_to_end);
  const std::vector<std::uint8_t> job = {0x1B, 0x40, 'B', 'a', 'r', 0x0A};
  // The host is padded with spaces, so the job only arrives if the address is trimmed before
  // connecting.
  ASSERT_TRUE(print_to_network_printer(network_printer(" 127.0.0.1 ", printer.port()), job));
  EXPECT_EQ(printer.received(), std::string(job.begin(), job.end()));
}

TEST(NetworkPrinter, AnAddressTheTillCannotUseIsRefusedBeforeAnyConnection) {
  const auto expected = network_target("bad host", 9100);
  ASSERT_FALSE(expected);
  // The expected error is taken from network_target itself, so both calls must pass on that same
  // refusal. The fault is none because no printer was asked.
  const pos::PrintError refused{core_error_from_restaurant(expected.error()), pos::PrinterFault::none};
  EXPECT_EQ(print_to_network_printer(network_printer("bad host", 9100), std::vector<std::uint8_t>{0x0A}).error(),
            refused);
  EXPECT_EQ(network_paper_status(network_printer("bad host", 9100)).error(), refused);
}

TEST(NetworkPrinter, AnUnreachablePrinterIsNoAnswer) {
  // The port number comes from a listener that lives only inside the block, so nothing is expected
  // to listen there when the status is read.
  std::uint16_t closed = 0;
  {
    const pos::testing::Listener gone("127.0.0.1");
    closed = gone.port();
  }
  const auto failed = network_paper_status(network_printer("127.0.0.1", closed));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().fault, pos::PrinterFault::no_answer);
  EXPECT_TRUE(failed.error().error.message.starts_with(fmt::format("Printer 127.0.0.1:{} is not reachable", closed)))
      << failed.error().error.message;
}

}  // namespace
}  // namespace restaurant
