/*
 * Builds a report for a shift, prints it to a loopback printer and searches the received bytes for
 * its text; a second test checks that a receipt heading is refused when no outlet is cached. The
 * outlet and the printer list must be stored before printing.
 */
#include "restaurant-core/src/service/settle/shift_report.hpp"

#include <chrono>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/loopback_printer.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/printing/printer_list.hpp"
#include "restaurant-core/src/records/printing/printer_checks.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using ::testing::HasSubstr;

TEST(ShiftReport, PrintsOneJobOnTheBillPrinter) {
  testing::ServiceOnDisk disk{std::chrono::sys_days{std::chrono::year{2026} / 3 / 14}};
  disk.set_up_outlet();
  const std::unique_ptr<RestaurantService> service = testing::printing_service(disk);
  // Created before the printer list is saved, because the list needs the port it listens on.
  pos::testing::LoopbackPrinter front("127.0.0.1", pos::testing::read_to_end);
  disk.on_database([&](pos::Connection& db) {
    // The receipt flag marks this entry as the bill printer, where the report is expected to come
    // out.
    const PrinterConfig printer{.name = "Front",
                                .connection = PrinterConnection::network,
                                .host = "127.0.0.1",
                                .port = front.port(),
                                .profile = printer_profile_80mm(),
                                .receipt = true};
    ASSERT_TRUE(save_printer_list(db, std::span<const PrinterConfig>(&printer, 1)));
  });
  // No closing time is given, and the printed text accordingly speaks of sales so far.
  pos::ShiftSummaryView shift{.local_id = "S1", .shift_number = "4", .opened_at = "2026-03-14T08:00:00Z"};
  const auto report = build_shift_report(*service, shift);
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(report->shift_number, "4");

  const auto printed = print_shift_report(*service, *report);
  ASSERT_TRUE(printed) << printed.error().message;
  EXPECT_EQ(*printed, (PrintOutcome{.ok = true, .printer = "Front"}));
  EXPECT_THAT(front.received(), HasSubstr("SALES SO FAR (DAY OPEN)"));
  EXPECT_THAT(front.received(), HasSubstr("The day is still open"));
}

TEST(ShiftReport, TheHeadingNeedsACachedOutlet) {
  pos::testing::TempDir dir;
  // A new database without set_up_outlet, so the heading has no outlet to read and must answer
  // not_found.
  pos::Connection db = testing::open_restaurant_database(dir / "t.db", std::chrono::sys_days{});
  const auto heading = receipt_heading_job(db);
  ASSERT_FALSE(heading);
  EXPECT_EQ(heading.error(), RestaurantError(ErrorCode::not_found, "No outlet"));
}

}  // namespace
}  // namespace restaurant
