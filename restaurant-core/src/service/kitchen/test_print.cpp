/*
 * Builds a printer's test page in three steps: one database job gathers the data, test_page_bytes
 * turns it into printer bytes without touching the database, and the bytes are then handed to the
 * printer. Each page section carries a title, a language and sample names, chosen while loading
 * and drawn while building. Failures before the sending come back as errors; a failed sending is
 * logged and returned as an outcome with its problem.
 */
#include "restaurant-core/src/service/kitchen/test_print.hpp"

#include <algorithm>
#include <map>
#include <span>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/escpos/builder.hpp"
#include "pos-core/src/escpos/layout.hpp"
#include "pos-core/src/json/lenient.hpp"
#include "pos-core/src/receipt/print_company.hpp"
#include "restaurant-core/src/engine/state/outlet_env.hpp"
#include "restaurant-core/src/gateway/item_catalog.hpp"
#include "restaurant-core/src/gateway/outlet_env_load.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/printing/kitchen_slips.hpp"
#include "restaurant-core/src/printing/kot_ticket_context.hpp"
#include "restaurant-core/src/printing/print_labels.hpp"
#include "restaurant-core/src/printing/print_options.hpp"
#include "restaurant-core/src/printing/printer_store.hpp"
#include "restaurant-core/src/records/local_time.hpp"
#include "restaurant-core/src/records/text_helpers.hpp"
#include "restaurant-core/src/service/kitchen/order_kitchen_tickets.hpp"

namespace restaurant {

namespace {

constexpr std::string_view kBillsTitle = "Bills and receipts";
// Limits the names of a station's section; the bills section has at most two by its own making.
constexpr std::size_t kSampleNames = 3;

// The first names of the language's map: the station's own items first, then
// the rest, each part in byte order of the item code.
std::vector<std::string> sample_names(const std::map<std::string, std::string>& names,
                                      const std::vector<std::string>& station_items) {
  // Holds pointers into the map instead of copies, so the map must stay unchanged until the names
  // are copied out below.
  std::vector<std::pair<bool, const std::pair<const std::string, std::string>*>> keyed;
  for (const auto& entry : names) {
    const bool listed = std::ranges::find(station_items, entry.first) != station_items.end();
    // The flag is inverted because false sorts before true, which puts the station's own items in
    // front.
    keyed.emplace_back(!listed, &entry);
  }
  // Sorting by the flag alone and stably keeps the map's key order within each part. With names
  // for A, B, C and D and a station that lists only C, the order is C, A, B, D, and the first
  // three are taken.
  std::ranges::stable_sort(keyed, {}, &decltype(keyed)::value_type::first);
  std::vector<std::string> out;
  for (const auto& [unlisted, entry] : keyed) {
    if (out.size() == kSampleNames) break;
    out.push_back(entry->second);
  }
  return out;
}

std::optional<TestPageSection> station_section(const pos::JsonValue& station, const PrinterConfig& printer,
                                               std::span<const std::string> other_printers, bool on_bill_printer,
                                               const ItemNameRecords& records) {
  const std::optional<std::string> target = json_trimmed_text(station, "printer_name");
  // A station without a printer name has an empty target, which equals no printer's name and so
  // goes on to the bill printer rule.
  if (target != printer.name) {
    // A station that names another configured printer belongs there and is left out. One that
    // names no printer, or a name not configured here, falls to the bill printer: with "Bar" not
    // in the list, its section appears on the receipt printer when on_bill_printer is set.
    const bool elsewhere = target && std::ranges::find(other_printers, *target) != other_printers.end();
    if (elsewhere || !on_bill_printer) return std::nullopt;
  }
  // The title falls back from "station_name" to "name" and then to an empty text.
  TestPageSection section{
      .title = json_trimmed_text(station, "station_name").value_or(json_trimmed_text(station, "name").value_or("")),
      .names = {},
      .language = json_trimmed_text(station, "second_language")};
  if (section.language) {
    const TicketTranslations map = item_translation_map(*section.language, records.item_translations,
                                                        records.modifier_groups, records.arabic_item_names);
    // Without an item list no name is preferred, and the samples are simply the first of the map.
    const pos::JsonValue* items = station.find("items");
    section.names =
        sample_names(map.items, items != nullptr ? pos::lenient_text_list(*items) : std::vector<std::string>{});
  }
  return section;
}

TestPageSection bills_section(const pos::Bootstrap& profile) {
  const pos::PrintCompany company = pos::PrintCompany::from_bootstrap(profile);
  TestPageSection section{.title = std::string(kBillsTitle), .names = {}, .language = std::nullopt};
  // Leaving the language empty makes the page print "English only" for this section.
  if (!company.has_arabic_text()) return section;
  section.language = "ar";
  const PrintLabels labels = company_print_labels(company);
  for (const std::optional<std::string>& name : {company.company_name_ar, labels.receipt_title.second}) {
    if (name && !pos::is_blank(*name)) section.names.push_back(*name);
  }
  return section;
}

// The size sample names are drawn at: about two and a half character widths,
// between 8 and 96 dots.
float sample_text_size(const PrinterProfile& profile) {
  // The two factors give 2.86 character widths: 576 dots over 48 columns is 12 dots a character,
  // so about 34.3. The casts keep the fraction, as 576 over 42 would otherwise be cut from 13.7 to
  // 13.
  const float size = static_cast<float>(profile.dots) / static_cast<float>(profile.chars) * 2.2F * 1.3F;
  return std::clamp(size, 8.0F, 96.0F);
}

// Shows each page's name with the number the profile gives it, which is what has to agree with the
// printer's own table.
std::string codepages_text(const PrinterProfile& profile) {
  std::vector<std::string> slots;
  for (const pos::CodepageSlot& slot : profile.codepages) {
    slots.push_back(fmt::format("{} ({})", codepage_name(slot.page), slot.number));
  }
  return fmt::format("Code pages: {}", fmt::join(slots, ", "));
}

}  // namespace

Result<TestPageData> load_test_page_data(pos::Connection& db, const PrinterConfig& printer, const pos::Clock& clock) {
  TRY_ASSIGN(const OutletEnv env, load_outlet_env(db, std::nullopt, clock));
  TestPageData data;
  // A time that cannot be formatted leaves the line empty instead of failing the page.
  data.now = format_local_time(env.now, &env.profile).value_or("");
  TRY_ASSIGN(const PrintOptions options, PrintOptions::load(db));
  TRY_ASSIGN(const std::vector<PrinterConfig> configured, load_printer_configs(db));
  std::vector<std::string> others;
  for (const PrinterConfig& known : configured) {
    // The printer under test is left out by name, since station_section reads this list as the
    // places where a station prints instead.
    if (known.name != printer.name) others.push_back(known.name);
  }
  TRY_ASSIGN(const std::vector<pos::JsonValue> stations, load_master_records(db, "kitchen_station"));
  TRY_ASSIGN(const std::vector<pos::JsonValue> translations, load_master_records(db, "item_translation"));
  TRY_ASSIGN(const std::vector<pos::JsonValue> groups, load_master_records(db, "modifier_group"));
  TRY_ASSIGN(const std::vector<ItemCatalogEntry> catalog, load_item_catalog(db, env.profile, env.today));
  std::map<std::string, std::string> arabic_names;
  for (const ItemCatalogEntry& item : catalog) {
    // Items without an Arabic name are skipped, and for a repeated item code the first name stays,
    // as emplace does not overwrite.
    if (item.item_name_ar) arabic_names.emplace(item.item_code, *item.item_name_ar);
  }
  const ItemNameRecords records{translations, groups, arabic_names};

  if (options.kotMode != KotMode::off) {
    // The receipt mark is taken from the printer passed in, so a mark not yet saved already shapes
    // the page.
    const bool on_bill_printer = options.kotOnBillPrinter && printer.receipt;
    for (const pos::JsonValue& station : stations) {
      if (!station_prints_tickets(station, env.settings)) continue;
      if (auto section = station_section(station, printer, others, on_bill_printer, records)) {
        data.sections.push_back(std::move(*section));
      }
    }
  }
  // Stands outside the kitchen ticket check, so a receipt printer gets this section even while
  // tickets are off.
  if (printer.receipt) data.sections.push_back(bills_section(env.profile));
  return data;
}

Result<std::vector<std::uint8_t>> test_page_bytes(const PrinterConfig& printer, const TestPageData& data,
                                                  const pos::PrintFonts* fonts) {
  const PrinterProfile& profile = printer.profile;
  TRY_ASSIGN(pos::EscposBuilder page, from_core(pos::EscposBuilder::create(profile)));
  // Text passes through printable_text before it reaches the builder; headings and values from the
  // configuration go the same way.
  const auto line = [&page](std::string_view text) { return from_core(page.line(printable_text(page, text))); };
  page.align(1);
  page.bold(true);
  page.text_size(2, 2);
  TRY(line("TEST PRINT"));
  // The reset ends the double size of the title. Alignment and bold are then set again, so the
  // name line does not depend on what the reset keeps.
  page.reset_style();
  page.align(1);
  page.bold(true);
  TRY(line(printer.name));
  page.reset_style();
  page.align(0);
  TRY(line(data.now));
  TRY(from_core(page.rule()));

  const bool network = printer.connection == PrinterConnection::network;
  // The first row depends on the connection: host and port for a network printer, otherwise the
  // queue, which prints empty when none is set.
  const std::pair<std::string_view, std::string> rows[] = {
      {network ? "Address" : "Printer",
       network ? fmt::format("{}:{}", printer.host, printer.port) : printer.queue.value_or("")},
      {"Paper", fmt::format("{} mm", profile.paper_mm)},
      {"Dots / columns", fmt::format("{} / {}", profile.dots, profile.chars)},
      {"QR", profile.native_qr ? "printer" : "image"},
      {"Bills and receipts", printer.receipt ? "yes" : "no"},
  };
  for (const auto& [label, value] : rows) TRY(from_core(page.two_columns(label, printable_text(page, value))));
  TRY(line(codepages_text(profile)));
  TRY(line("\u00C0\u00E9 \u00C7\u00F1 \u00DC\u00F6 \u00A3 \u20AC \u00A5"));
  std::string ruler;
  // The digits count 1 to 9, then 0, and start over, so 32 columns end in a 2. The ruler is
  // exactly as wide as the profile's column count; if it wraps on paper, that count is too high
  // for the printer.
  for (std::uint16_t i = 1; i <= profile.chars; ++i) ruler += static_cast<char>('0' + i % 10);
  TRY(line(ruler));

  const pos::RasterTextStyle style{
      .size = sample_text_size(profile), .line_spacing = 1, .align = pos::TextAlign::natural, .bold = false};
  for (const TestPageSection& section : data.sections) {
    TRY(from_core(page.rule()));
    page.bold(true);
    TRY(line(fmt::format("{} [{}]", section.title, section.language.value_or("en"))));
    page.bold(false);
    if (!section.language) {
      TRY(line("English only"));
      continue;
    }
    // Tells whether at least one name came out. A name that could not be shown is no error, and an
    // empty list of names also ends in the notice below.
    bool printed = false;
    for (const std::string& name : section.names) {
      TRY_ASSIGN(const bool shown, from_core(pos::text_or_image(page, fonts, name, style)));
      printed = printed || shown;
    }
    if (!printed) TRY(line(fmt::format("No names in [{}] could be printed", *section.language)));
  }
  TRY(from_core(page.rule()));
  // The code holds the printer's name and the time, so a scan can be matched to the page it was
  // printed on.
  TRY(from_core(page.qr_code(fmt::format("tovira-test:{}:{}", printer.name, data.now),
                             {.align = 1, .ec_level = 1, .module_size = 6})));
  page.feed(1);
  page.cut();
  return std::move(page).finish();
}

Result<PrintOutcome> test_print(const RestaurantService& service, const PrinterConfig& printer) {
  TRY(service.acting_user());
  // Checked before the database and the printer are used, so a refused configuration costs
  // neither.
  TRY(printer.validate());
  TRY_ASSIGN(const TestPageData data, job_result(service.app().db_task([&](pos::Connection& db) {
               return load_test_page_data(db, printer, service.clock());
             })));
  TRY_ASSIGN(const std::vector<std::uint8_t> bytes, test_page_bytes(printer, data, service.print_fonts().get()));
  const auto printed = service.printers().print(printer, bytes);
  if (!printed) {
    const std::string& problem = printed.error().error.message;
    pos::log_warn(fmt::format("test print on {}: {}", printer.name, problem));
    return PrintOutcome::not_printed(printer.name, problem);
  }
  // The printer call's success value becomes the unconfirmed mark, so an outcome can be ok and
  // still unconfirmed.
  return PrintOutcome{.ok = true, .printer = printer.name, .problem = std::nullopt, .unconfirmed = *printed};
}

}  // namespace restaurant
