/*
 * Measures JSON work on one order of fifty lines, writing its canonical form in one benchmark and
 * parsing its plain text in the other. Both build the same payload before their loop and report
 * bytes per second, so their rates can be set side by side.
 */
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "pos-core/src/json/canonical.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"

namespace {

using pos::JsonValue;

// An order as a till sends it: a header and fifty lines with decimal texts,
// modifiers and kitchen ticket ids, keys in the order the code builds them.
JsonValue order_payload() {
  JsonValue order = JsonValue::object();
  order.set("local_id", "0190a5c2-7d3e-7b1a-9f4e-2c8d6b5a4f31");
  order.set("outlet", "Main Street");
  order.set("table", "T-12");
  order.set("covers", 6);
  order.set("waiter", "amira.k");
  order.set("opened_at", "2025-03-07T09:05:03.040Z");
  order.set("updated_at", "2025-03-07T10:41:17.912Z");
  order.set("status", "open");
  order.set("price_list", "Standard Selling");
  order.set("currency", "JOD");
  JsonValue lines = JsonValue::array();
  for (int i = 1; i <= 50; ++i) {
    JsonValue line = JsonValue::object();
    line.set("line_no", i);
    line.set("item_code", fmt::format("ITEM-{:04}", i * 7));
    line.set("item_name", fmt::format("Grilled halloumi plate {}", i));
    line.set("qty", fmt::format("{}", 1 + i % 3));
    line.set("rate", fmt::format("{}.{:02}", 2 + i % 9, (i * 37) % 100));
    line.set("amount", fmt::format("{}.{:02}", (2 + i % 9) * (1 + i % 3), (i * 74) % 100));
    JsonValue modifiers = JsonValue::array();
    // Lines carry none to three modifiers, so every fourth line has an empty array.
    for (int m = 0; m < i % 4; ++m) modifiers.push_back(fmt::format("no onion {}", m));
    line.set("modifiers", std::move(modifiers));
    // Every fifth note holds quotes that must be escaped in the text; the others are null.
    line.set("notes", i % 5 == 0 ? JsonValue("allergy: nuts \"severe\"") : JsonValue(nullptr));
    line.set("kot_id", fmt::format("KOT-{}", 1000 + i / 10));
    line.set("course", i % 3 == 0 ? "main" : "starter");
    line.set("void", false);
    lines.push_back(std::move(line));
  }
  order.set("lines", std::move(lines));
  // The one fraction stored as a number; rates and amounts are texts.
  order.set("discount_percent", 7.5);
  return order;
}

void canonical_order(benchmark::State& state) {
  const JsonValue order = order_payload();
  std::string out;
  for (auto _ : state) {
    // Emptied each round, so that out.size() after the loop is the length of one order, which the
    // byte count multiplies by the iterations.
    out.clear();
    pos::canonical_json(order, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(canonical_order);

void parse_order(benchmark::State& state) {
  const std::string text = pos::write_json(order_payload());
  for (auto _ : state) {
    auto value = pos::parse_json(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(parse_order);

}  // namespace
