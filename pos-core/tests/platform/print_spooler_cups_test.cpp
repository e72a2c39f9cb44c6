/*
 * Runs the CUPS print spooler against a real private CUPS server that the whole suite shares.
 * Three queues are set up: one prints into a sink whose bytes the test can read back, the other
 * two point at a port where nothing is expected to listen. Calls return either a value or an error
 * kind, and the tests compare that kind for refused, unknown and unreachable cases. Because the
 * server is shared, a change to a queue lasts into later tests; the last test moves the client to
 * another socket and has to move it back.
 */
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <cups/cups.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/platform/print_spooler.hpp"
#include "pos-core/tests/support/private_cupsd.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos::testing {
namespace {

using ::testing::ElementsAre;
using Kind = SpoolerError::Kind;
using State = SpoolerPrinterState::State;

// The kind of a failed call, none when it succeeded.
template <class T>
std::optional<Kind> failure(const SpoolerResult<T>& result) {
  // Dropping the value lets calls with different result types be compared with a Kind in the same
  // way.
  if (result) return std::nullopt;
  return result.error().kind;
}

// One server for the suite: each start costs a second or so.
class CupsPrintSpoolerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string unused = "socket://127.0.0.1:9";
    // The callback receives the sink's address, which is known only once the server is being
    // started, and returns the queues to create.
    print_server_.start([&](const std::string& sink) {
      return std::vector<PrintQueue>{{"Receipt", sink}, {"Küche%20", unused}, {"Paused", unused}};
    });
  }
  static void TearDownTestSuite() { print_server_.stop(); }
  void SetUp() override { print_server_.require(); }

  // The job's state once the server is done with it, or the last state read
  // when it is not done within a few seconds.
  SpoolerResult<SpoolerJobState> settled_state(const std::string& queue, int job) const {
    SpoolerResult<SpoolerJobState> state = spooler_.job_state(queue, job);
    // 200 tries of 50 ms wait about 10 seconds at most. The comparison relies on the enum's order:
    // states before canceled are unfinished, canceled and those after it are final. A failed query
    // also ends the loop and is returned as it is.
    for (int tries = 0; tries < 200 && state && *state < SpoolerJobState::canceled; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      state = spooler_.job_state(queue, job);
    }
    return state;
  }

  const CupsPrintSpooler spooler_;
  static inline SuitePrintServer print_server_;
};

TEST_F(CupsPrintSpoolerTest, ListsTheQueues) {
  const auto queues = spooler_.destinations();
  ASSERT_TRUE(queues) << queues.error().message;
  // The queues were created as Receipt, Küche%20, Paused, so this also expects them sorted by
  // name.
  EXPECT_THAT(*queues, ElementsAre("Küche%20", "Paused", "Receipt"));
}

TEST_F(CupsPrintSpoolerTest, ARawJobReachesThePrinterWholeAndCompletes) {
  std::vector<std::uint8_t> bytes(200'000);
  // 7 is odd, so i * 7 modulo 256 runs through all 256 byte values, including zero, newline and
  // escape. A filter or text conversion on the way would change the data.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  const auto job = spooler_.send_raw_job("Receipt", "Kitchen ticket", bytes);
  ASSERT_TRUE(job) << job.error().message;
  EXPECT_EQ(print_server_.sink->receive(), std::string(bytes.begin(), bytes.end()));
  const auto state = settled_state("Receipt", *job);
  ASSERT_TRUE(state) << state.error().message;
  EXPECT_EQ(*state, SpoolerJobState::completed);
}

TEST_F(CupsPrintSpoolerTest, QueueNamesReachTheServerEscaped) {
  // The queue's name holds a literal "%20" and a non-ASCII letter. Sent unescaped, "%20" would be
  // decoded as a space and name a different queue.
  const auto state = spooler_.printer_state("Küche%20");
  ASSERT_TRUE(state) << state.error().message;
  EXPECT_EQ(*state, (SpoolerPrinterState{true, State::idle, {}}));
  // A name that would point the request at another resource is not sent.
  const std::vector<std::uint8_t> bytes = {0x1B, 0x40};
  for (const std::string name : {"Receipt/../Paused", "Receipt?x", "Receipt#x"}) {
    EXPECT_EQ(failure(spooler_.printer_state(name)), Kind::refused) << name;
    EXPECT_EQ(failure(spooler_.send_raw_job(name, "Ticket", bytes)), Kind::refused) << name;
  }
}

TEST_F(CupsPrintSpoolerTest, APausedQueueHoldsItsJobsAndARejectingOneTakesNone) {
  // The queue stays paused, and later rejecting, for the rest of the suite. The other tests print
  // nothing to it.
  PrivateCupsd::administer("Paused", IPP_OP_PAUSE_PRINTER);
  // The first field says whether the queue accepts jobs. Pausing stops the printing but not the
  // accepting, so it is still true here.
  EXPECT_EQ(spooler_.printer_state("Paused"), (SpoolerPrinterState{true, State::stopped, {"paused"}}));

  const std::vector<std::uint8_t> bytes = {0x1B, 0x40};
  const auto job = spooler_.send_raw_job("Paused", "Held ticket", bytes);
  ASSERT_TRUE(job) << job.error().message;
  // A paused queue starts no job, so the state can be read at once without settled_state().
  EXPECT_EQ(spooler_.job_state("Paused", *job), SpoolerJobState::pending);
  ASSERT_TRUE(spooler_.cancel_job("Paused", *job));
  EXPECT_EQ(spooler_.job_state("Paused", *job), SpoolerJobState::canceled);

  // Rejecting is separate from pausing: only the first field changes, and the state and its reason
  // stay.
  PrivateCupsd::administer("Paused", CUPS_REJECT_JOBS);
  EXPECT_EQ(spooler_.printer_state("Paused"), (SpoolerPrinterState{false, State::stopped, {"paused"}}));
  EXPECT_EQ(failure(spooler_.send_raw_job("Paused", "Refused ticket", bytes)), Kind::refused);
}

TEST_F(CupsPrintSpoolerTest, WhatTheServerDoesNotKnowIsNotFound) {
  const std::vector<std::uint8_t> bytes = {0x1B, 0x40};
  EXPECT_EQ(failure(spooler_.printer_state("Nowhere")), Kind::not_found);
  EXPECT_EQ(failure(spooler_.send_raw_job("Nowhere", "Lost ticket", bytes)), Kind::not_found);
  // The queue exists and only the job number is unknown, so this covers a different lookup from
  // the "Nowhere" cases above.
  EXPECT_EQ(failure(spooler_.job_state("Receipt", 999'999)), Kind::not_found);
  EXPECT_EQ(failure(spooler_.cancel_job("Receipt", 999'999)), Kind::not_found);
}

TEST_F(CupsPrintSpoolerTest, AServerNobodyRunsDoesNotAnswer) {
  const TempDir folder;
  // The path lies in a new, empty folder, so no server can be listening on it.
  const std::string absent = (folder / "cups.sock").string();
  // The library reads the variable once per thread; both are set, and set back.
  struct Server {
    explicit Server(const std::string& socket) {
      ::setenv("CUPS_SERVER", socket.c_str(), 1);
      cupsSetServer(socket.c_str());
    }
    // Runs on every way out of the test, so later tests on this thread reach the shared server
    // again.
    ~Server() {
      ::setenv("CUPS_SERVER", print_server_.server->socket_path().c_str(), 1);
      cupsSetServer(print_server_.server->socket_path().c_str());
    }
  } const moved(absent);

  const std::vector<std::uint8_t> bytes = {0x1B, 0x40};
  EXPECT_EQ(failure(spooler_.destinations()), Kind::no_answer);
  EXPECT_EQ(failure(spooler_.printer_state("Receipt")), Kind::no_answer);
  EXPECT_EQ(failure(spooler_.send_raw_job("Receipt", "Lost ticket", bytes)), Kind::no_answer);
  EXPECT_EQ(failure(spooler_.job_state("Receipt", 1)), Kind::no_answer);
  EXPECT_EQ(failure(spooler_.cancel_job("Receipt", 1)), Kind::no_answer);
}

}  // namespace
}  // namespace pos::testing
