/*
 * Sends bytes to a cash drawer over both routes of SystemDrawerIo, a TCP connection and a CUPS
 * queue, and checks that they arrive unchanged and that failures carry their text. Listeners on
 * loopback stand in for the devices, and the queue tests share one private print server.
 */
#include "pos-core/src/platform/drawer_io.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <cups/cups.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/private_cupsd.hpp"

namespace pos::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr std::array<std::uint8_t, 5> kPulse = {0x1B, 0x70, 0x00, 0x19, 0xFA};
// The length is given because the third byte is zero, where a plain C string would end.
const std::string kPulseText("\x1B\x70\x00\x19\xFA", 5);

SystemDrawerIo system_io() { return SystemDrawerIo(std::make_shared<CupsPrintSpooler>()); }

// Names equal in lower case fall back to byte order, so "Kitchen" comes before "kitchen" and both
// stay; only an identical name is dropped.
TEST(SortPrinterNames, SortsByLowerCaseAndDropsExactRepeats) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> sorted;
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{"kitchen", "Bar", "Kitchen"}, {"Bar", "Kitchen", "kitchen"}},
      {{"Kitchen", "kitchen", "Kitchen"}, {"Kitchen", "kitchen"}},
      {{"Receipt 2", "receipt", "RECEIPT"}, {"RECEIPT", "receipt", "Receipt 2"}},
      {{"_drawer", "Zucchini", "a"}, {"_drawer", "a", "Zucchini"}},  // '_' sorts after 'Z' but before 'a'
  };
  for (const auto& c : cases) EXPECT_EQ(sort_printer_names(c.names), c.sorted) << ::testing::PrintToString(c.names);
}

// The printer over the network: a listener of the test on loopback.
TEST(NetworkDrawerOutput, DeliversTheBytesUnchanged) {
  const TcpSink printer;
  const SystemDrawerIo io = system_io();
  // Covers a literal address and a name that has to be resolved first.
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    ASSERT_TRUE(io.send_raw(NetworkDrawer{host, printer.port()}, kPulse)) << host;
    EXPECT_EQ(printer.receive(), kPulseText) << host;
  }
}

TEST(NetworkDrawerOutput, RefusalsCarryTheirText) {
  std::uint16_t closed_port = 0;
  {
    // Takes a port and releases it at the end of the block, which leaves a number where nobody
    // listens.
    const TcpSink gone;
    closed_port = gone.port();
  }
  const SystemDrawerIo io = system_io();
  const auto refusal = [&](std::string host, std::uint16_t port) {
    const auto sent = io.send_raw(NetworkDrawer{std::move(host), port}, kPulse);
    return sent ? std::string("sent") : sent.error().message;
  };
  EXPECT_EQ(refusal("127.0.0.1", closed_port), "Connection refused (os error 111)");
  // The .invalid domain is reserved and never resolves, so the lookup itself has to fail.
  EXPECT_EQ(refusal("nothing-here.invalid", 9100), "nothing-here.invalid not found");
}

TEST(NetworkDrawerOutput, APrinterThatNeverReadsFailsTheWrite) {
  const TcpSink stuck;
  // 64 << 20 is 67,108,864 bytes, far more than the socket buffers take while nobody reads, so the
  // write cannot finish.
  const std::vector<std::uint8_t> megabytes(64 << 20, 0x20);
  const auto sent = system_io().send_raw(NetworkDrawer{"127.0.0.1", stuck.port()}, megabytes);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().code, std::errc::resource_unavailable_try_again) << sent.error().message;
}

// One server for the suite: each start costs a second or so.
class PrinterDrawerOutput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // "Drawer" and "bar" both lead to the test's own listener, whose address is passed in;
    // "Kitchen" points to another port and serves for the listing.
    print_server_.start([](const std::string& drawer) {
      return std::vector<PrintQueue>{{"Kitchen", "socket://127.0.0.1:9"}, {"Drawer", drawer}, {"bar", drawer}};
    });
  }
  static void TearDownTestSuite() { print_server_.stop(); }
  void SetUp() override { print_server_.require(); }

  static std::vector<std::string> job_titles(const char* printer) {
    cups_job_t* jobs = nullptr;
    // The 0 asks for the jobs of all users, and CUPS_WHICHJOBS_ALL includes finished ones, so a
    // job is found even if it has already been printed.
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, printer, 0, CUPS_WHICHJOBS_ALL);
    std::vector<std::string> titles;
    // The titles are copied because cupsFreeJobs releases the strings along with the array. A
    // count of zero or below yields an empty list.
    for (int i = 0; i < count; ++i) titles.emplace_back(jobs[i].title);
    cupsFreeJobs(count, jobs);
    return titles;
  }

  static inline SuitePrintServer print_server_;
};

TEST_F(PrinterDrawerOutput, ListsTheServersPrintersByLowerCase) {
  const auto printers = system_io().list_printers();
  ASSERT_TRUE(printers) << printers.error().message;
  EXPECT_THAT(*printers, ElementsAre("bar", "Drawer", "Kitchen"));
}

TEST_F(PrinterDrawerOutput, SendsOneRawJobThatReachesThePrinter) {
  const auto sent = system_io().send_raw(PrinterDrawer{"Drawer"}, kPulse);
  ASSERT_TRUE(sent) << sent.error().message;
  // Waits for the bytes at the far end of the queue, so the job exists by the time the titles are
  // read.
  EXPECT_EQ(print_server_.sink->receive(), kPulseText);
  EXPECT_THAT(job_titles("Drawer"), ElementsAre("Tovira POS cash drawer"));
}

// The error has to come from the server's answer, hence the check for "IPP status" in its message.
TEST_F(PrinterDrawerOutput, APrinterTheServerDoesNotKnowPrintsNothing) {
  const auto sent = system_io().send_raw(PrinterDrawer{"Nowhere"}, kPulse);
  ASSERT_FALSE(sent);
  EXPECT_THAT(sent.error().message, HasSubstr("IPP status"));
  EXPECT_TRUE(job_titles("Nowhere").empty());
}

}  // namespace
}  // namespace pos::testing
