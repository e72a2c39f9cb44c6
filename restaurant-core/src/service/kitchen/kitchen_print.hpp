#pragma once

// The kitchen print service: one waiting job of the kitchen print queue
// printed on this till or handed to the outlet hub, and its outcome written
// back to the queue. Printing never fails: what goes wrong on the way
// becomes the job's outcome.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "restaurant-core/src/engine/state/order_record.hpp"
#include "restaurant-core/src/kitchen/kitchen_printer.hpp"
#include "restaurant-core/src/kot_queue/kot_queue.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

inline constexpr std::string_view kRefusedChangeWaits =
    "The order's change was refused: waiting for the outlet hub's copy";
inline constexpr std::string_view kHubLacksTicket =
    "The outlet hub does not have this ticket yet: it prints it once the order's change reaches it";

// What printing one waiting job gave.
struct KitchenPrintOutcome {
  enum class Kind : std::uint8_t {
    printed,  // printed, or nothing is left to print for it
    split,    // a whole ticket became per-printer slips, none of which printed
    refused,  // it waits for something outside printing
    failed,   // the printer or the hub did not print it
  };

  Kind kind = Kind::printed;
  std::string text;                   // refused: what it waits for; failed: the problem
  std::optional<std::string> reason;  // failed only; none keeps the row's reason

  static KitchenPrintOutcome printed() { return {}; }
  static KitchenPrintOutcome split() { return {.kind = Kind::split, .text = {}, .reason = std::nullopt}; }
  static KitchenPrintOutcome refused(std::string message) {
    return {.kind = Kind::refused, .text = std::move(message), .reason = std::nullopt};
  }
  static KitchenPrintOutcome failed(std::string problem, std::optional<std::string> reason = std::nullopt) {
    return {.kind = Kind::failed, .text = std::move(problem), .reason = std::move(reason)};
  }

  bool operator==(const KitchenPrintOutcome&) const = default;
};

// A per-printer job prints as its printer's slip; a whole cancel or void slip
// on its station's printers from the stored ticket; a whole ticket, unless it
// printed elsewhere meanwhile or its order's change was refused, here or, on
// a terminal, by the outlet hub ("print_kots"; here while the hub is away and
// the hub-down rules let this till bill the order). A whole ticket printed
// here is marked printed on the order.
KitchenPrintOutcome print_queued_job(const RestaurantService& service, const KotQueueEntry& entry);

// The job's slip for its printer, or for `target` (a printer name) instead.
// With `reprint`, a ticket slip for a printer that already got any of its
// lines is marked as a reprint.
KitchenPrintOutcome print_job_slip(const RestaurantService& service, const KotQueueEntry& entry,
                                   const std::optional<std::string>& target, bool reprint);

// The whole ticket `kot` of `order` (a job of `kind` "ticket", "cancel" or
// "void", the void slip only for `void_lines`) on this till's printers of its
// station; slips of it that did not print are kept as per-printer jobs.
KitchenPrintOutcome print_station_ticket_here(const RestaurantService& service, const OrderRecord& order,
                                              const KotRecord& kot, std::string_view kind,
                                              std::span<const std::string> void_lines);

// The queue row of the entry after its outcome: gone (a void slip only for
// its printed lines) once printed or split, one attempt more otherwise. A
// failure is logged ("print queue not updated: {}") and not passed on.
void record_print_outcome(const RestaurantService& service, const KotQueueEntry& entry,
                          const KitchenPrintOutcome& outcome);

// The endpoint text of the outlet's kitchen printer, else "local:{name}".
std::string target_printer_endpoint(const std::optional<KitchenPrinter>& printer, std::string_view printer_name);

}  // namespace restaurant
