/*
 * Runs send_raw_job and network_paper_status against real sockets on the loopback interface. A
 * LoopbackPrinter plays the printer: it hands the connection to a peer function, and received()
 * gives back the bytes that function returned. A bare Listener stands for a printer that takes no
 * part in the conversation. A printer that cannot be reached is an error with a fixed wording,
 * whereas one that connects but gives no usable status is a success with PaperState::unknown.
 */
#include "pos-core/src/escpos/transport.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <fmt/core.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/loopback_printer.hpp"

namespace pos {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using testing::Listener;
using testing::LoopbackPrinter;
using testing::read_to_end;

NetworkTarget target(std::string_view host, std::uint16_t port) { return NetworkTarget{std::string(host), port}; }

// The expected error for the failures in this file, which differ in the reason alone. An IPv6 host
// goes in without brackets, so ::1 and port 9100 read "Printer ::1:9100 is not reachable".
PrintError unreachable(std::string_view host, std::uint16_t port, std::string_view reason) {
  return PrintError{CoreError::offline(fmt::format("Printer {}:{} is not reachable: {}", host, port, reason)),
                    PrinterFault::no_answer};
}

std::vector<std::uint8_t> every_byte(std::size_t rounds) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t round = 0; round < rounds; ++round) {
    // The counter is an int because a std::uint8_t wraps from 255 to 0 and would never end the
    // loop.
    for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<std::uint8_t>(value));
  }
  return bytes;
}

// Each test runs on 127.0.0.1 and, where the machine has it, on ::1.
class OnLoopback : public ::testing::TestWithParam<std::string_view> {
 protected:
  void SetUp() override {
    try {
      // Opens and at once closes a listener to see whether the address can be used. The braces
      // matter: with parentheses this line would declare a function named GetParam.
      Listener{GetParam()};
    } catch (const boost::system::system_error& error) {
      GTEST_SKIP() << "cannot listen on " << GetParam() << ": " << error.what();
    }
  }
};

// Test names may hold only letters, digits and underscores, so the addresses cannot serve as
// names. A third address would need its own name here, as names must be unique.
INSTANTIATE_TEST_SUITE_P(SendRawJob, OnLoopback, ::testing::Values("127.0.0.1", "::1"),
                         [](const auto& info) { return info.index == 0 ? std::string("ipv4") : std::string("ipv6"); });

TEST_P(OnLoopback, EveryByteArrivesUnchangedAndTheConnectionCloses) {
  const std::string_view address = GetParam();
  // Sizes of 0, 256 and 512,000 bytes. The empty job must still connect and succeed.
  const std::vector<std::vector<std::uint8_t>> jobs = {{}, every_byte(1), every_byte(2000)};
  for (const std::vector<std::uint8_t>& job : jobs) {
    SCOPED_TRACE(fmt::format("{} bytes", job.size()));
    // read_to_end returns once the sender closes, so received() also depends on send_raw_job
    // closing the connection.
    LoopbackPrinter printer(address, read_to_end);
    const PrintResult<void> sent = send_raw_job(target(address, printer.port()), job);
    ASSERT_TRUE(sent) << sent.error().error.message;
    EXPECT_EQ(printer.received(), std::string(job.begin(), job.end()));
  }
}

TEST_P(OnLoopback, UnreachablePrintersNameHostAndPortPlainly) {
  const std::string_view address = GetParam();
  std::uint16_t port = 0;
  {
    // Borrows a free port and gives it up at the end of the block, so the calls below find nobody
    // listening there.
    const Listener gone(address);
    port = gone.port();
  }
  const PrintError refused = unreachable(address, port, "Connection refused");
  EXPECT_EQ(send_raw_job(target(address, port), every_byte(1)), std::unexpected(refused));
  EXPECT_EQ(network_paper_status(target(address, port)), std::unexpected(refused));
}

// An address is connected to as it stands; a name still goes through the lookup.
TEST(SendRawJob, APrinterNamedByItsHostNameIsLookedUp) {
  // The listener is on IPv4 alone. Where localhost also resolves to ::1, the sender has to go on
  // to the next address after a refusal.
  LoopbackPrinter printer("127.0.0.1", read_to_end);
  const std::vector<std::uint8_t> job = every_byte(1);
  const PrintResult<void> sent = send_raw_job(target("localhost", printer.port()), job);
  ASSERT_TRUE(sent) << sent.error().error.message;
  EXPECT_EQ(printer.received(), std::string(job.begin(), job.end()));
}

TEST(SendRawJob, APrinterThatNeverReadsFailsAtTheWriteLimit) {
  // Nothing accepts here, yet the system completes the connect from the backlog, so the failure
  // comes from the write and not from the connect.
  const Listener stuck("127.0.0.1");
  NetworkTarget printer = target("127.0.0.1", stuck.port());
  printer.write_limit = std::chrono::seconds(1);
  // Far more than the loopback's buffers hold.
  const std::vector<std::uint8_t> job(32 * 1024 * 1024, 0x41);
  EXPECT_EQ(send_raw_job(printer, job),
            std::unexpected(unreachable("127.0.0.1", stuck.port(), "the job was not accepted in time")));
}

TEST(SendRawJob, APrinterThatNeverAnswersTheConnectIsNoAnswer) {
  // With its backlog full, the listener drops further connection requests.
  Listener full("127.0.0.1", 0);
  // This connection is never accepted, so it keeps the place in the backlog taken while the
  // printer call is made.
  tcp::socket first(full.io);
  first.connect(full.acceptor.local_endpoint());
  NetworkTarget printer = target("127.0.0.1", full.port());
  printer.connect_limit = std::chrono::seconds(1);
  EXPECT_EQ(send_raw_job(printer, every_byte(1)), std::unexpected(unreachable("127.0.0.1", full.port(), "no answer")));
}

// Reads the three bytes of the request and answers with `answer` (none: stays
// silent), then waits for the till to go; or hangs up without a word.
LoopbackPrinter::Peer status_peer(std::optional<std::uint8_t> answer, bool hang_up) {
  // The flags are captured by copy because the peer runs after status_peer has returned.
  return [answer, hang_up](tcp::socket& socket) {
    std::string request(3, '\0');
    error_code failed;
    asio::read(socket, asio::buffer(request), failed);
    if (hang_up) return request;
    if (answer) asio::write(socket, asio::buffer(&*answer, 1), failed);
    // Keeps the connection open until the other side leaves. Without it, silence would look the
    // same as hanging up.
    read_to_end(socket);
    return request;
  };
}

TEST(NetworkPaperStatus, DecodesTheRollSensorByte) {
  struct Case {
    std::string_view name;
    std::optional<std::uint8_t> answer;
    bool hang_up;
    PaperState expected;
  };
  // A valid answer has bits 1 and 4 set and bits 0 and 7 clear, that is (byte & 0x93) == 0x12.
  // Then bit 5 or 6 means out and bit 2 or 3 near the end: 0x72 has 5 and 6, 0x1E has 2 and 3, and
  // 0x16 and 0x52 show that one bit is enough.
  const Case cases[] = {
      {"0x12", 0x12, false, PaperState::ok},
      {"0x1E", 0x1E, false, PaperState::near_end},
      {"0x16 (bit 2 only)", 0x16, false, PaperState::near_end},
      {"0x72", 0x72, false, PaperState::out},
      {"0x52 (bit 6 only)", 0x52, false, PaperState::out},
      {"0x00", 0x00, false, PaperState::unknown},
      {"0x13 (bit 0 set)", 0x13, false, PaperState::unknown},
      {"0x92 (bit 7 set)", 0x92, false, PaperState::unknown},
      {"silence", std::nullopt, false, PaperState::unknown},
      {"hung up", std::nullopt, true, PaperState::unknown},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    LoopbackPrinter printer("127.0.0.1", status_peer(test.answer, test.hang_up));
    const PrintResult<PaperState> state = network_paper_status(target("127.0.0.1", printer.port()));
    ASSERT_TRUE(state) << state.error().error.message;
    EXPECT_EQ(paper_state_name(*state), paper_state_name(test.expected));
    EXPECT_EQ(printer.received(), std::string("\x10\x04\x04", 3));
  }
}

}  // namespace
}  // namespace pos
