/*
 * Checks that a network transfer can be ended from another thread, by a stop token installed for
 * the calling thread or by TransferCuts. The server records the request but never answers, so a
 * call can end early only if it is interrupted. Each test starts the call on its own thread, waits
 * until the request has arrived, then stops it and expects the error "sync stopped". The last test
 * checks the nesting of installed tokens without a server.
 */
#include "pos-core/src/erp/transfer_stop.hpp"

#include <chrono>
#include <future>
#include <stop_token>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "pos-core/src/erp/client.hpp"
#include "pos-core/tests/support/https_server.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedReply;

constexpr std::string_view kPing = "/api/method/tovira_pos_api.api.device.ping";

class TransferStopTest : public ::testing::Test {
 protected:
  TransferStopTest() { server.on(std::string(kPing), ScriptedReply::stall()); }

  // A link whose own time limit lies far beyond the test's.
  ErpClient client() const {
    // The 120 s limit is twice the 60 s the tests wait for a call, so a call that is ready in time
    // was ended by the stop and not by its own timeout.
    const ErpConnector connector(MethodPrefixes{.default_prefix = "tovira_pos_api.api.", .further = {}},
                                 TlsConfig{.ca_file = certificate.cert_file}, ErpHttpOptions{.total_timeout = 120s});
    return connector.connect(server.base_url(), "k3y", "s3cret").value();
  }

  // Calls on a thread of its own with `stop` installed there.
  std::future<ErpResult<JsonValue>> call_with(std::stop_token stop) const {
    // The token is installed inside the task because it belongs to the thread that makes the
    // transfer; installed in the test's thread it would have no effect here.
    return std::async(std::launch::async, [this, stop] {
      // Needs a name: an unnamed temporary would be destroyed at the end of this statement, before
      // the call starts.
      const ScopedTransferStop installed(stop);
      return client().call("device.ping", JsonValue::object());
    });
  }

  testing::TempDir dir;
  testing::TestCertificate certificate = testing::TestCertificate::make(dir.path());
  testing::TestHttpsServer server{certificate};
};

TEST_F(TransferStopTest, AStopEndsAStalledTransfer) {
  std::stop_source source;
  auto call = call_with(source.get_token());
  // The request has reached the server, whose answer never comes.
  for (const auto until = std::chrono::steady_clock::now() + 20s;
       server.requests().empty() && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(5ms);
  }
  // Separates a request that never arrived within 20 s from a stop that did not work.
  ASSERT_EQ(server.requests().size(), 1u);
  source.request_stop();
  ASSERT_EQ(call.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(call.get(), std::unexpected(ErpError::offline("sync stopped")));
}

TEST_F(TransferStopTest, NoRequestGoesOutOnceAStopWasAsked) {
  std::stop_source source;
  source.request_stop();
  auto call = call_with(source.get_token());
  EXPECT_EQ(call.get(), std::unexpected(ErpError::offline("sync stopped")));
  // The stop is noticed before anything is sent, not just while waiting for the answer.
  EXPECT_TRUE(server.requests().empty());
}

// Another thread ends the stalled transfer through its own cuts only; the
// stop it follows ends it too, and once its task is over nothing is left to
// cut.
TEST_F(TransferStopTest, ACutEndsTheTransfersOfItsOwnCutsOnly) {
  TransferCuts owner;
  TransferCuts other;
  std::stop_source follow;
  // Both rounds share one server and one owner, so the second also shows that a cut in the first
  // does not linger.
  for (const bool by_cut : {true, false}) {
    SCOPED_TRACE(by_cut ? "cut" : "followed stop");
    // Requests add up over the rounds; the wait below looks for one more than this.
    const std::size_t sent = server.requests().size();
    std::promise<void> started;
    auto call = std::async(std::launch::async, [&] {
      // In the cut round the token is a default one that can never be stopped, which leaves
      // owner.cut() as the only way to end the call.
      const TransferCuts::Running transfers(owner, by_cut ? std::stop_token() : follow.get_token());
      started.set_value();
      return client().call("device.ping", JsonValue::object());
    });
    started.get_future().wait();
    for (const auto until = std::chrono::steady_clock::now() + 20s;
         server.requests().size() == sent && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(server.requests().size(), sent + 1);
    // Nothing runs under `other`, so its cut reports false and the stalled call goes on.
    EXPECT_FALSE(other.cut());
    if (by_cut) {
      EXPECT_TRUE(owner.cut());
    } else {
      follow.request_stop();
    }
    ASSERT_EQ(call.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(call.get(), std::unexpected(ErpError::offline("sync stopped")));
    // The task has returned and its Running object is gone, so there is nothing left to cut.
    EXPECT_FALSE(owner.cut());
  }
}

TEST(ScopedTransferStop, InstallsForItsThreadAndRestoresThePreviousToken) {
  std::stop_source outer;
  std::stop_source inner;
  // A default token, which cannot be stopped, is what a thread sees when nothing is installed.
  EXPECT_FALSE(transfer_stop_token().stop_possible());
  {
    const ScopedTransferStop first(outer.get_token());
    {
      const ScopedTransferStop second(inner.get_token());
      inner.request_stop();
      EXPECT_TRUE(transfer_stop_requested());
      // Other threads keep their own.
      EXPECT_FALSE(std::async(std::launch::async, [] { return transfer_stop_token().stop_possible(); }).get());
    }
    // The inner stop stays requested, but its token is no longer installed; the outer one, never
    // stopped, is back.
    EXPECT_FALSE(transfer_stop_requested());
    EXPECT_TRUE(transfer_stop_token().stop_possible());
  }
  EXPECT_FALSE(transfer_stop_token().stop_possible());
}

}  // namespace
}  // namespace pos
