/*
 * Checks how printed_kot_report sums up one ticket's printing from the jobs still in the print
 * queue. An empty queue reads as printed; jobs left over become slips, and the first of them also
 * fills the printer and problem of the report itself. The helpers fix the ticket id to "k1" and
 * give each job the same lines and reason, so the tests vary just what the report selects on.
 */
#include "restaurant-core/src/qr/kitchen_report.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace restaurant {
namespace {

KotPrintJob job(std::string kot, std::string kind, std::string key, std::optional<std::string> printer,
                std::optional<std::string> error) {
  KotPrintJob out;
  out.kot_local_id = std::move(kot);
  out.kind = std::move(kind);
  out.printer_key = std::move(key);
  out.printer_name = std::move(printer);
  out.last_error = std::move(error);
  out.reason = "no_answer";
  out.lines = {"b1"};
  return out;
}

KotRecord ticket(std::optional<std::string> station) {
  KotRecord out;
  out.local_id = "k1";
  out.station = std::move(station);
  return out;
}

TEST(PrintedKotReport, ListsTheTicketsSlipsStillWaiting) {
  // The first four jobs must be left out: another ticket's, a cancel, a void, and one of k1 with
  // an empty printer key. Each has its own error text, so a job let in by mistake would show up in
  // the problem or the slip count.
  const std::vector<KotPrintJob> queue = {
      job("k2", "ticket", "net:grill", "Grill", "other ticket"),
      job("k1", "cancel", "net:grill", "Grill", "a cancel"),
      job("k1", "void", "net:grill", "Grill", "a void"),
      job("k1", "ticket", "", "Grill", "the unsplit ticket"),
      job("k1", "ticket", "net:grill", "Grill", "Printer Grill: no answer"),
      job("k1", "ticket", "net:bar", std::nullopt, std::nullopt),
  };

  const PrintedKot nothing = printed_kot_report(ticket(std::nullopt), {});
  EXPECT_TRUE(nothing.ok);
  EXPECT_EQ(nothing.station, "");
  EXPECT_EQ(nothing.printer, std::nullopt);
  EXPECT_EQ(nothing.problem, std::nullopt);
  EXPECT_TRUE(nothing.slips.empty());

  const PrintedKot waiting = printed_kot_report(ticket("grill"), queue);
  EXPECT_FALSE(waiting.ok);
  EXPECT_FALSE(waiting.unconfirmed);
  EXPECT_EQ(waiting.kot, "k1");
  EXPECT_EQ(waiting.station, "grill");
  EXPECT_EQ(waiting.printer, "Grill");
  EXPECT_EQ(waiting.problem, "Printer Grill: no answer");
  ASSERT_EQ(waiting.slips.size(), 2u);
  EXPECT_EQ(waiting.slips[0], (PrintedSlip{.printer = "Grill",
                                           .printer_key = "net:grill",
                                           .lines = {"b1"},
                                           .ok = false,
                                           .problem = "Printer Grill: no answer",
                                           .reason = "no_answer",
                                           .unconfirmed = false}));
  // A job without a printer name gives an empty text, while a missing error stays unset.
  EXPECT_EQ(waiting.slips[1].printer, "");
  EXPECT_EQ(waiting.slips[1].problem, std::nullopt);
}

}  // namespace
}  // namespace restaurant
