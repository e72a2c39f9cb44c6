#pragma once

// The kitchen print queue store: slips this device still has to print
// (`rest_kot_print`) and what each kitchen printer got of a ticket
// (`rest_kot_dispatch`). Runs on the caller's connection; the operations that
// write several rows do so under one savepoint (inside the caller's
// transaction when it holds one), so a failure leaves the rows as they were.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "restaurant-core/src/engine/state/order_record.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/setup/status_views.hpp"

namespace restaurant {

// The kinds of kitchen slip.
inline constexpr std::string_view kTicketSlip = "ticket";
inline constexpr std::string_view kCancelSlip = "cancel";
inline constexpr std::string_view kVoidSlip = "void";

// What a cancel or void slip prints.
struct StoredTicket {
  OrderRecord order;
  KotRecord kot;

  bool operator==(const StoredTicket&) const = default;
};

// One loaded `rest_kot_print` row.
struct KotQueueEntry {
  KotPrintJob job;
  // None when ticket_json is NULL, not JSON, or its order or kot do not read.
  std::optional<StoredTicket> ticket;
  std::vector<std::string> void_lines;  // the texts of ticket_json's "void_lines"
  std::string updated_at;
};

// One loaded `rest_kot_dispatch` row.
struct KotDispatchRow {
  std::string printer_key;
  std::string printer_name;
  std::vector<std::string> lines;  // empty when lines_json is not an array of texts

  bool operator==(const KotDispatchRow&) const = default;
};

// Every row, by created_at, kot_local_id, kind, printer_key.
Result<std::vector<KotQueueEntry>> load_kot_print_queue(pos::Connection& db);

// The row with exactly these keys, or none.
Result<std::optional<KotQueueEntry>> find_kot_print_job(pos::Connection& db, std::string_view kot_local_id,
                                                        std::string_view kind, std::string_view printer_key);

// Stores the KOT's void slip, or adds the lines not yet waiting to the one
// already stored (first-seen order) and counts one more attempt.
Result<void> keep_void_slip(pos::Connection& db, const OrderRecord& order, const KotRecord& kot,
                            std::span<const std::string> void_lines, const std::optional<std::string>& printer,
                            std::string_view failure, pos::Instant now);

// Whether keep_unprinted_tickets writes anything for the outcome: a whole
// ticket that printed, or one that failed on a named printer.
bool keeps_ticket_row(const PrintedKot& printed);

// Drops the waiting ticket rows of tickets that printed and stores or raises
// those of whole tickets that failed on a named printer; tickets split per
// printer are kept by keep_unprinted_slips. All or nothing.
Result<void> keep_unprinted_tickets(pos::Connection& db, std::string_view order_local_id,
                                    std::span<const PrintedKot> printed, pos::Instant now);

// The printer slips of one ticket that did not print are stored or raised
// (their lines as first kept); those that printed end their waiting row, a
// void slip only for the lines printed. `kind` is what the slips were:
// "ticket", "cancel" or "void". All or nothing.
Result<void> keep_unprinted_slips(pos::Connection& db, const OrderRecord& order, const KotRecord& kot,
                                  std::string_view kind, std::span<const PrintedSlip> slips, pos::Instant now);

// For each refused KOT: drops its waiting ticket rows and, when it had
// printed, queues one cancellation slip (an existing one is kept). Each KOT's
// pair of writes goes together. Returns the slips stored.
Result<std::int64_t> keep_cancel_slips(pos::Connection& db, const OrderRecord& order,
                                       std::span<const std::string> refused_kots, pos::Instant now);

// One more failed attempt; no such row is no error. An absent reason keeps
// the stored one.
Result<void> record_kot_print_failure(pos::Connection& db, std::string_view kot_local_id, std::string_view kind,
                                      std::string_view printer_key, std::string_view failure,
                                      const std::optional<std::string>& reason, pos::Instant now);

// Takes the printed lines off the void slip; the slip goes when none is left
// or its stored ticket does not read.
Result<void> drop_printed_void_lines(pos::Connection& db, std::string_view kot_local_id, std::string_view printer_key,
                                     std::span<const std::string> printed_lines);

Result<void> delete_kot_print(pos::Connection& db, std::string_view kot_local_id, std::string_view kind,
                              std::string_view printer_key);

// Every "ticket" row of the KOT, whatever its printer key.
Result<void> delete_kot_tickets(pos::Connection& db, std::string_view kot_local_id);

// By printed_at, then printer_key.
Result<std::vector<KotDispatchRow>> load_kot_dispatch(pos::Connection& db, std::string_view kot_local_id);

// Adds the lines the printer got (without repeats) and stamps the print; a
// confirmation time, once set, stays until a later confirmed print.
Result<void> record_kot_dispatch(pos::Connection& db, std::string_view kot_local_id, std::string_view printer_key,
                                 std::string_view printer_name, std::span<const std::string> lines, pos::Instant now,
                                 bool confirmed);

// The retry task runs every this many seconds.
inline constexpr std::int64_t kKotRetrySeconds = 20;

// Seconds until the retry task takes up a printer slip kept at `updated_at`:
// never below 0; none for a row not split per printer or an unreadable time.
std::optional<std::int64_t> kot_next_try_seconds(const KotQueueEntry& entry, pos::Instant now);

}  // namespace restaurant
