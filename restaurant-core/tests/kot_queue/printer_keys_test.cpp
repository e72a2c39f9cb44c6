/*
 * Checks how a kitchen printer is identified and looked up. A printer's endpoint text, a network
 * address or a local name, is turned into a short key, and queue and dispatch data refer to
 * printers by that key. The remaining tests cover finding a printer again by key or name, the
 * index that maps items and item groups to printer ids, and the test of whether a printer already
 * got certain lines.
 */
#include "restaurant-core/src/kot_queue/printer_keys.hpp"

#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "restaurant-core/src/records/printing/printer_hosts.hpp"

namespace restaurant {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;

// Active by default, since an inactive printer is left out of the item and group routes; the index
// test turns one off to show it.
KitchenPrinter printer(std::string id, std::string name, std::int64_t sort_order = 0) {
  KitchenPrinter out;
  out.id = std::move(id);
  out.printer_name = std::move(name);
  out.sort_order = sort_order;
  out.active = true;
  return out;
}

// The name serves as the id too, so it is copied here and not moved. The host is optional to allow
// a network printer without one.
KitchenPrinter network(std::string name, std::optional<std::string> host, std::uint16_t port = 9100) {
  KitchenPrinter out = printer(name, name);
  out.connection = KitchenPrinterConnection::network;
  out.host = std::move(host);
  out.port = port;
  return out;
}

TEST(PrinterKeys, EndpointsAndTheirKeys) {
  // Has a host but is not set up as a network printer, so the host must be ignored and the name
  // used: "local:Bar".
  KitchenPrinter device = printer("d", "Bar");
  device.host = "10.0.0.9";
  const struct {
    KitchenPrinter printer;
    std::string endpoint;
  } cases[] = {
      {network("Grill", "fd00:0:0::10"), "net:fd00::10:9100"}, {network("Grill 2", " fd00::10 "), "net:fd00::10:9100"},
      {network("Fry", "10.0.0.7", 9101), "net:10.0.0.7:9101"}, {network("Blank", "  "), "local:Blank"},
      {network("None", std::nullopt), "local:None"},           {device, "local:Bar"},
  };
  // The host is trimmed and written in its short form, so "fd00:0:0::10" and " fd00::10 " both
  // give "net:fd00::10:9100". A blank or absent host falls back to the local form with the
  // printer's name.
  for (const auto& [kitchen_printer, endpoint] : cases) {
    EXPECT_EQ(printer_endpoint(kitchen_printer), endpoint);
    EXPECT_EQ(kot_printer_key(kitchen_printer), printer_key_for_name(endpoint));
  }
  EXPECT_THAT(kot_printer_key(cases[0].printer), MatchesRegex("p[0-9a-f]{16}"));
  // One address, one key, whatever the printers are called.
  EXPECT_EQ(kot_printer_key(cases[0].printer), kot_printer_key(cases[1].printer));
  // Given just a name, the function returns the key of a local printer with that name.
  EXPECT_EQ(kot_printer_key("Bar"), kot_printer_key(device));
}

// The key decides when it matches: Grill's key finds Grill although the name passed is "Bar".
// Otherwise the name is compared as it stands, without trimming or folding case, and the first of
// two equal names wins.
TEST(PrinterKeys, FindsByKeyThenByExactName) {
  const std::vector<KitchenPrinter> printers = {network("Grill", "10.0.0.7"), printer("b1", "Bar"),
                                                printer("b2", "Bar")};
  EXPECT_EQ(find_dispatch_printer(printers, "p0000000000000000", "Bar")->id, "b1");
  EXPECT_EQ(find_dispatch_printer(printers, kot_printer_key(printers[0]), "Bar")->id, "Grill");
  EXPECT_EQ(find_dispatch_printer(printers, "p0000000000000000", "bar"), std::nullopt);
  EXPECT_EQ(find_dispatch_printer(printers, "p0000000000000000", " Bar"), std::nullopt);
}

// The input breaks the simple cases on purpose: two printers with id x, two whose trimmed name is
// Bar, an inactive one, and an item list with a duplicate and a blank.
TEST(PrinterKeys, IndexOrdersAndRoutes) {
  KitchenPrinter late = printer("x", "Bar", 5);
  late.items = {"TEA", "", "TEA"};
  KitchenPrinter early = printer("y", " Bar ", 1);
  early.items = {"TEA"};
  early.item_groups = {"Drinks"};
  KitchenPrinter off = printer("z", "Cold", 0);
  off.active = false;
  off.items = {"TEA"};
  KitchenPrinter same_sort = printer("w", "Alpha", 5);
  same_sort.item_groups = {"Drinks"};
  KitchenPrinter replaced = printer("x", "Old", 9);
  const PrinterIndex index = build_printer_index(std::vector{replaced, late, early, off, same_sort});

  std::vector<std::string> ordered;
  for (const KitchenPrinter& each : index.ordered) ordered.push_back(each.id);
  // Sorted by sort_order, then name: w (Alpha) goes before x (Bar) at 5. The inactive z is still
  // listed here, though it is missing from the TEA route.
  EXPECT_THAT(ordered, ElementsAre("z", "y", "w", "x", "x"));
  EXPECT_EQ(index.by_id.at("x").printer_name, "Bar");
  // " Bar " is indexed under its trimmed name, and y with sort order 1 wins over x with 5.
  EXPECT_EQ(index.by_name.at("Bar").id, "y");
  // TEA is listed twice on x, but x appears once. Routes follow the sorted order, not the input
  // order.
  EXPECT_THAT(index.by_item.at("TEA"), ElementsAre("y", "x"));
  EXPECT_EQ(index.by_item.count(""), 0u);
  EXPECT_THAT(index.by_item_group.at("Drinks"), ElementsAre("y", "w"));
}

TEST(PrinterKeys, TicketLinesAndWhatPrintersGot) {
  std::vector<Line> lines(3);
  lines[0].line_id = "a";
  lines[0].kot = "K1";
  lines[1].line_id = "b";
  lines[2].line_id = "c";
  lines[2].kot = "K1";
  // Line b has no ticket and is skipped; the ids found stay in line order, and the ticket id must
  // match in case.
  EXPECT_THAT(kot_line_ids(lines, "K1"), ElementsAre("a", "c"));
  EXPECT_TRUE(kot_line_ids(lines, "k1").empty());

  const std::map<std::string, std::vector<KotDispatchRow>> dispatch = {
      {"K1", {{"p1", "Bar", {"a"}}, {"p2", "Grill", {"b", "c"}}}}};
  const std::vector<std::string> wanted = {"x", "c"};
  // One shared line is enough: p2 got b and c, and c is wanted. An unknown KOT or an empty map
  // simply answers no.
  EXPECT_TRUE(dispatch_has_any_line(dispatch, "K1", "p2", wanted));
  EXPECT_FALSE(dispatch_has_any_line(dispatch, "K1", "p1", wanted));
  EXPECT_FALSE(dispatch_has_any_line(dispatch, "K2", "p2", wanted));
  EXPECT_FALSE(dispatch_has_any_line({}, "K1", "p2", wanted));
}

}  // namespace
}  // namespace restaurant
