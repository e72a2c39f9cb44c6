/*
 * Times how long it takes to build the view of a large outlet profile. The profile text is parsed,
 * its lists are replaced with long generated ones, and the finished document is read into a
 * Bootstrap once, before timing starts. Each timed iteration then builds a fresh view from that
 * same constant profile.
 */
#include <iterator>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench/outlet_profile.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/payment_terminal/profile_view.hpp"

namespace {

// The large outlet's profile with 40 taxes, 20 tax templates, 10 terminals
// and 50 denominations: every snapshot and admin read builds its view.
pos::Bootstrap crowded_profile() {
  pos::JsonValue document = pos::parse_json(bench::outlet_profile_text()).value();
  std::string taxes = "[";
  for (int i = 1; i <= 40; ++i) {
    // The idx values run against the order of the list: the first tax gets 40 and the last gets 1.
    // The rate is i % 9 with .25 added, so tax 10 is charged at 1.25.
    fmt::format_to(std::back_inserter(taxes),
                   R"({}{{"idx":{},"charge_type":"On Net Total","account_head":"Tax {} - TF",)"
                   R"("description":"Tax {} {}% - TF","rate":"{}.25"}})",
                   i == 1 ? "" : ",", 41 - i, i, i, i % 9, i % 9);
  }
  document.set("taxes", pos::parse_json(taxes + "]").value());
  std::string templates = "[";
  for (int i = 1; i <= 20; ++i) {
    // Only the first template is the default. Each has two taxes, one with its rate as a string
    // and included in the print rate, the other with a plain number.
    fmt::format_to(std::back_inserter(templates),
                   R"({}{{"name":"Template {} - TF","title":"Template {}","is_default":{},"taxes":[)"
                   R"({{"charge_type":"On Net Total","account_head":"Sales Tax - TF","description":"Sales Tax {}%",)"
                   R"("rate":"{}.00","included_in_print_rate":1}},{{"charge_type":"On Net Total",)"
                   R"("account_head":"Service - TF","description":"Service 10%","rate":10}}]}})",
                   i == 1 ? "" : ",", i, i, i == 1 ? 1 : 0, i % 7, i % 7);
  }
  // The nested profile is taken out of the document, extended and put back, because the templates
  // belong inside it and not at the top level like the other lists.
  pos::JsonValue profile = *document.remove("profile");
  profile.set("tax_templates", pos::parse_json(templates + "]").value());
  document.set("profile", std::move(profile));
  std::string terminals = "[";
  for (int i = 1; i <= 10; ++i) {
    fmt::format_to(std::back_inserter(terminals),
                   R"({}{{"name":"Terminal {}","provider":"{}","mode_of_payment":"Mode {}","label":" Card {} ",)"
                   R"("needs_internet":true,"config":{{"merchant_id":"29610","security_token_stored":true}}}})",
                   i == 1 ? "" : ",", i, i % 2 == 0 ? "Pine Labs Cloud" : "Geidea", i + 2, i);
  }
  document.set("payment_terminals", pos::parse_json(terminals + "]").value());
  std::string denominations = "[";
  for (int i = 1; i <= 50; ++i) {
    // Value 7 becomes 7.75 (7 % 25 and 7 % 4 * 25), and 25 becomes 0.25. No value is zero or
    // occurs twice. Every third entry is a coin.
    fmt::format_to(std::back_inserter(denominations), R"({}{{"value":"{}.{}","label":" {} ","kind":"{}"}})",
                   i == 1 ? "" : ",", i % 25, i % 4 * 25, i, i % 3 == 0 ? "coin" : "note");
  }
  document.set("cash_denominations", pos::parse_json(denominations + "]").value());
  return pos::read_bootstrap(std::move(document)).value();
}

void BootstrapView(benchmark::State& state) {
  const pos::Bootstrap profile = crowded_profile();
  for (auto _ : state) {
    pos::ProfileView view = pos::bootstrap_view(profile);
    benchmark::DoNotOptimize(view);
  }
}
BENCHMARK(BootstrapView)->Unit(benchmark::kMicrosecond);

}  // namespace
