/*
 * Measures one ERP client call against a scripted HTTPS server in the same process. The
 * certificate is made first, since the server presents it and the connector trusts it as its CA
 * file; each call's duration is then kept for the latency report.
 */
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "bench/latency.hpp"
#include "pos-core/src/erp/client.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/tests/support/https_server.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// One method call over a kept-alive loopback HTTPS connection: the client's
// own cost plus the test server's, without the network.
void ErpClientCallLoopback(benchmark::State& state) {
  spdlog::set_level(spdlog::level::info);  // the debug "erp call" lines stay out
  pos::testing::TempDir dir;
  const auto certificate = pos::testing::TestCertificate::make(dir.path());
  pos::testing::TestHttpsServer server(certificate);
  server.on(
      "/api/method/tovira_pos_api.api.device.heartbeat",
      pos::testing::ScriptedReply::json(200, R"({"message":{"ok":true,"server_time":"2026-03-07T10:00:00.000Z"}})"));
  // The test certificate is its own authority here, so the handshake is verified without the
  // system's store.
  const pos::ErpConnector connector({}, pos::TlsConfig{.ca_file = certificate.cert_file});
  const auto client = connector.connect(server.base_url(), "bench-key", "bench-secret").value();
  const auto params =
      pos::parse_json(R"({"device_id":"0b4f6a62-8d0e-4d8e-9d59-3c1f2f1a7b10","app_version":"0.11.2"})").value();

  std::vector<Clock::duration> samples;
  for (auto _ : state) {
    const auto start = Clock::now();
    // The method name is the tail of the scripted path, after "tovira_pos_api.api.".
    auto answer = client.call("device.heartbeat", params);
    // Taken before the answer is checked, so the check adds nothing to the sample.
    samples.push_back(Clock::now() - start);
    if (!answer) state.SkipWithError("call failed");
    benchmark::DoNotOptimize(answer);
  }
  pos::bench::report_latency(state, "call", std::move(samples));
}
BENCHMARK(ErpClientCallLoopback)->Unit(benchmark::kMicrosecond);

}  // namespace
