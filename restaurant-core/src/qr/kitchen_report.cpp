/*
 * Turns the kitchen print queue into the report on one ticket, read from the jobs passed in and
 * nothing else. A job left in the queue counts as a slip not yet printed, whatever its error.
 */
#include "restaurant-core/src/qr/kitchen_report.hpp"

namespace restaurant {

PrintedSlip printed_slip_for_job(const KotPrintJob& job) {
  PrintedSlip slip;
  slip.printer = job.printer_name.value_or("");
  slip.printer_key = job.printer_key;
  slip.lines = job.lines;
  slip.ok = false;
  slip.problem = job.last_error;
  slip.reason = job.reason;
  slip.unconfirmed = false;
  return slip;
}

PrintedKot printed_kot_report(const KotRecord& ticket, std::span<const KotPrintJob> jobs) {
  PrintedKot report;
  report.kot = ticket.local_id;
  report.station = ticket.station.value_or("");
  for (const KotPrintJob& job : jobs) {
    if (job.kot_local_id != ticket.local_id || job.kind != "ticket" || job.printer_key.empty()) continue;
    report.slips.push_back(printed_slip_for_job(job));
  }
  if (!report.slips.empty()) {
    report.printer = report.slips.front().printer;
    report.problem = report.slips.front().problem;
  }
  // No slip means ok with an empty printer and problem, whether the jobs have left the queue or
  // never had a printer key.
  report.ok = report.slips.empty();
  report.unconfirmed = false;
  return report;
}

}  // namespace restaurant
