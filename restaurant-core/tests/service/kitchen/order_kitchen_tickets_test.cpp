/*
 * Checks how an order's kitchen tickets become print jobs, from the stored settings through
 * routing to the result reported for each ticket. A scripted printing seam stands in for the
 * hardware: it records what it is asked to print and answers from maps that a test fills
 * beforehand. The base fixture lists no kitchen printers, so a ticket goes whole to its station's
 * printer through a layout and a send. The derived fixture lists kitchen printers with item
 * groups, so a ticket is split into parts and each goes out as a slip. Tests compare the returned
 * results and the recorded calls, and the last one loads the print setup from a database.
 */
#include "restaurant-core/src/service/kitchen/order_kitchen_tickets.hpp"

#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/noto_print_fonts.hpp"
#include "restaurant-core/src/kitchen/printer_rules.hpp"
#include "restaurant-core/src/kot_queue/printer_keys.hpp"
#include "restaurant-core/src/records/printing/printer_hosts.hpp"
#include "restaurant-core/tests/support/pricing_fixture.hpp"

namespace restaurant {
namespace {

using pos::testing::json;

// Printers made without a host share one default host, and the port stays at the type's default.
// Tests in which the printer's identity matters therefore pass a host of their own.
PrinterConfig printer(std::string name, std::uint16_t paper_mm, bool receipt = false,
                      std::string host = "192.168.1.50") {
  PrinterConfig out;
  out.name = std::move(name);
  out.host = std::move(host);
  out.profile.paper_mm = paper_mm;
  out.receipt = receipt;
  return out;
}

// A missing station is kept as nullopt, so a test can tell a ticket without a station from one
// whose station has no record.
Kot ticket(std::string id, std::optional<std::string> station) {
  Kot out;
  out.local_id = std::move(id);
  out.station = std::move(station);
  out.status = "open";
  return out;
}

// Builds the result a test expects for one ticket. An empty printer means the ticket was not meant
// for any printer, which is different from a named printer that failed with a problem. The slips
// stay empty here; tests with routed lines add them afterwards.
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

PrintedSlip slip(std::string printer, std::vector<std::string> lines, bool ok,
                 std::optional<std::string> problem = std::nullopt, bool unconfirmed = false) {
  PrintedSlip out;
  out.printer = std::move(printer);
  // Reads the name from out, because the parameter has already been moved from.
  out.printer_key = printer_key_for_name(out.printer);
  out.lines = std::move(lines);
  out.ok = ok;
  out.problem = std::move(problem);
  out.unconfirmed = unconfirmed;
  return out;
}

// The slip of a printer this device lacks.
PrintedSlip not_set_up(std::string printer, std::vector<std::string> lines) {
  // The name is passed on as a copy, since both the problem text and the key below still need it.
  PrintedSlip out = slip(printer, std::move(lines), false, printer_not_set_up_text(printer));
  // Replaces the key that slip() made from the bare name. A printer missing on this device is
  // known by its local identity, so Bar is keyed from "local:Bar".
  out.printer_key = printer_key_for_name("local:" + printer);
  out.reason = "not_set_up";
  return out;
}

// What the layout was handed, kept past the call.
struct SeenLayout {
  // The members own their text and ids, so they can be compared after the layout's borrowed
  // content has gone.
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
    const KitchenTicketContent& content = layout.content;
    // Recorded before the scripted refusal is looked up, so a layout that fails is counted as
    // well. Translations are copied only when the content has them; otherwise nullopt is kept,
    // which tests read as no second language.
    layouts.push_back({content.ticket.local_id, layout.paper.paper_mm, content.table_label, content.station_title,
                       content.translations ? std::optional(*content.translations) : std::nullopt, content.arabic_font,
                       content.reprint, std::string(content.words.cancel_banner),
                       std::vector<std::string>(content.voided_line_ids.begin(), content.voided_line_ids.end())});
    if (auto refused = layout_errors.find(content.ticket.local_id); refused != layout_errors.end()) {
      return std::unexpected(refused->second);
    }
    // The bytes are just the id in angle brackets, so k1 becomes "<k1>" and repeated copies are
    // easy to see in what was sent.
    return "<" + content.ticket.local_id + ">";
  }
  std::expected<PrintJobAnswer, std::string> send_print_job(const PrinterConfig& to, std::string_view bytes) override {
    // Recorded before the refusal check: sent holds attempts, not successes, and a refused printer
    // still appears in it.
    sent.emplace_back(to.name, std::string(bytes));
    if (auto refused = send_errors.find(to.name); refused != send_errors.end()) return std::unexpected(refused->second);
    // An unconfirmed job is still a successful answer, with only the flag set. Callers have to
    // report it as ok and unconfirmed, not as an error.
    return PrintJobAnswer{.unconfirmed = unconfirmed_printers.contains(to.name)};
  }
  // A part prints unless scripted otherwise for "{ticket}/{printer}".
  PrintedSlip print_kitchen_slips(const KitchenSlipRequest& request) override {
    const std::string key = request.content.ticket.local_id + "/" + request.printer.name;
    // The request's line ids are copied, because the request only has to be valid during this
    // call.
    parts.push_back({key, std::vector<std::string>(request.line_ids.begin(), request.line_ids.end()),
                     request.content.table_label, request.content.station_title, request.content.arabic_font,
                     request.copies});
    // The answer takes its printer and lines from the request. A scripted slip overrides only ok,
    // problem and unconfirmed, so tests can script it with an empty line list.
    PrintedSlip answer = slip(request.printer.name, parts.back().lines, true);
    if (auto scripted = slip_answers.find(key); scripted != slip_answers.end()) {
      answer.ok = scripted->second.ok;
      answer.problem = scripted->second.problem;
      answer.unconfirmed = scripted->second.unconfirmed;
    }
    return answer;
  }

  // Ticket id to the error its layout gives.
  std::map<std::string, std::string> layout_errors;
  // Printer name to the error a send to it gives.
  std::map<std::string, std::string> send_errors;
  std::set<std::string> unconfirmed_printers;
  // Keyed like Part::key, for example "k4/Pass", so one ticket can succeed at one printer and fail
  // at another.
  std::map<std::string, PrintedSlip> slip_answers;
  std::vector<SeenLayout> layouts;
  std::vector<std::pair<std::string, std::string>> sent;  // printer, bytes
  // One call to print_kitchen_slips. Copies are kept as the number asked for, since this road
  // passes a count and not repeated bytes.
  struct Part {
    std::string key;  // ticket/printer
    std::vector<std::string> lines;
    std::optional<std::string> table_label;
    std::string station_title;
    bool arabic_font = false;
    std::uint32_t copies = 0;

    // Lets a test compare the whole list of parts at once, which also checks their order and that
    // there are no extra calls.
    bool operator==(const Part&) const = default;
  };
  std::vector<Part> parts;
};

class KitchenTickets : public ::testing::Test {
 protected:
  KitchenTickets() {
    order.local_id = "o1";
    order.table = "T1";
    // Only T1 has a label. An order moved to another table must reach the layout without one.
    env.tables = std::make_shared<const OutletTables>(
        OutletTables{.names = {}, .seats = {}, .labels = {}, .first_labels = {{"T1", "Window 1"}}});
    // Front is marked as the receipt printer, which makes it the one that takes over when falling
    // back is switched on.
    setup.printers = {printer("Grill", 80), printer("Front", 58, true)};
  }

  // Takes a JSON array and replaces the earlier station records, so a loop can call it once for
  // each case.
  void stations(std::string_view records) {
    const pos::JsonValue list = json(records);
    env.station_records = list.items();
  }

  // The tickets are held by value for the length of the call, so the request can refer to them.
  // Results are expected in the order of the tickets.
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

// Runs one ticket of station Hot against different station records, with and without falling back
// to the receipt printer, and checks both the reported result and the actual send.
TEST_F(KitchenTickets, EachStationTicketGoesToThePrinterItsStationNames) {
  struct Case {
    const char* name;
    const char* station;
    bool fall_back;
    const char* settings;
    PrintedKot expected;
    std::optional<std::string> sent_to;
  };
  // Printer names are trimmed, and a blank name counts as none. Falling back helps only when the
  // station would print but its printer is missing or unnamed. It does not override a station that
  // prints no tickets, is disabled or has no record. A station with a kitchen display still prints
  // when the setting is absent, as with "{}"; only an explicit false stops it.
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
    // The seam is shared by all cases, so earlier sends are dropped to compare just this one.
    printing.sent.clear();
    EXPECT_EQ(print({ticket("k1", "Hot")}), std::vector<PrintedKot>{c.expected}) << c.name;
    if (c.sent_to) {
      EXPECT_EQ(printing.sent, (std::vector<std::pair<std::string, std::string>>{{*c.sent_to, "<k1>"}})) << c.name;
    } else {
      EXPECT_TRUE(printing.sent.empty()) << c.name;
    }
  }
  // A reprint does not bring back a station that prints no tickets.
  stations(R"([{"name":"Hot","printer_name":"Grill","print_kot":0}])");
  EXPECT_EQ(print({ticket("k1", "Hot")}, true), std::vector<PrintedKot>{outcome("k1", "Hot", {}, false)});
  // A ticket without a station is reported with an empty station name and no printer, not left out
  // of the results.
  EXPECT_EQ(print({ticket("k2", std::nullopt)}), std::vector<PrintedKot>{outcome("k2", "", {}, false)});
}

TEST_F(KitchenTickets, TheLayoutGetsThePaperTableLabelTitleAndSecondLanguage) {
  stations(R"([{"name":"Hot","printer_name":"Grill","station_name":"HOT LINE","second_language":"ar"},)"
           R"({"name":"Cold","printer_name":"Front","second_language":"fr"},{"name":"Bar","printer_name":"Front"}])");
  // SOUP has an Arabic word both here and in the item names below. The translation record wins,
  // while BURGER has no record and falls back to its item name.
  setup.item_translations = {json(R"({"item_code":"SOUP","translations":{"ar":"شوربة","fr":"Soupe"}})")};
  // The option hot has its Arabic word only in name_ar and mild only in translations. Both must be
  // found for Arabic, but name_ar must not be used for French.
  setup.modifier_groups = {json(R"({"name":"Spice","options":[{"id":"hot","name_ar":"حار","translations":{}},)"
                                R"({"id":"mild","translations":{"fr":"Doux","ar":"خفيف"}}]})")};
  setup.arabic_item_names = {{"BURGER", "برجر"}, {"SOUP", "حساء"}};

  // Stops the test on a wrong count, since the checks below index into the three recorded layouts.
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
  // Options are looked up by the pair of group name and option id, so equal ids in different
  // groups cannot collide.
  EXPECT_EQ(arabic.translations->options.at({"Spice", "hot"}), "حار");
  EXPECT_EQ(arabic.translations->options.at({"Spice", "mild"}), "خفيف");

  // Cold has no station_name, so the title stays empty and does not fall back to the station's own
  // name. BURGER and hot have no French word and are left out, not filled with the Arabic one.
  const SeenLayout& french = printing.layouts[1];
  EXPECT_EQ(french.paper_mm, 58);
  EXPECT_EQ(french.station_title, "");
  EXPECT_FALSE(french.arabic_font);
  ASSERT_TRUE(french.translations);
  EXPECT_EQ(french.translations->items, (std::map<std::string, std::string>{{"SOUP", "Soupe"}}));
  EXPECT_EQ(french.translations->options,
            (std::map<std::pair<std::string, std::string>, std::string>{{{"Spice", "mild"}, "Doux"}}));
  // A station without a second language gets no translations at all, as opposed to an empty set.
  EXPECT_EQ(printing.layouts[2].translations, std::nullopt);

  // A void slip of a table without a record.
  order.table = "T9";
  // Kept in named variables because the request refers to the tickets and voided ids while the
  // call runs.
  const std::vector<Kot> tickets = {ticket("k4", "Bar")};
  const std::vector<std::string> voided = {"L2", "L5"};
  print_kitchen_tickets(
      {.order = order, .tickets = tickets, .reprint = false, .target_printer = {}, .voided_line_ids = voided}, env,
      setup, printing);
  EXPECT_EQ(printing.layouts.back().table_label, std::nullopt);
  EXPECT_EQ(printing.layouts.back().voided, voided);
  EXPECT_FALSE(printing.layouts.back().reprint);
}

// Each ticket fails or succeeds by itself: k1 at the layout, k2 at the send, and k3 still prints
// on the printer that k1 was meant for.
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
  // k1 is absent because a failed layout never reaches a send. The three copies go out as one job
  // with the bytes repeated, so k2 is sent as "<k2><k2><k2>". It is listed although refused,
  // because the seam records attempts.
  EXPECT_EQ(printing.sent,
            (std::vector<std::pair<std::string, std::string>>{{"Front", "<k2><k2><k2>"}, {"Grill", "<k3><k3><k3>"}}));
}

TEST_F(KitchenTickets, WithPrintingOffOnlyReprintsAndChosenPrintersPrint) {
  stations(R"([{"name":"Hot","printer_name":"Grill"}])");
  setup.mode = KotMode::off;
  // With printing off, a first print reports no printer and no problem, just like a station that
  // prints no tickets.
  EXPECT_EQ(print({ticket("k1", "Hot")}), std::vector<PrintedKot>{outcome("k1", "Hot", {}, false)});
  EXPECT_EQ(print({ticket("k1", "Hot")}, true), std::vector<PrintedKot>{outcome("k1", "Hot", "Grill", true)});
  // A reprint sent to a chosen printer goes there, or says it is not here.
  EXPECT_EQ(print({ticket("k1", "Hot")}, true, "Front"), std::vector<PrintedKot>{outcome("k1", "Hot", "Front", true)});
  EXPECT_EQ(print({ticket("k1", "Hot")}, true, "Pass"),
            std::vector<PrintedKot>{outcome("k1", "Hot", "Pass", false, "Printer Pass is not set up on this device")});
  // The two sends are the reprint to Grill and the one to Front. The first print was off and Pass
  // is missing, so neither reached the seam.
  EXPECT_EQ(printing.sent.size(), 2u);
}

// The outlet's kitchen printers with their item groups, and this device's
// printers: Fryer is Grill's printer under a second name, Bar is not set up,
// Front is the bill printer. Grill takes Mains through its parent group Food.
class RoutedTickets : public KitchenTickets {
 protected:
  // Runs after the base constructor and replaces its printers. The spaces around Fryer's host are
  // deliberate: it must still count as the same printer as Grill.
  RoutedTickets() {
    setup.printers = {printer("Grill", 80, false, "192.168.1.50"), printer("Fryer", 80, false, " 192.168.1.50 "),
                      printer("Pass", 80, false, "192.168.1.60"), printer("Front", 58, true, "192.168.1.70")};
    setup.kitchen_printers = {{"Grill", {"Food", "Sides"}}, {"Fryer", {"Sides"}}, {"Bar", {"Drinks"}}};
    // Takes the lines that match no kitchen printer, such as SOUP, which has no group path.
    setup.default_kitchen_printer = "Pass";
    // Each path starts with the item's own group and goes up through its parents, which is how
    // BURGER in Mains matches a printer that lists only Food.
    setup.item_group_paths = {
        {"BURGER", {"Mains", "Food"}}, {"FRIES", {"Sides"}}, {"COLA", {"Drinks"}}, {"TEA", {"Drinks"}}};
    // L4 is the only line of k2; the others belong to k1.
    line("L1", "BURGER", "k1");
    line("L2", "FRIES", "k1");
    line("L3", "COLA", "k1");
    line("L4", "TEA", "k2");
    line("L5", "SOUP", "k1");
  }

  // Appends to the order. The position matters, because selected and routed lines keep the order
  // of order.lines.
  void line(std::string id, std::string item, std::string kot) {
    Line out;
    out.line_id = std::move(id);
    out.item_code = std::move(item);
    out.kot = std::move(kot);
    order.lines.push_back(std::move(out));
  }
};

TEST_F(RoutedTickets, EachLineGoesToThePrintersOfItsItemGroupOncePerPrinter) {
  // L1 matches Food and L2 matches Sides. Fryer lists Sides too, but it has the same identity as
  // Grill, so L2 is not printed twice and the part keeps the first name.
  const TicketPart grill{"Grill", "net:192.168.1.50:9100", {"L1", "L2"}};
  // The false marks a printer this device lacks. The part is kept so that its lines can be
  // reported.
  const TicketPart bar{"Bar", "local:Bar", {"L3"}, false};
  const TicketPart pass{"Pass", "net:192.168.1.60:9100", {"L5"}};
  // A reprint follows these rows instead of the rules, in the row order and without merging. L2
  // therefore appears under both Pass and Fryer, and the Grill row without lines gives no part.
  setup.dispatches["k1"] = {
      {"pb", "Bar", {"L3"}}, {"pp", "Pass", {"L1", "L2"}}, {"pf", "Fryer", {"L2", "L5"}}, {"px", "Grill", {}}};
  struct Case {
    const char* name;
    const char* ticket;
    bool reprint;
    std::vector<TicketPart> expected;
  };
  const std::vector<Case> cases = {
      // Drinks go only to Bar, which this device lacks; unrouted SOUP goes to Pass.
      {"routed", "k1", false, {grill, bar, pass}},
      {"reprint of what was dispatched",
       "k1",
       true,
       {{"Bar", "local:Bar", {"L3"}, false, "pb"},
        {"Pass", "net:192.168.1.60:9100", {"L1", "L2"}, true, "pp"},
        {"Fryer", "net:192.168.1.50:9100", {"L2", "L5"}, true, "pf"}}},
      {"reprint without a dispatch", "k2", true, {{"Bar", "local:Bar", {"L4"}, false}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(route_ticket_lines(order, ticket(c.ticket, "Hot"), c.reprint, setup), c.expected) << c.name;
  }
  // Without a default kitchen printer the unmatched L5 belongs to no part, so only the Grill and
  // Bar parts remain.
  setup.default_kitchen_printer.reset();
  EXPECT_EQ(route_ticket_lines(order, ticket("k1", "Hot"), false, setup), (std::vector<TicketPart>{grill, bar}));
}

TEST_F(RoutedTickets, ItemCodesRouteLinesAndAPrinterNotHereKeepsItsLinesOrHandsThemToTheBillPrinter) {
  setup.default_kitchen_printer.reset();
  struct Case {
    const char* name;
    std::vector<KitchenPrinterRoute> kitchen_printers;
    bool fall_back;
    std::vector<TicketPart> expected;
  };
  // Each route holds a name, item groups and item codes. Codes listed as SOUP, COLA still give L3
  // before L5, since the order's lines set the sequence. When Bar is missing and falling back is
  // on, Front takes over L3 under its own name and identity and counts as set up.
  const std::vector<Case> cases = {
      {"by item code", {{"Pass", {}, {"SOUP", "COLA"}}}, false, {{"Pass", "net:192.168.1.60:9100", {"L3", "L5"}}}},
      {"not here", {{"Bar", {"Drinks"}, {}}}, false, {{"Bar", "local:Bar", {"L3"}, false}}},
      {"not here, bill printer", {{"Bar", {"Drinks"}, {}}}, true, {{"Front", "net:192.168.1.70:9100", {"L3"}}}},
  };
  for (const Case& c : cases) {
    setup.kitchen_printers = c.kitchen_printers;
    setup.fall_back_to_default = c.fall_back;
    EXPECT_EQ(route_ticket_lines(order, ticket("k1", "Hot"), false, setup), c.expected) << c.name;
  }
}

// The retry reaches such a printer at the outlet's address: the first print
// counts it set up just the same.
TEST_F(RoutedTickets, AnOutletNetworkPrinterNotSetUpHereIsReachedAtTheOutletsAddress) {
  setup.default_kitchen_printer.reset();
  setup.kitchen_printers = {{"Bar", {"Drinks"}}};
  // Bar is absent from this device's printers but is an active network printer of the outlet, so
  // its address can be used directly.
  setup.outlet_printers = {KitchenPrinter{.id = "kp3",
                                          .printer_name = "Bar",
                                          .host = "192.168.1.80",
                                          .port = 9100,
                                          .active = true,
                                          .connection = KitchenPrinterConnection::network}};
  // The set-up flag keeps its default of true here, and the identity comes from the outlet's host
  // and port instead of the local name.
  EXPECT_EQ(route_ticket_lines(order, ticket("k1", "Hot"), false, setup),
            (std::vector<TicketPart>{{"Bar", "net:192.168.1.80:9100", {"L3"}}}));
  // Routing and the lookup of the printer to print on must agree on the address; otherwise a part
  // counted as set up would have nowhere to go.
  const auto printer = kitchen_slip_printer("Bar", active_outlet_printer(setup, "Bar"), setup);
  ASSERT_TRUE(printer.has_value());
  EXPECT_EQ(printer->host, "192.168.1.80");
}

TEST_F(RoutedTickets, TheTicketsLinesAreSelectedByItsExactIdAndTheChosenOnes) {
  // Differs from k1 only by case, and the next one only by a leading space. Neither may be
  // selected, because ticket ids are compared exactly.
  line("L6", "BURGER", "K1");
  line("L7", "BURGER", " k1");
  // A line that was never put on a ticket, which must not be picked up even when its id is chosen.
  Line loose;
  loose.line_id = "L8";
  loose.item_code = "FRIES";
  order.lines.push_back(loose);
  // Keeps the difference between no choice, which means the whole ticket, and an empty choice,
  // which means no lines.
  const auto ids = [&](std::optional<std::vector<std::string>> chosen) {
    std::optional<std::span<const std::string>> given;
    // The span points into the lambda's own copy of the chosen ids, which lives until the lambda
    // returns.
    if (chosen) given = *chosen;
    std::vector<std::string> out;
    for (const TicketLine& line : select_ticket_lines(order.lines, ticket("k1", "Hot"), given, setup)) {
      out.push_back(line.line_id);
    }
    return out;
  };
  struct Case {
    std::optional<std::vector<std::string>> chosen;
    std::vector<std::string> selected;
  };
  // Choosing ids only narrows the ticket's lines. It cannot bring in lines from elsewhere, and
  // choosing L5, L2 still gives L2, L5.
  const std::vector<Case> cases = {
      {std::nullopt, {"L1", "L2", "L3", "L5"}},
      {std::vector<std::string>{}, {}},
      {std::vector<std::string>{"L4", "L6", "L7", "L8"}, {}},  // another ticket's, other cases, none
      {std::vector<std::string>{"L5", "L2"}, {"L2", "L5"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ids(c.chosen), c.selected);

  line("L9", "BURGER", "k1");
  line("L10", "SOUP", "k1");
  // k1 now has L1, L2, L3, L5, L9 and L10, so indexes 4 and 5 are the two lines just added. A
  // second BURGER must carry the full group path like the first, and SOUP gets an empty one.
  const std::vector<TicketLine> lines = select_ticket_lines(order.lines, ticket("k1", "Hot"), std::nullopt, setup);
  EXPECT_EQ(lines.front(), (TicketLine{"L1", "BURGER", {"Mains", "Food"}}));
  EXPECT_EQ(lines.at(4), (TicketLine{"L9", "BURGER", {"Mains", "Food"}}));
  EXPECT_EQ(lines.at(5), (TicketLine{"L10", "SOUP", {}}));
}

// Checks how a dispatch row recorded earlier is matched to the outlet's current printers after
// they were renamed or moved.
TEST_F(RoutedTickets, ARecordedRowFindsItsPrinterByKeyThenByName) {
  const auto outlet_printer = [](std::string id, std::string name, std::string host) {
    return KitchenPrinter{.id = std::move(id),
                          .printer_name = std::move(name),
                          .host = std::move(host),
                          .port = 9100,
                          .active = true,
                          .connection = KitchenPrinterConnection::network};
  };
  const KitchenPrinter grill = outlet_printer("kp1", "Grill", "192.168.1.50");
  // The key follows the address, not the id or the name: the cases below find a renamed printer
  // and one with another id by this same key.
  const std::string grill_key = kot_printer_key(grill);
  const std::vector<TicketLine> lines = select_ticket_lines(order.lines, ticket("k1", "Hot"), std::nullopt, setup);
  struct Case {
    const char* name;
    std::vector<KitchenPrinter> outlet;
    KotDispatchRow row;
    // Empty when none of the row's lines is left on the ticket, in which case there is nothing to
    // print.
    std::optional<KitchenSlip> slip;
  };
  const KitchenPrinter renamed = outlet_printer("kp1", "Hot line", "192.168.1.50");
  const KitchenPrinter moved = outlet_printer("kp1", "Grill", "192.168.1.90");
  // Has another id and name but the same address as Grill, so both share one key and the first in
  // the outlet's list is taken.
  const KitchenPrinter twin = outlet_printer("kp9", "Second", "192.168.1.50");
  // In the first case the row lists L3, L1, L3, L9 and gives L1, L3: the repeat is dropped, L9 is
  // not on the ticket, and the ticket's order wins. The slip keeps the recorded name and key even
  // when the printer found has a new name. If both address and name changed, the slip still exists
  // but has no outlet printer, although the id is the same.
  const std::vector<Case> cases = {
      {"lines of the row among the ticket's, in their order, once",
       {grill},
       {grill_key, "Grill", {"L3", "L1", "L3", "L9"}},
       KitchenSlip{"Grill", grill_key, {"L1", "L3"}, grill}},
      {"no line left", {grill}, {grill_key, "Grill", {"L4", "L9"}}, std::nullopt},
      {"renamed at the same address",
       {renamed},
       {grill_key, "Grill", {"L1"}},
       KitchenSlip{"Grill", grill_key, {"L1"}, renamed}},
      {"moved under its name", {moved}, {grill_key, "Grill", {"L1"}}, KitchenSlip{"Grill", grill_key, {"L1"}, moved}},
      {"both changed",
       {outlet_printer("kp1", "Hot line", "192.168.1.90")},
       {grill_key, "Grill", {"L1"}},
       KitchenSlip{"Grill", grill_key, {"L1"}, std::nullopt}},
      {"one endpoint, two printers",
       {twin, renamed},
       {grill_key, "Grill", {"L1"}},
       KitchenSlip{"Grill", grill_key, {"L1"}, twin}},
  };
  for (const Case& c : cases) {
    setup.outlet_printers = c.outlet;
    EXPECT_EQ(slip_from_dispatch_row(lines, setup, c.row), c.slip) << c.name;
  }

  // The renamed printer gets the cancel slip at its address, under the recorded name and key.
  setup.outlet_printers = {renamed};
  setup.dispatches["k1"] = {{grill_key, "Grill", {"L1", "L2"}}};
  EXPECT_EQ(route_ticket_lines(order, ticket("k1", "Hot"), true, setup),
            (std::vector<TicketPart>{{"Grill", "net:192.168.1.50:9100", {"L1", "L2"}, true, grill_key, renamed}}));
  // Rows that give no slip are the whole plan: the routing rules are not asked.
  const std::vector<std::string> voided = {"L3"};
  // L3 is not among the recorded L1 and L2, so the plan is empty. Asking the rules here would send
  // a cancel slip to Bar, which never got a ticket according to the rows.
  EXPECT_EQ(route_ticket_lines(order, ticket("k1", "Hot"), true, setup, voided), std::vector<TicketPart>{});
  // With no rows at all the rules apply again, limited to the voided line, so L3 goes to Bar
  // through Drinks.
  setup.dispatches.clear();
  EXPECT_EQ(route_ticket_lines(order, ticket("k1", "Hot"), true, setup, voided),
            (std::vector<TicketPart>{{"Bar", "local:Bar", {"L3"}, false}}));
}

TEST(PrinterIdentity, OneNetworkHostAndPortIsOnePrinter) {
  // Has a host, but is installed on the device and not reached over the network, so it is
  // identified by its name.
  auto installed = printer("Spooled", 80, false, "192.168.1.50");
  installed.connection = PrinterConnection::installed;
  auto other_port = printer("Second", 80, false, "192.168.1.50");
  other_port.port = 9101;
  const std::vector<PrinterConfig> printers = {printer("A", 80, false, "192.168.1.50"),
                                               printer("B", 58, true, "  192.168.1.50"),
                                               other_port,
                                               printer("V6", 80, false, "FD00:0:0:0:0:0:0:1"),
                                               printer("Named", 80, false, "Kitchen.LAN"),
                                               printer("Blank", 80, false, " "),
                                               installed};
  // Hosts are trimmed, and an IPv6 host is shortened and lowercased, so different spellings of one
  // address match. A host name keeps its case. The port is part of the identity, while a blank
  // host or a name missing from the list gives a local identity.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"A", "net:192.168.1.50:9100"},      {"B", "net:192.168.1.50:9100"},
      {"Second", "net:192.168.1.50:9101"}, {"V6", "net:fd00::1:9100"},
      {"Named", "net:Kitchen.LAN:9100"},   {"Blank", "local:Blank"},
      {"Spooled", "local:Spooled"},        {"Gone", "local:Gone"},
  };
  for (const auto& [name, identity] : cases) EXPECT_EQ(printer_identity(name, printers), identity) << name;
}

TEST_F(RoutedTickets, EachPartPrintsWithTheStationContextAndTheTicketSumsThemUp) {
  // The station names no printer. It only adds the title and the second language, since the
  // kitchen printers' item groups decide where the lines go.
  stations(R"([{"name":"Hot","station_name":"HOT LINE","second_language":"ar"}])");
  setup.copies = 3;
  // L6 and L7 route to Grill, L8 falls to the default Pass, and L9 goes to Bar, so k4 is the
  // ticket split over two printers.
  line("L6", "BURGER", "k3");
  line("L7", "FRIES", "k4");
  line("L8", "SOUP", "k4");
  line("L9", "COLA", "k5");
  printing.slip_answers["k3/Grill"] = slip("Grill", {}, true, std::nullopt, true);
  printing.slip_answers["k4/Grill"] = slip("Grill", {}, false, "paper out");
  printing.slip_answers["k4/Pass"] = slip("Pass", {}, false, "offline");

  // One unconfirmed slip makes the whole ticket unconfirmed, though it still counts as ok.
  auto k3 = outcome("k3", "Hot", "Grill", true, std::nullopt, true);
  k3.slips = {slip("Grill", {"L6"}, true, std::nullopt, true)};
  // Both of k4's slips fail. The ticket shows the printer and problem of the first, Grill with
  // "paper out", and the slips keep the details of each.
  auto k4 = outcome("k4", "Hot", "Grill", false, "paper out");
  k4.slips = {slip("Grill", {"L7"}, false, "paper out"), slip("Pass", {"L8"}, false, "offline")};
  // Bar is not set up here: its slip is reported without being printed.
  auto k5 = outcome("k5", "Hot", "Bar", false, "Printer Bar is not set up on this device");
  k5.slips = {not_set_up("Bar", {"L9"})};
  EXPECT_EQ(print({ticket("k3", "Hot"), ticket("k4", "Hot"), ticket("k5", "Hot"), ticket("k6", "Cold")}),
            (std::vector<PrintedKot>{k3, k4, k5, outcome("k6", "Cold", {}, false)}));
  using Part = ScriptedPrinting::Part;
  // There is no entry for k5, because a printer that is not set up is reported without asking the
  // seam.
  EXPECT_EQ(printing.parts, (std::vector<Part>{{"k3/Grill", {"L6"}, "Window 1", "HOT LINE", true, 3},
                                               {"k4/Grill", {"L7"}, "Window 1", "HOT LINE", true, 3},
                                               {"k4/Pass", {"L8"}, "Window 1", "HOT LINE", true, 3}}));
  // Routed tickets go out as slips only; the layout and send used for whole station tickets must
  // not print them a second time.
  EXPECT_TRUE(printing.sent.empty());

  // A reprint sent to a chosen printer takes the whole ticket there.
  printing.parts.clear();
  // The rules would split L7 and L8 between Grill and Pass. A chosen printer takes both in one
  // slip, even though Front is not a kitchen printer.
  auto to_front = outcome("k4", "Hot", "Front", true);
  to_front.slips = {slip("Front", {"L7", "L8"}, true)};
  EXPECT_EQ(print({ticket("k4", "Hot")}, true, "Front"), std::vector<PrintedKot>{to_front});
  auto to_bar = outcome("k4", "Hot", "Bar", false, "Printer Bar is not set up on this device");
  to_bar.slips = {not_set_up("Bar", {"L7", "L8"})};
  EXPECT_EQ(print({ticket("k4", "Hot")}, true, "Bar"), std::vector<PrintedKot>{to_bar});
  // Only Front was asked to print; the attempt at Bar ended in a report.
  EXPECT_EQ(printing.parts.size(), 1u);
}

TEST(KitchenPrintPlan, LoadsPrintersOptionsTranslationsAndWhatTheOrdersTicketsNeed) {
  // Declared before the connection, so it outlives the open database: locals are destroyed in
  // reverse order.
  pos::testing::TempDir dir;
  pos::Connection db = testing::open_restaurant_database(dir / "tovira-restaurant.db", testing::kPricingNow);
  const std::vector<PrinterConfig> printers = {printer("Grill", 80), printer("Front", 58, true)};
  db.execute("INSERT INTO rest_meta (key, value) VALUES ('printers', ?1)", printer_configs_json(printers));
  // Only the records of the order's items and of its modifiers' groups are read.
  const std::string soup_translation = R"({"name":"SOUP-ar","item_code":" SOUP "})";
  const std::string spice = R"({"name":"Spice","options":[]})";
  testing::put_master(db, "item_translation", "SOUP-ar", soup_translation);
  // TEAPOT begins with TEA, which is on the order, so this record would slip in if codes were
  // matched by prefix.
  testing::put_master(db, "item_translation", "TEAPOT-ar", R"({"name":"TEAPOT-ar","item_code":"TEAPOT"})");
  testing::put_master(db, "item_translation", "BURGER-ar", R"({"name":"BURGER-ar","item_code":"BURGER"})");
  testing::put_master(db, "modifier_group", "Spice", spice);
  testing::put_master(db, "modifier_group", "Sauce", R"({"name":"Sauce","options":[]})");
  testing::put_item(db, "SOUP");
  testing::put_item(db, "BURGER");
  testing::put_item(db, "TEA");
  db.execute("UPDATE item SET item_name_ar = ' حساء ' WHERE item_code = 'SOUP'");
  db.execute("UPDATE item SET item_group = 'Drinks' WHERE item_code = 'TEA'");
  // The later row is inserted first, yet Grill's row is expected first in the result. The k9 row
  // belongs to no ticket of this order and must not be loaded.
  db.execute(
      "INSERT INTO rest_kot_dispatch (kot_local_id, printer_key, printer_name, lines_json, printed_at) VALUES "
      "('k1', 'pb', 'Bar', '[\"L2\"]', '2026-12-26T10:00:05.000Z'), "
      "('k1', 'pa', 'Grill', '[\"L1\"]', '2026-12-26T10:00:00.000Z'), "
      "('k9', 'pa', 'Grill', '[\"L9\"]', '2026-12-26T10:00:00.000Z')");
  // A blank Arabic name counts as none, so TEA gets no entry, while SOUP's name is stored trimmed.
  db.execute("UPDATE item SET item_name_ar = '  ' WHERE item_code = 'TEA'");
  OrderState order;
  // SOUP appears twice but its translation must be loaded once. GONE has no item row, which must
  // not make the plan fail.
  for (const char* code : {"SOUP", "TEA", "SOUP", "GONE"}) {
    Line line;
    line.item_code = code;
    order.lines.push_back(line);
  }
  Modifier hot;
  // Only this group's record is needed. Sauce is stored too, but no modifier on the order uses it.
  hot.group = "Spice";
  hot.option = "hot";
  order.lines[1].modifiers = {hot};
  // k2 has no dispatch row, and the expected map has no entry for it instead of an empty list.
  order.kots = {ticket("k1", "Hot"), ticket("k2", "Hot")};

  const auto fonts = pos::testing::noto_print_fonts();
  ASSERT_NE(fonts, nullptr);
  db.execute("INSERT INTO rest_meta (key, value) VALUES ('print_options', ?1)",
             R"({"kotMode":"manual","kotOnBillPrinter":true,"kotCopies":2})");
  OutletEnv env;
  KitchenPrinter grill{
      .id = "kp1", .printer_name = "Grill", .items = {"SOUP"}, .item_groups = {"Mains"}, .active = true};
  // Inactive, so it must not become a route for any line.
  KitchenPrinter resting{.id = "kp2", .printer_name = "Pass", .active = false};
  env.printers = {grill, resting};
  env.default_printer = "Grill";
  // Drinks sits under Food, which sits under a group that names Drinks again.
  env.item_groups = {{"Drinks", "Food", 0, 0, std::nullopt}, {"Food", "Drinks", 0, 0, std::nullopt}};
  const auto setup = plan_kitchen_print(db, env, order, fonts);
  // Stops here on failure with the error's message, because the checks below read the loaded
  // setup.
  ASSERT_TRUE(setup) << setup.error().message;
  EXPECT_EQ(setup->fonts, fonts);
  EXPECT_EQ(setup->printers, printers);
  EXPECT_EQ(setup->item_translations, std::vector<pos::JsonValue>{json(soup_translation)});
  EXPECT_EQ(setup->modifier_groups, std::vector<pos::JsonValue>{json(spice)});
  EXPECT_EQ(setup->arabic_item_names, (std::map<std::string, std::string>{{"SOUP", "حساء"}}));
  EXPECT_EQ(setup->item_group_paths, (std::map<std::string, std::vector<std::string>>{{"TEA", {"Drinks", "Food"}}}));
  EXPECT_EQ(
      setup->dispatches,
      (std::map<std::string, std::vector<KotDispatchRow>>{{"k1", {{"pa", "Grill", {"L1"}}, {"pb", "Bar", {"L2"}}}}}));
  EXPECT_EQ(setup->mode, KotMode::manual);
  // Comes from kotOnBillPrinter in the stored options, as the mode comes from kotMode and the
  // copies from kotCopies.
  EXPECT_TRUE(setup->fall_back_to_default);
  EXPECT_EQ(setup->copies, 2u);
  // The route lists groups before item codes, so Mains comes before SOUP, and Grill is the only
  // entry because Pass is inactive.
  EXPECT_EQ(setup->kitchen_printers, (std::vector<KitchenPrinterRoute>{{"Grill", {"Mains"}, {"SOUP"}}}));
  EXPECT_EQ(setup->default_kitchen_printer, "Grill");
}

}  // namespace
}  // namespace restaurant
