#pragma once

// Kitchen slips through the restaurant service: a ticket laid out and sent
// to this device's printers, what a kitchen printer got recorded, and the
// slips that did not print kept in the kitchen print queue for its retry.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/timestamp.hpp"
#include "restaurant-core/src/engine/state/order_record.hpp"
#include "restaurant-core/src/engine/state/outlet_env.hpp"
#include "restaurant-core/src/records/setup/status_views.hpp"
#include "restaurant-core/src/service/kitchen/order_kitchen_tickets.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

// The printing road of print_kitchen_tickets on the service's printers, its
// clock and its database; times print in the outlet's zone. What the
// printers got is recorded in one database job for all the slips printed
// since the last record, at record_dispatches() or when the printing ends.
class ServiceTicketPrinting final : public TicketPrintingSeam {
 public:
  ServiceTicketPrinting(const RestaurantService& service, const OutletEnv& env);
  ServiceTicketPrinting(const ServiceTicketPrinting&) = delete;
  ServiceTicketPrinting& operator=(const ServiceTicketPrinting&) = delete;
  ~ServiceTicketPrinting() override;

  // A station ticket: the "%H:%M" time, no printer part.
  std::expected<std::string, std::string> layout_kitchen_ticket(const KitchenTicketLayout& layout) override;
  // A failure answers the text its failure status shows users.
  std::expected<PrintJobAnswer, std::string> send_print_job(const PrinterConfig& printer,
                                                            std::string_view bytes) override;
  // One printer's slip. A failure is logged ("kitchen ticket {} not laid out:
  // {}", "kitchen ticket {} not printed on {}: {}") and answered with its
  // failure status; a ticket slip that printed is recorded as what the printer
  // got at the next record (a failure of that only logs "what the printer got
  // is not recorded: {}").
  PrintedSlip print_kitchen_slips(const KitchenSlipRequest& request) override;

  // Records what the printers got from the ticket slips printed since the
  // last record, all or none: in a database job of its own, or within the
  // caller's job on `db` (true when there was any to record).
  void record_dispatches();
  bool record_dispatches(pos::Connection& db);

 private:
  // A ticket slip a printer got, as printed.
  struct Dispatch {
    std::string kot;
    std::string printer_key;
    std::string printer;
    std::vector<std::string> lines;
    pos::Instant at;
    bool confirmed = false;
  };

  const RestaurantService& service_;
  std::optional<std::string> zone_;
  std::vector<Dispatch> dispatched_;
};

// The job's tickets laid out for their stations and printed on this device's
// printers through the service (print_kitchen_tickets on
// ServiceTicketPrinting): one outcome per ticket, never a failure as a whole.
std::vector<PrintedKot> print_kitchen_ticket(const RestaurantService& service, const KitchenTicketJob& job,
                                             const OutletEnv& env, const KitchenPrintSetup& plan);

// Keeps the slips of the ticket that did not print and ends the waiting rows
// of those that printed (see the store's keep_unprinted_slips), within the
// caller's job on `db` or in a database job of its own; `kind` is "ticket",
// "cancel" or "void". A failure is logged as "unprinted slips not kept: {}"
// and not returned.
void keep_unprinted_slips(pos::Connection& db, const RestaurantService& service, std::span<const PrintedSlip> slips,
                          const OrderRecord& order, const KotRecord& kot, std::string_view kind);
void keep_unprinted_slips(const RestaurantService& service, std::span<const PrintedSlip> slips,
                          const OrderRecord& order, const KotRecord& kot, std::string_view kind);

// The warnings of a write after printing that failed, with its cause.
void warn_dispatches_not_recorded(std::string_view why);  // "what the printer got is not recorded: {}"
void warn_slips_not_kept(std::string_view why);           // "unprinted slips not kept: {}"

}  // namespace restaurant
