/*
 * Asks for the sales report through the service and checks who may have it, in which order the
 * input is examined and what happens when a section is to be printed. The printing test sends its
 * job to a listener on the local machine and looks at the text that arrives. A problem with
 * printing is reported beside the report and does not replace it.
 */
#include "restaurant-core/src/service/day/sales_report.hpp"

#include <chrono>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/loopback_printer.hpp"
#include "restaurant-core/src/printing/printer_list.hpp"
#include "restaurant-core/src/records/printing/printer_checks.hpp"
#include "restaurant-core/src/service/settle/bill_printer.hpp"
#include "restaurant-core/tests/support/day_till.hpp"

namespace restaurant {
namespace {

using ::testing::HasSubstr;

// With no dates given the report covers the till's current business day, and with no section
// chosen the print outcome stays empty.
TEST(SalesReportService, AManagerGetsTheReportAndOthersAreRefusedFirst) {
  testing::DayTill day;
  const auto answer = sales_report(day.service, SalesReportInput{});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->report.business_date_from, "2025-03-02");
  EXPECT_EQ(answer->report.device_name, "Till 2");
  EXPECT_EQ(answer->report.device_short, "T2");
  EXPECT_EQ(answer->report.precision, 3U);
  EXPECT_EQ(answer->print, std::nullopt);

  // The date is read first, then the second; only then the range.
  const auto bad =
      sales_report(day.service, SalesReportInput{.date_from = " 2025-02-30 ", .date_to = "x", .print = std::nullopt});
  // Both dates are bad, so the message shows which is read first. 30 February has the right form
  // but does not exist, and the text quoted in the error has lost its surrounding blanks.
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), RestaurantError(ErrorCode::validation, "2025-02-30: not a date (YYYY-MM-DD)"));

  day.till.stand_ins.acting_user->answer = std::optional<std::string>("omar");
  // The date is unreadable as well, yet the answer is a permission error: the role is checked
  // before the input.
  const auto refused = sales_report(
      day.service, SalesReportInput{.date_from = "nonsense", .date_to = std::nullopt, .print = std::nullopt});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, ErrorCode::permission);
}

// The same input is sent twice, first with no printer saved and then with one. The first call
// still succeeds as a report, and only its print outcome carries the problem.
TEST(SalesReportService, ASectionPrintsAsOneJobOnTheBillPrinter) {
  testing::DayTill day;
  const std::unique_ptr<RestaurantService> service = testing::printing_service(day.till);
  const SalesReportInput input{.date_from = std::nullopt, .date_to = std::nullopt, .print = SalesReportKind::daily};
  const auto unprinted = sales_report(*service, input);
  ASSERT_TRUE(unprinted) << unprinted.error().message;
  EXPECT_EQ(unprinted->print,
            (PrintOutcome{.ok = false, .printer = std::nullopt, .problem = std::string(kNoBillPrinter)}));

  // The listener has to exist before the printer is saved, because the saved entry needs its port.
  pos::testing::LoopbackPrinter front("127.0.0.1", pos::testing::read_to_end);
  day.till.on_database([&](pos::Connection& db) {
    const PrinterConfig printer{.name = "Front",
                                .connection = PrinterConnection::network,
                                .host = "127.0.0.1",
                                .port = front.port(),
                                .profile = printer_profile_80mm(),
                                .receipt = true};
    ASSERT_TRUE(save_printer_list(db, std::span<const PrinterConfig>(&printer, 1)));
  });
  // The service object is the one built before the printer was saved, so it must pick up the new
  // list without being created again.
  const auto printed = sales_report(*service, input);
  ASSERT_TRUE(printed) << printed.error().message;
  EXPECT_EQ(printed->print, (PrintOutcome{.ok = true, .printer = "Front"}));
  // Finding both the title and the closing line shows that the job arrived from its start to its
  // end.
  EXPECT_THAT(front.received(), HasSubstr("DAILY SALES REPORT"));
  EXPECT_THAT(front.received(), HasSubstr("End of report"));
}

}  // namespace
}  // namespace restaurant
