/*
 * Checks how kitchen tickets are routed to printers, laid out, sent and reported, with the
 * printing itself replaced by a script. The fixture holds the order, the outlet environment and
 * the print setup, so a test changes those members first and then calls `print`, which hands them
 * to `print_kitchen_tickets`. Results come back as `PrintedKot` values compared whole, while the
 * script keeps the layouts, jobs and slip requests it received for separate checks. The last test
 * leaves the script aside and loads a print setup from a database on disk.
 */
#include "restaurant-core/src/service/order_kitchen_tickets.hpp"

#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/tests/support/json_reads.hpp"
#include "restaurant-core/tests/support/pricing_fixture.hpp"

namespace restaurant {
namespace {

using pos::testing::json;

// The host is the same for each printer, so the tests tell printers apart by name. `receipt` marks
// the one that tickets fall back to in the routing cases.
PrinterConfig printer(std::string name, std::uint16_t paper_mm, bool receipt = false) {
  PrinterConfig out;
  out.name = std::move(name);
  out.host = "192.168.1.50";
  out.profile.paper_mm = paper_mm;
  out.receipt = receipt;
  return out;
}

// A null `station` makes a ticket that belongs to no station.
Kot ticket(std::string id, std::optional<std::string> station) {
  Kot out;
  out.local_id = std::move(id);
  out.station = std::move(station);
  out.status = "open";
  return out;
}

// Builds the expected report of one ticket. `ok` false with neither printer nor problem is how the
// cases spell a ticket that was not meant to print; a failed print carries both the printer and
// the problem.
PrintedKot outcome(std::string kot, std::string station, std::optional<std::string> printer, bool ok,
                   std::optional<std::string> problem = std::nullopt, bool unconfirmed = false) {
  PrintedKot out;
  out.kot = std::move(kot);
  out.station = std::move(station);
  out.printer = std::move(printer);
  out.ok = ok;
  out.problem = std::move(problem);
  out.unconfirmed = unconfirmed;
  return out;
}

PrintedSlip slip(std::string printer, bool ok, std::optional<std::string> problem = std::nullopt,
                 bool unconfirmed = false) {
  PrintedSlip out;
  out.printer = std::move(printer);
  // Reads the member, because the parameter has just been moved from. "Pass" gives the key
  // "k-Pass".
  out.printer_key = "k-" + out.printer;
  out.ok = ok;
  out.problem = std::move(problem);
  out.unconfirmed = unconfirmed;
  return out;
}

// What the layout was handed, kept past the call.
struct SeenLayout {
  std::string kot;
  std::uint16_t paper_mm = 0;
  std::optional<std::string> table_label;
  std::string station_title;
  std::optional<TicketTranslations> translations;
  bool arabic_font = false;
  bool reprint = false;
  std::string cancel_banner;
  std::vector<std::string> voided;
};

// The printing road as a script: a layout is the ticket id, a send answers
// by the printer's name.
class ScriptedPrinting final : public TicketPrintingSeam {
 public:
  std::expected<std::string, std::string> layout_kitchen_ticket(const KitchenTicketLayout& layout) override {
    // Recorded before the refusal check below, so a layout that is refused still shows up in
    // `layouts`.
    layouts.push_back({layout.ticket.local_id, layout.paper.paper_mm, layout.table_label, layout.station_title,
                       layout.translations ? std::optional(*layout.translations) : std::nullopt, layout.arabic_font,
                       layout.reprint, std::string(layout.words.cancel_banner),
                       std::vector<std::string>(layout.voided_line_ids.begin(), layout.voided_line_ids.end())});
    if (auto refused = layout_errors.find(layout.ticket.local_id); refused != layout_errors.end()) {
      return std::unexpected(refused->second);
    }
    // The brackets make tickets and copies countable in the sent bytes: ticket k2 printed three
    // times reads `<k2><k2><k2>`.
    return "<" + layout.ticket.local_id + ">";
  }
  std::expected<PrintJobAnswer, std::string> send_print_job(const PrinterConfig& to, std::string_view bytes) override {
    // The attempt is logged before it can be refused, so `sent` holds failed jobs too. The failure
    // test relies on this for its refused job to Front.
    sent.emplace_back(to.name, std::string(bytes));
    if (auto refused = send_errors.find(to.name); refused != send_errors.end()) return std::unexpected(refused->second);
    // An unconfirmed job is still a success, with the flag set; an error is the other road,
    // through `send_errors`.
    return PrintJobAnswer{.unconfirmed = unconfirmed_printers.contains(to.name)};
  }
  std::vector<PrintedSlip> print_kitchen_slips(const KitchenSlipsRequest& request) override {
    slip_requests.emplace_back(request.ticket.local_id, request.table_label, request.target_printer);
    // A ticket without scripted slips gets an empty list, since looking up a missing key in the
    // map creates an empty entry.
    return slips[request.ticket.local_id];
  }

  // Layout errors and slips are keyed by ticket id, while send errors and unconfirmed printers are
  // keyed by printer name. A send error therefore hits each ticket that goes to that printer.
  std::map<std::string, std::string> layout_errors;
  std::map<std::string, std::string> send_errors;
  std::set<std::string> unconfirmed_printers;
  std::map<std::string, std::vector<PrintedSlip>> slips;
  std::vector<SeenLayout> layouts;
  std::vector<std::pair<std::string, std::string>> sent;  // printer, bytes
  // Ticket id, table label and target printer, in that order.
  std::vector<std::tuple<std::string, std::optional<std::string>, std::optional<std::string>>> slip_requests;
};

class KitchenTickets : public ::testing::Test {
 protected:
  // Two printers exist on this device: Grill with 80 mm paper and Front, the receipt printer, with
  // 58 mm. Tests that name Bar or Pass use a printer missing from this list.
  KitchenTickets() {
    order.local_id = "o1";
    order.table = "T1";
    env.table_labels = {{"T1", "Window 1"}};
    setup.printers = {printer("Grill", 80), printer("Front", 58, true)};
  }

  // Replaces the whole station list, so a loop over cases does not carry stations over from the
  // case before.
  void stations(std::string_view records) {
    const pos::JsonValue list = json(records);
    env.station_records = list.items();
  }

  // Uses the fixture members as they are at the time of the call. It has no parameter for voided
  // lines, so the void slip test calls `print_kitchen_tickets` directly.
  std::vector<PrintedKot> print(std::vector<Kot> tickets, bool reprint = false,
                                std::optional<std::string> target = std::nullopt) {
    return print_kitchen_tickets({.order = order, .tickets = tickets, .reprint = reprint, .target_printer = target},
                                 env, setup, printing);
  }

  OrderState order;
  OutletEnv env;
  KitchenPrintSetup setup;
  ScriptedPrinting printing;
};

// Each case has one station record and prints one ticket for station Hot, so the report and the
// job sent follow from that record, the fallback switch and the outlet settings alone.
TEST_F(KitchenTickets, EachStationTicketGoesToThePrinterItsStationNames) {
  struct Case {
    const char* name;
    const char* station;
    bool fall_back;
    const char* settings;
    PrintedKot expected;
    // Null means that nothing at all may be sent in this case.
    std::optional<std::string> sent_to;
  };
  // The printer name is trimmed, so " Grill " finds Grill and a blank name counts as none. Falling
  // back replaces a printer that is missing or not named, but it does not revive a station that
  // prints no tickets, is disabled or has no record: those cases allow the fallback and still
  // expect no printer. A kitchen display station keeps printing unless `kot_print_with_kds` is
  // false; with empty settings it prints.
  const std::vector<Case> cases = {
      {"named printer", R"({"name":"Hot","printer_name":" Grill "})", false, "null",
       outcome("k1", "Hot", "Grill", true), "Grill"},
      {"printer not here", R"({"name":"Hot","printer_name":"Bar"})", false, "null",
       outcome("k1", "Hot", "Bar", false, "Printer Bar is not set up on this device"), std::nullopt},
      {"printer not here, fall back", R"({"name":"Hot","printer_name":"Bar"})", true, "null",
       outcome("k1", "Hot", "Front", true), "Front"},
      {"no printer named", R"({"name":"Hot","printer_name":"  "})", false, "null", outcome("k1", "Hot", {}, false),
       std::nullopt},
      {"no printer named, fall back", R"({"name":"Hot"})", true, "null", outcome("k1", "Hot", "Front", true), "Front"},
      {"station prints no tickets", R"({"name":"Hot","printer_name":"Grill","print_kot":0})", true, "null",
       outcome("k1", "Hot", {}, false), std::nullopt},
      {"station switched off", R"({"name":"Hot","printer_name":"Grill","disabled":1})", true, "null",
       outcome("k1", "Hot", {}, false), std::nullopt},
      {"kitchen display, tickets beside it", R"({"name":"Hot","printer_name":"Grill","kds":1})", false, "{}",
       outcome("k1", "Hot", "Grill", true), "Grill"},
      {"kitchen display only", R"({"name":"Hot","printer_name":"Grill","kds":1})", false,
       R"({"kot_print_with_kds":false})", outcome("k1", "Hot", {}, false), std::nullopt},
      {"no station record", R"({"name":"Cold","printer_name":"Grill"})", true, "null", outcome("k1", "Hot", {}, false),
       std::nullopt},
  };
  for (const Case& c : cases) {
    stations(std::string("[") + c.station + "]");
    setup.fall_back_to_default = c.fall_back;
    env.settings = json(c.settings);
    // The fixture lives through the whole loop, so jobs of the previous case would otherwise be
    // counted here.
    printing.sent.clear();
    EXPECT_EQ(print({ticket("k1", "Hot")}), std::vector<PrintedKot>{c.expected}) << c.name;
    if (c.sent_to) {
      // Comparing the whole list also proves that there was one job holding one copy.
      EXPECT_EQ(printing.sent, (std::vector<std::pair<std::string, std::string>>{{*c.sent_to, "<k1>"}})) << c.name;
    } else {
      EXPECT_TRUE(printing.sent.empty()) << c.name;
    }
  }
  // A reprint does not bring back a station that prints no tickets.
  stations(R"([{"name":"Hot","printer_name":"Grill","print_kot":0}])");
  EXPECT_EQ(print({ticket("k1", "Hot")}, true), std::vector<PrintedKot>{outcome("k1", "Hot", {}, false)});
  // A ticket without a station is reported with an empty station name.
  EXPECT_EQ(print({ticket("k2", std::nullopt)}), std::vector<PrintedKot>{outcome("k2", "", {}, false)});
}

// Prints three tickets for stations with Arabic, French and no second language, then reads back
// what each layout was given. Layouts are recorded in ticket order, so index 0 is Hot, 1 is Cold
// and 2 is Bar.
TEST_F(KitchenTickets, TheLayoutGetsThePaperTableLabelTitleAndSecondLanguage) {
  stations(R"([{"name":"Hot","printer_name":"Grill","station_name":"HOT LINE","second_language":"ar"},)"
           R"({"name":"Cold","printer_name":"Front","second_language":"fr"},{"name":"Bar","printer_name":"Front"}])");
  // SOUP has an Arabic name here and another in `arabic_item_names` below. The translation record
  // wins, and the item's own name fills in where no record exists, as for BURGER.
  setup.item_translations = {json(R"({"item_code":"SOUP","translations":{"ar":"شوربة","fr":"Soupe"}})")};
  // Option "hot" has its Arabic in `name_ar` with an empty translations object, option "mild" has
  // it inside the translations. Both forms must reach the Arabic ticket, and only "mild" has
  // French.
  setup.modifier_groups = {json(R"({"name":"Spice","options":[{"id":"hot","name_ar":"حار","translations":{}},)"
                                R"({"id":"mild","translations":{"fr":"Doux","ar":"خفيف"}}]})")};
  setup.arabic_item_names = {{"BURGER", "برجر"}, {"SOUP", "حساء"}};

  ASSERT_EQ(print({ticket("k1", "Hot"), ticket("k2", "Cold"), ticket("k3", "Bar")}, true).size(), 3u);
  ASSERT_EQ(printing.layouts.size(), 3u);
  const SeenLayout& arabic = printing.layouts[0];
  EXPECT_EQ(arabic.paper_mm, 80);
  EXPECT_EQ(arabic.table_label, "Window 1");
  EXPECT_EQ(arabic.station_title, "HOT LINE");
  EXPECT_TRUE(arabic.arabic_font);
  EXPECT_TRUE(arabic.reprint);
  EXPECT_EQ(arabic.cancel_banner, "CANCELLED - DO NOT PREPARE");
  ASSERT_TRUE(arabic.translations);
  EXPECT_EQ(arabic.translations->items, (std::map<std::string, std::string>{{"BURGER", "برجر"}, {"SOUP", "شوربة"}}));
  EXPECT_EQ(arabic.translations->options.size(), 2u);
  EXPECT_EQ(arabic.translations->options.at({"Spice", "hot"}), "حار");
  EXPECT_EQ(arabic.translations->options.at({"Spice", "mild"}), "خفيف");

  const SeenLayout& french = printing.layouts[1];
  EXPECT_EQ(french.paper_mm, 58);
  // A station record without a `station_name` gives an empty title; its `name` is not used
  // instead.
  EXPECT_EQ(french.station_title, "");
  EXPECT_FALSE(french.arabic_font);
  ASSERT_TRUE(french.translations);
  // BURGER is absent because its other name is Arabic, which must not leak onto a French ticket.
  EXPECT_EQ(french.translations->items, (std::map<std::string, std::string>{{"SOUP", "Soupe"}}));
  EXPECT_EQ(french.translations->options,
            (std::map<std::pair<std::string, std::string>, std::string>{{{"Spice", "mild"}, "Doux"}}));
  // Without a second language the layout gets no translations at all, not an empty set.
  EXPECT_EQ(printing.layouts[2].translations, std::nullopt);

  // A void slip of a table without a record.
  order.table = "T9";
  const std::vector<Kot> tickets = {ticket("k4", "Bar")};
  const std::vector<std::string> voided = {"L2", "L5"};
  print_kitchen_tickets(
      {.order = order, .tickets = tickets, .reprint = false, .target_printer = {}, .voided_line_ids = voided}, env,
      setup, printing);
  // T9 is not among the table labels, so the label is left out and the table's id is not put in
  // its place.
  EXPECT_EQ(printing.layouts.back().table_label, std::nullopt);
  EXPECT_EQ(printing.layouts.back().voided, voided);
  EXPECT_FALSE(printing.layouts.back().reprint);
}

// k1 fails in the layout, k2 in the send, and k3 still prints on the printer that k1 was meant
// for.
TEST_F(KitchenTickets, AFailedTicketIsReportedAndTheNextOneStillPrints) {
  stations(R"([{"name":"Hot","printer_name":"Grill"},{"name":"Cold","printer_name":"Front"}])");
  setup.copies = 3;
  printing.layout_errors["k1"] = "line too long";
  printing.send_errors["Front"] = "connection refused";
  printing.unconfirmed_printers = {"Grill"};
  EXPECT_EQ(print({ticket("k1", "Hot"), ticket("k2", "Cold"), ticket("k3", "Hot")}),
            (std::vector<PrintedKot>{outcome("k1", "Hot", "Grill", false, "line too long"),
                                     outcome("k2", "Cold", "Front", false, "connection refused"),
                                     outcome("k3", "Hot", "Grill", true, std::nullopt, true)}));
  // k1 is missing because a refused layout sends nothing. Three copies travel as one job with the
  // bytes repeated, not as three jobs.
  EXPECT_EQ(printing.sent,
            (std::vector<std::pair<std::string, std::string>>{{"Front", "<k2><k2><k2>"}, {"Grill", "<k3><k3><k3>"}}));
}

TEST_F(KitchenTickets, WithPrintingOffOnlyReprintsAndChosenPrintersPrint) {
  stations(R"([{"name":"Hot","printer_name":"Grill"}])");
  setup.mode = KitchenPrintMode::off;
  // With printing off a first print is skipped silently: no printer and no problem in the report.
  EXPECT_EQ(print({ticket("k1", "Hot")}), std::vector<PrintedKot>{outcome("k1", "Hot", {}, false)});
  EXPECT_EQ(print({ticket("k1", "Hot")}, true), std::vector<PrintedKot>{outcome("k1", "Hot", "Grill", true)});
  // A reprint sent to a chosen printer goes there, or says it is not here.
  EXPECT_EQ(print({ticket("k1", "Hot")}, true, "Front"), std::vector<PrintedKot>{outcome("k1", "Hot", "Front", true)});
  EXPECT_EQ(print({ticket("k1", "Hot")}, true, "Pass"),
            std::vector<PrintedKot>{outcome("k1", "Hot", "Pass", false, "Printer Pass is not set up on this device")});
  // The Grill reprint and the Front reprint. The skipped ticket and the one for the unknown
  // printer Pass sent nothing.
  EXPECT_EQ(printing.sent.size(), 2u);
}

// With a default kitchen printer set, tickets go through `print_kitchen_slips` instead of the
// layout and send calls, and each ticket's report is summed up from its slips.
TEST_F(KitchenTickets, TheOutletsKitchenPrintersGetSlipsAndTheTicketSumsThemUp) {
  stations(R"([{"name":"Hot"}])");
  setup.default_kitchen_printer = "Pass";
  printing.slips["k1"] = {slip("Pass", true), slip("Grill", true, std::nullopt, true)};
  // One unconfirmed success followed by two failures: the ticket is not ok, takes the first
  // problem, "paper out" rather than "offline", and is not marked unconfirmed, since that mark
  // goes with a ticket that is ok.
  printing.slips["k2"] = {slip("Pass", true, std::nullopt, true), slip("Grill", false, "paper out"),
                          slip("Bar", false, "offline")};
  printing.slips["k3"] = {};
  // All slips are ok and one is unconfirmed, which is enough to mark the whole ticket unconfirmed.
  auto k1 = outcome("k1", "Hot", "Pass", true, std::nullopt, true);
  k1.slips = printing.slips["k1"];
  auto k2 = outcome("k2", "Hot", "Pass", false, "paper out");
  k2.slips = printing.slips["k2"];
  EXPECT_EQ(print({ticket("k1", "Hot"), ticket("k2", "Hot"), ticket("k3", "Hot"), ticket("k4", "Cold")}, false, "Bar"),
            (std::vector<PrintedKot>{k1, k2, outcome("k3", "Hot", {}, false), outcome("k4", "Cold", {}, false)}));
  // Four tickets but three requests: station Cold has no record, so k4 is reported unprinted
  // without asking for slips.
  EXPECT_EQ(printing.slip_requests.size(), 3u);
  EXPECT_EQ(printing.slip_requests[0],
            std::tuple("k1", std::optional<std::string>("Window 1"), std::optional<std::string>("Bar")));
  EXPECT_TRUE(printing.sent.empty());
}

TEST(KitchenPrintSetup, LoadsThisDevicesPrintersTheTranslationsAndArabicItemNames) {
  pos::testing::TempDir dir;
  pos::Connection db = testing::open_restaurant_database(dir / "tovira-restaurant.db", testing::kPricingNow);
  const std::vector<PrinterConfig> printers = {printer("Grill", 80), printer("Front", 58, true)};
  db.execute("INSERT INTO rest_meta (key, value) VALUES ('printers', ?1)", printer_configs_json(printers));
  testing::put_master(db, "item_translation", "SOUP", R"({"name":"SOUP","item_code":"SOUP"})");
  testing::put_master(db, "modifier_group", "Spice", R"({"name":"Spice","options":[]})");
  testing::put_item(db, "SOUP");
  testing::put_item(db, "BURGER");
  testing::put_item(db, "TEA");
  // The blanks around the name must be trimmed on loading, and TEA's name, blank throughout, must
  // count as no name.
  db.execute("UPDATE item SET item_name_ar = ' حساء ' WHERE item_code = 'SOUP'");
  db.execute("UPDATE item SET item_name_ar = '  ' WHERE item_code = 'TEA'");
  OrderState order;
  // SOUP appears twice and GONE has no item row. Neither may break the load, and the result holds
  // SOUP once.
  for (const char* code : {"SOUP", "TEA", "SOUP", "GONE"}) {
    Line line;
    line.item_code = code;
    order.lines.push_back(line);
  }

  const auto setup = load_kitchen_print_setup(
      db, order, {.mode = KitchenPrintMode::manual, .fall_back_to_default = true, .copies = 2});
  ASSERT_TRUE(setup) << setup.error().message;
  EXPECT_EQ(setup->printers, printers);
  EXPECT_EQ(setup->item_translations.size(), 1u);
  EXPECT_EQ(setup->modifier_groups.size(), 1u);
  // BURGER is in the item table but not on the order, so it plays no part here.
  EXPECT_EQ(setup->arabic_item_names, (std::map<std::string, std::string>{{"SOUP", "حساء"}}));
  EXPECT_EQ(setup->mode, KitchenPrintMode::manual);
  EXPECT_TRUE(setup->fall_back_to_default);
  EXPECT_EQ(setup->copies, 2u);
  // No kitchen printers were stored, and that loads as an empty list, not as an error.
  EXPECT_TRUE(setup->kitchen_printers.empty());
}

}  // namespace
}  // namespace restaurant
