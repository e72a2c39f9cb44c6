#include "restaurant-core/src/service/kitchen/kitchen_slip_printing.hpp"

#include <chrono>
#include <cstdint>
#include <exception>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/time_zone.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "restaurant-core/src/kitchen/printer_rules.hpp"
#include "restaurant-core/src/kot_queue/kot_queue.hpp"
#include "restaurant-core/src/printing/kitchen_slips.hpp"
#include "restaurant-core/src/printing/printer_lookup.hpp"
#include "restaurant-core/src/records/printing/printer_hosts.hpp"

namespace restaurant {
namespace {

using std::chrono::days;

struct TimeTexts {
  std::string date_time;  // "%d/%m/%Y %H:%M"
  std::string time;       // "%H:%M"
};

TimeTexts time_texts(const std::optional<std::string>& zone, pos::Instant now) {
  const std::chrono::local_seconds wall =
      pos::local_wall_time(zone ? std::optional<std::string_view>(*zone) : std::nullopt, now);
  const auto day = std::chrono::floor<days>(wall);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss clock{wall - day};
  std::string time = fmt::format("{:02}:{:02}", clock.hours().count(), clock.minutes().count());
  std::string date_time = fmt::format("{:02}/{:02}/{:04} {}", static_cast<unsigned>(date.day()),
                                      static_cast<unsigned>(date.month()), static_cast<int>(date.year()), time);
  return {std::move(date_time), std::move(time)};
}

TicketLayoutInput layout_input(const KitchenTicketContent& content, std::string time_text) {
  TicketLayoutInput input{.station_name = content.station_title,
                          .translations = content.translations,
                          .words = content.words,
                          .table_label = content.table_label,
                          .fonts = content.fonts,
                          .time_text = std::move(time_text)};
  if (!content.voided_line_ids.empty()) input.void_lines = content.voided_line_ids;
  input.cancelled = content.cancelled;
  const std::optional<std::string>& provider = content.order.source_platform;
  if (provider && !pos::is_blank(*provider)) input.provider_name = std::string(pos::trim(*provider));
  return input;
}

std::span<const std::uint8_t> as_bytes(std::string_view bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

PrintedSlip failed_slip(PrintedSlip slip, const PrintFailureStatus& status) {
  slip.problem = status.message;
  slip.reason = status.reason();
  return slip;
}

}  // namespace

ServiceTicketPrinting::ServiceTicketPrinting(const RestaurantService& service, const OutletEnv& env)
    : service_(service), zone_(env.profile.site_timezone) {}

ServiceTicketPrinting::~ServiceTicketPrinting() {
  try {
    record_dispatches();
  } catch (const std::exception& error) {
    warn_dispatches_not_recorded(error.what());
  }
}

namespace {

template <class Dispatches>
Result<void> record_all(pos::Connection& db, const Dispatches& dispatched) {
  pos::Savepoint savepoint(db);
  for (const auto& slip : dispatched) {
    TRY(record_kot_dispatch(db, slip.kot, slip.printer_key, slip.printer, slip.lines, slip.at, slip.confirmed));
  }
  savepoint.release();
  return {};
}

void log_unrecorded(const Result<void>& recorded) {
  if (!recorded) warn_dispatches_not_recorded(recorded.error().message);
}

}  // namespace

void ServiceTicketPrinting::record_dispatches() {
  if (dispatched_.empty()) return;
  const std::vector<Dispatch> dispatched = std::exchange(dispatched_, {});
  log_unrecorded(job_result(service_.app().db_task([&](pos::Connection& db) { return record_all(db, dispatched); })));
}

bool ServiceTicketPrinting::record_dispatches(pos::Connection& db) {
  if (dispatched_.empty()) return false;
  const std::vector<Dispatch> dispatched = std::exchange(dispatched_, {});
  log_unrecorded(job_result(pos::job_guarded([&] { return record_all(db, dispatched); })));
  return true;
}

std::expected<std::string, std::string> ServiceTicketPrinting::layout_kitchen_ticket(
    const KitchenTicketLayout& layout) {
  const TimeTexts times = time_texts(zone_, service_.clock().now());
  const auto bytes = restaurant::layout_kitchen_ticket(layout.paper, layout.content.order, layout.content.ticket,
                                                       layout_input(layout.content, times.time));
  if (!bytes) return std::unexpected(bytes.error().message);
  return std::string(bytes->begin(), bytes->end());
}

std::expected<PrintJobAnswer, std::string> ServiceTicketPrinting::send_print_job(const PrinterConfig& printer,
                                                                                 std::string_view bytes) {
  const auto answer = service_.printers().print(printer, as_bytes(bytes));
  // Shown to the kitchen and kept in the queue: the printer by name, never its address.
  if (!answer) return std::unexpected(print_failure_status(printer.name, answer.error()).message);
  return PrintJobAnswer{.unconfirmed = *answer};
}

PrintedSlip ServiceTicketPrinting::print_kitchen_slips(const KitchenSlipRequest& request) {
  const KitchenTicketContent& content = request.content;
  const PrinterConfig& printer = request.printer;
  PrintedSlip slip;
  slip.printer = printer.name;
  slip.printer_key = std::string(request.printer_key);
  slip.lines.assign(request.line_ids.begin(), request.line_ids.end());

  const pos::Instant now = service_.clock().now();
  const TimeTexts times = time_texts(zone_, now);
  TicketLayoutInput input = layout_input(content, times.time);
  input.printer_part = TicketPrinterPart{.printer_name = printer.name,
                                         .line_ids = request.line_ids,
                                         .time_text = times.date_time,
                                         .reprint = content.reprint,
                                         .bilingual = content.arabic_font};
  const auto bytes = restaurant::layout_kitchen_ticket(printer.profile, content.order, content.ticket, input);
  if (!bytes) {
    pos::log_warn(fmt::format("kitchen ticket {} not laid out: {}", content.ticket.local_id, bytes.error().message));
    return failed_slip(std::move(slip), print_failure_status(printer.name, bytes.error()));
  }
  const std::string job = repeat_copies(std::string(bytes->begin(), bytes->end()), request.copies);
  const auto answer = service_.printers().print(printer, as_bytes(job));
  if (!answer) {
    pos::log_warn(fmt::format("kitchen ticket {} not printed on {}: {}", content.ticket.local_id,
                              printer_display_name(printer.name),
                              wire_name(RestaurantError::from_core(answer.error().error).code)));
    return failed_slip(std::move(slip), print_failure_status(printer.name, answer.error()));
  }
  slip.ok = true;
  slip.unconfirmed = *answer;
  // What a printer got counts new tickets only: cancel and void slips take nothing to cook.
  if (content.voided_line_ids.empty() && !content.cancelled) {
    dispatched_.push_back({.kot = content.ticket.local_id,
                           .printer_key = slip.printer_key,
                           .printer = slip.printer,
                           .lines = slip.lines,
                           .at = now,
                           .confirmed = !slip.unconfirmed});
  }
  return slip;
}

std::vector<PrintedKot> print_kitchen_ticket(const RestaurantService& service, const KitchenTicketJob& job,
                                             const OutletEnv& env, const KitchenPrintSetup& plan) {
  ServiceTicketPrinting printing(service, env);
  std::vector<PrintedKot> printed = print_kitchen_tickets(job, env, plan, printing);
  printing.record_dispatches();
  return printed;
}

void keep_unprinted_slips(pos::Connection& db, const RestaurantService& service, std::span<const PrintedSlip> slips,
                          const OrderRecord& order, const KotRecord& kot, std::string_view kind) {
  const pos::Instant now = service.clock().now();
  const auto kept =
      job_result(pos::job_guarded([&] { return keep_unprinted_slips(db, order, kot, kind, slips, now); }));
  if (!kept) warn_slips_not_kept(kept.error().message);
}

void keep_unprinted_slips(const RestaurantService& service, std::span<const PrintedSlip> slips,
                          const OrderRecord& order, const KotRecord& kot, std::string_view kind) {
  const auto ran =
      service.app().db_task([&](pos::Connection& db) { keep_unprinted_slips(db, service, slips, order, kot, kind); });
  if (!ran) warn_slips_not_kept(ran.error().message);
}

void warn_dispatches_not_recorded(std::string_view why) {
  pos::log_warn(fmt::format("what the printer got is not recorded: {}", why));
}

void warn_slips_not_kept(std::string_view why) { pos::log_warn(fmt::format("unprinted slips not kept: {}", why)); }

}  // namespace restaurant
