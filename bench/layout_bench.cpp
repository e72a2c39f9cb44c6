// A guest receipt of 30 blocks turned into the ESC/POS bytes of an 80 mm
// printer (576 dots, 48 characters) that has no Arabic code page: the Arabic
// item names, the Arabic customer name and the second-language heading are
// drawn with the Noto fonts, everything else prints as code-page text, and
// the QR code is drawn as an image. A bare one-row INSERT on a WAL database
// file in the same run gives the scale.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include "bench/latency.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/escpos/layout.hpp"
#include "pos-core/tests/support/noto_print_fonts.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace {

using Steady = std::chrono::steady_clock;

// The two widths belong together: 576 dots over 48 characters is 12 dots a character, so change
// one only with the other.
pos::PrinterProfile receipt_printer() {
  return {.paper_mm = 80,
          .dots = 576,
          .chars = 48,
          .codepages = pos::default_codepage_slots(),
          .raster_band_rows = 24,
          .native_qr = false,
          .cut_feed_lines = 4};
}

// Eight blocks come before the dishes, sixteen are dishes and six follow, which makes the 30 that
// the benchmark insists on.
pos::PrintLayout guest_receipt() {
  // The Arabic name comes first in each pair and becomes the item's main name, the English its
  // second. The array's length sets the number of item blocks, so another dish also changes the
  // block count.
  const char* const dishes[][2] = {
      {"شوربة عدس", "Lentil soup"},
      {"حمص باللحم", "Hummus with meat"},
      {"فتوش", "Fattoush"},
      {"كبة مقلية", "Fried kibbeh"},
      {"شيش طاووق", "Shish tawook"},
      {"مشاوي مشكلة", "Mixed grill"},
      {"منسف", "Mansaf"},
      {"مقلوبة دجاج", "Chicken maqluba"},
      {"كنافة نابلسية", "Knafeh"},
      {"شاي بالنعناع", "Mint tea"},
      {"قهوة عربية", "Arabic coffee"},
      {"عصير ليمون ونعناع", "Lemon mint"},
      {"أرز بالشعيرية", "Vermicelli rice"},
      {"سلطة خضراء", "Green salad"},
      {"بابا غنوج", "Baba ghanoush"},
      {"مياه معدنية", "Mineral water"},
  };
  pos::PrintLayout layout;
  layout.bilingual = true;
  auto& blocks = layout.blocks;
  blocks.push_back(
      pos::LayoutHeading{.text = "Garden Grill", .second_text = "مطعم الحديقة", .large = true, .bold = true});
  blocks.push_back(pos::LayoutCentered{.text = "12 Harbour Road", .second_text = {}});
  blocks.push_back(pos::LayoutCentered{.text = "VAT 300012345600003", .second_text = {}});
  blocks.push_back(pos::LayoutRule{});
  blocks.push_back(pos::LayoutRow{.left = "Invoice", .second_left = {}, .right = "INV-2026-004211", .bold = false});
  blocks.push_back(pos::LayoutRow{.left = "Date", .second_left = {}, .right = "2026-12-27 19:42", .bold = false});
  blocks.push_back(pos::LayoutRow{.left = "Customer", .second_left = {}, .right = "محمد عبد الله", .bold = false});
  blocks.push_back(pos::LayoutRule{});
  // The figures follow from the index, so every run prints the same receipt: n = 0 gives "1 x
  // 2.250" and "3.750", n = 15 gives "1 x 3.250" and "18.750". The amount is not quantity times
  // price.
  for (std::size_t n = 0; n < std::size(dishes); ++n) {
    blocks.push_back(pos::LayoutItem{.name = dishes[n][0],
                                     .detail = fmt::format("{} x {}.250", 1 + n % 3, 2 + n % 7),
                                     .amount = fmt::format("{}.750", 3 + n),
                                     .notes = {},
                                     .second_name = dishes[n][1],
                                     .sub_item = false});
  }
  blocks.push_back(pos::LayoutRule{});
  // The totals are fixed text, not a sum over the items. They agree among themselves: 15% of
  // 74.783 rounds to 11.217, and the two add up to 86.000.
  blocks.push_back(pos::LayoutRow{.left = "Subtotal", .second_left = {}, .right = "74.783", .bold = false});
  blocks.push_back(pos::LayoutRow{.left = "VAT 15%", .second_left = {}, .right = "11.217", .bold = false});
  blocks.push_back(pos::LayoutRow{.left = "Total", .second_left = "الإجمالي", .right = "86.000", .bold = true});
  blocks.push_back(pos::LayoutCentered{.text = "شكرا لزيارتكم", .second_text = {}});
  blocks.push_back(pos::LayoutQr{.data = "https://garden-grill.example/r/INV-2026-004211?t=86.000"});
  return layout;
}

// Each iteration renders once and writes once. The library's own time per iteration covers both,
// so only the latency counters tell them apart.
void RenderArabicReceiptBesideBareWrite(benchmark::State& state) {
  const auto fonts = pos::testing::noto_print_fonts();
  if (!fonts) {
    state.SkipWithError("the Noto fonts are not installed");
    return;
  }
  const pos::testing::TempDir dir;
  pos::Connection db = pos::Connection::open(dir / "bare.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  // Done before the loop, so neither the switch to WAL nor the table's creation falls in a sample.
  // With synchronous NORMAL a WAL commit usually does not wait for a disk sync.
  db.execute_batch(
      "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
      "CREATE TABLE bench_bare (id INTEGER PRIMARY KEY, body TEXT NOT NULL)");
  const std::string body(200, 'x');
  const pos::PrinterProfile printer = receipt_printer();
  const pos::PrintLayout layouts[] = {guest_receipt()};
  if (layouts[0].blocks.size() != 30) {
    state.SkipWithError("the receipt is not 30 blocks");
    return;
  }

  std::vector<Steady::duration> renders;
  std::vector<Steady::duration> bares;
  std::int64_t round = 0;
  std::size_t job_bytes = 0;
  for (auto _ : state) {
    auto start = Steady::now();
    auto job = pos::render_escpos_document(printer, layouts, fonts.get());
    // The sample ends before the result is checked. A failed render leaves the function before any
    // latency is reported.
    renders.push_back(Steady::now() - start);
    if (!job) {
      state.SkipWithError(job.error().message.c_str());
      return;
    }
    job_bytes = job->size();
    benchmark::DoNotOptimize(job);

    start = Steady::now();
    // The ids run from 0 to 99 and start again, so the 101st write replaces row 0 and the table
    // stays at 100 rows at most. No transaction is opened here, so the statement commits by itself
    // and the sample includes the commit.
    db.execute("INSERT OR REPLACE INTO bench_bare (id, body) VALUES (?1, ?2)", round++ % 100, body);
    bares.push_back(Steady::now() - start);
  }
  state.counters["job_bytes"] = static_cast<double>(job_bytes);
  pos::bench::report_latency(state, "render_receipt", std::move(renders));
  pos::bench::report_latency(state, "bare_write", std::move(bares));
}
BENCHMARK(RenderArabicReceiptBesideBareWrite)->Unit(benchmark::kMillisecond);

}  // namespace
