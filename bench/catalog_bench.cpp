/*
 * Times the item catalogue on a database file: writing 20,000 items in pages, then finding items
 * by barcode and by the start of their names. All three benchmarks use the same generated items,
 * and the lookups rebuild their search texts from the item number with the functions that named
 * the items. A lookup that finds nothing therefore counts as a failure and ends the run.
 */
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <spdlog/spdlog.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/repo/catalog.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kItems = 20'000;
// Must divide kItems without a remainder. The 40 pages are counted by whole division, so with
// 20,100 items the last 100 would be put in a page that does not exist.
constexpr int kPageSize = 500;
constexpr int kLookups = 10'000;

constexpr std::array<std::string_view, 40> kAdjectives = {
    "Classic", "Iced",    "Spiced",  "Smoked",  "Roasted", "Golden",  "Double", "Royal",  "Fresh",    "Creamy",
    "Crispy",  "Grilled", "Sweet",   "Salted",  "Honey",   "Lemon",   "Garlic", "Herbed", "Mini",     "Grand",
    "Wild",    "Tender",  "Zesty",   "Rustic",  "Toasted", "Minted",  "Silky",  "Tangy",  "Velvet",   "Frosted",
    "Baked",   "Hearty",  "Pickled", "Stuffed", "Whipped", "Charred", "Glazed", "Nutty",  "Peppered", "Saffron"};
constexpr std::array<std::string_view, 50> kNouns = {
    "Latte",   "Mocha",    "Burger",  "Salad",  "Wrap",   "Falafel", "Shawarma", "Hummus",   "Tea",      "Juice",
    "Cake",    "Muffin",   "Pizza",   "Pasta",  "Soup",   "Kebab",   "Fries",    "Toast",    "Omelette", "Pancake",
    "Waffle",  "Brownie",  "Cookie",  "Tart",   "Scone",  "Bagel",   "Panini",   "Taco",     "Noodles",  "Rice",
    "Chicken", "Lamb",     "Beef",    "Salmon", "Shrimp", "Cheese",  "Yogurt",   "Smoothie", "Lemonade", "Soda",
    "Water",   "Espresso", "Cortado", "Frappe", "Sundae", "Gelato",  "Kunafa",   "Baklava",  "Manakish", "Croissant"};

// The adjective changes with every item and the noun every 40, so item 41 is "Iced Mocha 41". The
// 2,000 word pairs repeat after that, and only the number keeps the names apart.
std::string item_name(int i) {
  return fmt::format("{} {} {}", kAdjectives[i % kAdjectives.size()], kNouns[(i / kAdjectives.size()) % kNouns.size()],
                     i);
}
// Thirteen digits for a one-digit n: item 7919 with n = 1 gives 6290000079191.
std::string barcode(int i, int n) { return fmt::format("629{:09}{}", i, n); }

// The pages as the pull hands them over: parsed records, 500 a page.
std::vector<std::vector<pos::JsonValue>> item_pages() {
  std::vector<std::vector<pos::JsonValue>> pages(kItems / kPageSize);
  for (int i = 0; i < kItems; ++i) {
    // The box factor is a text and the piece factor a number, and the brand has blanks around it,
    // so the timed write meets all these forms.
    const std::string text = fmt::format(
        R"({{"item_code":"ITM-{:05}","item_name":"{}","item_group":"Menu","stock_uom":"Nos","is_stock_item":1,)"
        R"("brand":" House ","modified":"2026-12-01 10:00:00.000000",)"
        R"("barcodes":[{{"barcode":"{}"}},{{"barcode":"{}","uom":"Box"}}],)"
        R"("uoms":[{{"uom":"Box","conversion_factor":"12.000"}},{{"uom":"Nos","conversion_factor":1}}]}})",
        i, item_name(i), barcode(i, 0), barcode(i, 1));
    pages[i / kPageSize].push_back(pos::parse_json(text).value());
  }
  return pages;
}

// A fresh, empty catalogue in `dir`, opened without the migrations' log lines.
pos::Connection open_catalog(const fs::path& dir) {
  spdlog::set_level(spdlog::level::off);
  // SQLite's -wal and -shm files belong to the database they were made for, so they go with it. A
  // file that is not there is no error for fs::remove, which matters on first use.
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(dir / fmt::format("till.db{}", suffix));
  return pos::testing::open_core_database(dir / "till.db", std::chrono::system_clock::now());
}

// Commits page by page. On a failure it returns before that page's commit, while the pages before
// it stay in the database.
bool apply_pages(pos::Connection& db, const std::vector<std::vector<pos::JsonValue>>& pages) {
  const auto now = std::chrono::system_clock::now();
  for (const auto& page : pages) {
    pos::Transaction transaction(db, pos::TransactionKind::immediate);
    if (!pos::apply_item_page(db, page, {}, now)) return false;
    transaction.commit();
  }
  return true;
}

void BM_CatalogApplyItemPages(benchmark::State& state) {
  const pos::testing::TempDir dir;
  const auto pages = item_pages();
  for (auto _ : state) {
    state.PauseTiming();
    // Opening and migrating happen with the clock stopped, so the rounds time the page writes on
    // an empty catalogue.
    auto db = open_catalog(dir.path());
    state.ResumeTiming();
    if (!apply_pages(db, pages)) {
      state.SkipWithError("the catalogue could not be written");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_CatalogApplyItemPages)->Unit(benchmark::kMillisecond)->Iterations(3);

// A filled catalogue for the lookups.
struct FilledCatalog {
  pos::testing::TempDir dir;
  pos::Connection db = open_catalog(dir.path());
  bool ok = apply_pages(db, item_pages());
};

void BM_CatalogBarcodeLookups(benchmark::State& state) {
  FilledCatalog catalog;
  if (!catalog.ok) {
    state.SkipWithError("the catalogue could not be written");
    return;
  }
  std::vector<std::string> scans;
  // 7919 shares no factor with 20,000, so the 10,000 scans hit different items scattered over the
  // catalogue: n = 3 gives item 3757. The last digit switches between an item's two barcodes.
  for (int n = 0; n < kLookups; ++n) scans.push_back(barcode((n * 7919) % kItems, n % 2));
  for (auto _ : state) {
    for (const auto& scan : scans) {
      auto found = pos::item_by_barcode(catalog.db, scan);
      if (!found || !*found) {
        state.SkipWithError("a barcode was not found");
        return;
      }
      benchmark::DoNotOptimize(found);
    }
  }
  state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_CatalogBarcodeLookups)->Unit(benchmark::kMillisecond);

void BM_CatalogNamePrefixLookups(benchmark::State& state) {
  FilledCatalog catalog;
  if (!catalog.ok) {
    state.SkipWithError("the catalogue could not be written");
    return;
  }
  // Three letters of each of the first two words, as a cashier types them.
  std::vector<std::string> searches;
  for (int n = 0; n < kLookups; ++n) {
    const std::string name = item_name((n * 7919) % kItems);
    const auto space = name.find(' ');
    // Item 7919, "Saffron Baklava 7919", is searched as "Saf Bak". Every word in the lists has at
    // least three letters and no blank, so the cut stays inside the word.
    searches.push_back(fmt::format("{} {}", name.substr(0, 3), name.substr(space + 1, 3)));
  }
  for (auto _ : state) {
    for (const auto& search : searches) {
      auto found = pos::items_by_name_prefix(catalog.db, search, 20);
      if (!found || found->empty()) {
        state.SkipWithError("a name prefix found nothing");
        return;
      }
      benchmark::DoNotOptimize(found);
    }
  }
  state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_CatalogNamePrefixLookups)->Unit(benchmark::kMillisecond);

}  // namespace
