/*
 * Checks whether a hub's own answers slow down while calls it forwards are stuck. A back office
 * that stalls is linked to the hub, the local calls are measured once, the hanging calls are
 * started and seen to arrive, and the same measurement is repeated. A failure at any step is kept
 * as text and reported after the threads have been joined.
 */
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "bench/timed_floor.hpp"
#include "pos-core/src/erp/client.hpp"
#include "pos-core/src/erp/tls.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/tests/hub/hub_service_fixture.hpp"
#include "pos-core/tests/support/https_server.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kHanging = 40;
constexpr int kSamples = 400;

// A branch master's local answers, "hub.info" and the till's "hub.list_invoices",
// each over one pinned connection: first with nothing waiting on the back
// office, then while 40 forwarded calls hang on a back office that accepts and
// never answers; beside the order-write floor timed in the same run.
void HubLocalRoutesBesideFortyHangingForwardedCalls(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  pos::testing::HubServiceFixture fixture;
  const auto certificate = pos::testing::TestCertificate::make(fixture.hub.dir.path(), "back-office");
  pos::testing::TestHttpsServer back_office(certificate);
  back_office.on("/api/method/tovira_pos_api.api.credit.get_status", pos::testing::ScriptedReply::stall());
  const pos::ErpConnector connector({}, pos::TlsConfig{.ca_file = certificate.cert_file});
  fixture.hub.app->set_erp_link(connector.connect(back_office.base_url(), "hub-key", "hub-secret").value());

  const auto verifier = pos::PinnedVerifier::pinned(fixture.hub.certificate.fingerprint);
  // Makes a new client on each use, so the hanging calls don't share the measured till's
  // connection.
  const auto till_client = [&] {
    return pos::ErpHttpClient::with_token(fixture.hub.base_url(), std::pair{std::string("t-till"), "secret-t-till"},
                                          pos::hub_tls_client_config(verifier))
        .value();
  };
  // Calls without a token, unlike the till's client.
  const auto prober =
      pos::ErpHttpClient::with_token(fixture.hub.base_url(), std::nullopt, pos::hub_tls_client_config(verifier))
          .value();
  const auto till = till_client();
  const pos::JsonValue every_invoice = pos::parse_json(R"({"filter":{"kind":"all","limit":50}})").value();
  restaurant::bench::TimedFloor floor;

  // Index 0 holds the samples taken while idle, index 1 those taken while the calls hang.
  std::vector<Clock::duration> info[2];
  std::vector<Clock::duration> invoices[2];
  std::string failed;
  const auto measure = [&](int phase) {
    // Stops at the first failure, and does nothing at all if one was recorded earlier, so phase 1
    // is skipped when the calls didn't all hang.
    for (int i = 0; i < kSamples && failed.empty(); ++i) {
      auto start = Clock::now();
      const auto information = prober.call("hub.info", pos::JsonValue::object());
      info[phase].push_back(Clock::now() - start);
      start = Clock::now();
      const auto listed = till.call("hub.list_invoices", every_invoice);
      invoices[phase].push_back(Clock::now() - start);
      floor.write();
      // If the info call succeeded, the error must be the listing's.
      if (!information || !listed) failed = pos::erp_error_text(information ? listed.error() : information.error());
    }
  };

  for (auto _ : state) {
    measure(0);
    std::vector<std::thread> hanging;
    for (int i = 0; i < kHanging; ++i) {
      // The client is moved into the thread's own closure and lives as long as the call. The
      // result is dropped, because these calls are meant to be cut off.
      hanging.emplace_back(
          [client = till_client()] { (void)client.call("credit.get_status", pos::JsonValue::object()); });
    }
    // Waits until the back office has seen all 40 requests, for at most 500 * 20 ms = 10 seconds;
    // measuring sooner would time a hub not yet under the full load.
    for (int attempt = 0; attempt < 500 && back_office.requests().size() < kHanging; ++attempt) {
      std::this_thread::sleep_for(20ms);
    }
    if (back_office.requests().size() < kHanging) failed = "the forwarded calls did not all hang";
    measure(1);
    // Stopping the hub cuts the hanging calls.
    fixture.hub.listener.reset();
    // Joining has to follow the listener's reset, or it would wait on calls that get no answer.
    for (std::thread& call : hanging) call.join();
  }
  if (!failed.empty()) {
    state.SkipWithError(failed.c_str());
    return;
  }
  floor.report(state, "info_idle", info[0]);
  floor.report(state, "info_hanging", info[1]);
  floor.report(state, "invoices_idle", invoices[0]);
  floor.report(state, "invoices_hanging", invoices[1]);
}
// The listener is gone after the first pass, so the benchmark can't run a second iteration on this
// fixture.
BENCHMARK(HubLocalRoutesBesideFortyHangingForwardedCalls)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
