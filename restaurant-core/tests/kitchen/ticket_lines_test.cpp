/*
 * Checks which of a ticket's lines go to one printer, given the item groups listed by the station
 * and by the printer.
 */
#include "restaurant-core/src/kitchen/ticket_lines.hpp"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace restaurant {
namespace {

Line line(const char* id, const char* code, const char* kot) {
  Line out;
  out.line_id = id;
  out.item_code = code;
  out.kot = kot;
  return out;
}

TEST(TicketLinesForStation, TheStationAndThePrinterBothNarrowTheTicket) {
  // L4 belongs to k2 and must stay out of every result. BREAD has no entry in groups, so L3 comes
  // through only when both lists are empty.
  const std::vector<Line> lines = {line("L1", "SOUP", "k1"), line("L2", "COLA", "k1"), line("L3", "BREAD", "k1"),
                                   line("L4", "SOUP", "k2"), line("L5", "CAKE", "k1")};
  const std::map<std::string, std::string> groups = {{"SOUP", "Starters"}, {"COLA", "Drinks"}, {"CAKE", "Desserts"}};
  Kot ticket;
  ticket.local_id = "k1";
  struct Case {
    std::vector<std::string> station_groups;
    std::vector<std::string> printer_groups;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{}, {}, {"L1", "L2", "L3", "L5"}},  // nothing listed: the whole ticket, a line of no group too
      {{"Starters", "Desserts"}, {}, {"L1", "L5"}},
      {{}, {"Drinks"}, {"L2"}},
      {{"Starters", "Desserts"}, {"Desserts", "Drinks"}, {"L5"}},
      {{"Drinks"}, {"Starters"}, {}},
  };
  // An empty list restricts nothing and a filled one lets only its groups pass, and a line must
  // pass both: {Starters, Desserts} with {Desserts, Drinks} leaves just CAKE, which is L5.
  for (const Case& c : cases) {
    StationRoute station;
    station.item_groups = c.station_groups;
    KitchenPrinter printer;
    printer.item_groups = c.printer_groups;
    EXPECT_EQ(ticket_lines_for_station(lines, ticket, station, printer, groups), c.lines);
  }
}

}  // namespace
}  // namespace restaurant
