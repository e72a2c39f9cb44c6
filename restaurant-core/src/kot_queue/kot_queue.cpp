/*
 * Keeps the slips that still wait to be printed in rest_kot_print, and what each printer has
 * received in rest_kot_dispatch. A waiting row is identified by ticket, kind and printer key: a
 * failed print inserts it or raises its attempts, and a successful one deletes it or, for a void
 * slip, removes the printed lines from it. Void and cancel rows carry the order and ticket as
 * JSON, which loading turns back into records so the slip can be printed later. The inner helpers
 * throw on database errors, and the public operations turn that into a Result through
 * store_guarded.
 */
#include "restaurant-core/src/kot_queue/kot_queue.hpp"

#include <algorithm>
#include <chrono>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {
namespace {

// These texts are stored in the kind column and are part of the row's key, so changing one would
// leave rows already stored under the old text unmatched.
constexpr std::string_view kTicket = "ticket";
constexpr std::string_view kCancel = "cancel";
constexpr std::string_view kVoid = "void";

// The statements for a single row number their parameters alike: ticket, kind, printer key, with
// the new JSON as a fourth where there is one. An empty printer key marks a row that was not kept
// per printer.
constexpr std::string_view kSelectVoidTicket =
    "SELECT ticket_json FROM rest_kot_print\n"
    "             WHERE kot_local_id = ?1 AND kind = ?2 AND printer_key = ?3";
constexpr std::string_view kUpdateVoidTicket =
    "UPDATE rest_kot_print SET ticket_json = ?4\n"
    "         WHERE kot_local_id = ?1 AND kind = ?2 AND printer_key = ?3";
constexpr std::string_view kDeleteOne =
    "DELETE FROM rest_kot_print WHERE kot_local_id = ?1 AND kind = ?2 AND printer_key = ?3";
constexpr std::string_view kDeleteTickets = "DELETE FROM rest_kot_print WHERE kot_local_id = ?1 AND kind = ?2";
// The printer key breaks ties between equal print times, so repeated loads return the rows in the
// same order.
constexpr std::string_view kSelectDispatch =
    "SELECT printer_key, printer_name, lines_json FROM rest_kot_dispatch\n"
    "         WHERE kot_local_id = ?1 ORDER BY printed_at, printer_key";

// The text members of a stored ticket's "void_lines"; others are dropped.
std::vector<std::string> void_lines_of(const pos::JsonValue& ticket) {
  std::vector<std::string> lines;
  const pos::JsonValue* list = ticket.find("void_lines");
  if (list == nullptr || !list->is_array()) return lines;
  for (const pos::JsonValue& item : list->items()) {
    if (item.is_string()) lines.push_back(item.as_string());
  }
  return lines;
}

// Keeps the existing order and compares with ids added a moment ago too, so duplicates inside the
// new list collapse as well: a, b plus b, c, c gives a, b, c.
void append_new(std::vector<std::string>& list, std::span<const std::string> more) {
  for (const std::string& id : more) {
    if (std::ranges::find(list, id) == list.end()) list.push_back(id);
  }
}

// The order as the ticket's slip prints it later: its header with the
// ticket's own lines (a void or cancel slip names its items), without the
// other lines, the tickets and the delivery.
Result<pos::JsonValue> order_header_json(const OrderRecord& order, const KotRecord& kot) {
  // Works on a copy because the caller's order must keep its other lines.
  OrderRecord slip = order;
  std::erase_if(slip.lines, [&](const OrderLineRecord& line) { return line.kot != kot.local_id; });
  auto value = slip.to_value();
  if (!value) return std::unexpected(serialization_error(value.error().text()));
  for (const std::string_view key : {"delivery", "kots"}) value->remove(key);
  return std::move(*value);
}

// {"kot", "order"[, "void_lines"]} as stored in ticket_json.
Result<std::string> ticket_json_text(const OrderRecord& order, const KotRecord& kot,
                                     const std::vector<std::string>* void_lines) {
  // A null void_lines leaves the key out, as for a cancel slip, while an empty list would be
  // stored as an empty array. Either record failing to serialise ends the function before anything
  // is written.
  auto kot_value = kot.to_value();
  if (!kot_value) return std::unexpected(serialization_error(kot_value.error().text()));
  TRY_ASSIGN(auto order_value, order_header_json(order, kot));
  pos::JsonValue ticket = pos::JsonValue::object();
  ticket.set("kot", std::move(*kot_value));
  ticket.set("order", std::move(order_value));
  if (void_lines != nullptr) ticket.set("void_lines", pos::texts_json(*void_lines));
  return pos::write_json(ticket);
}

// Lets an empty station be stored as NULL, so that it reads back as none and not as an empty name.
std::optional<std::string> non_empty(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// The statements below throw SqliteError; the public operations guard them.

std::optional<std::string> select_void_ticket(pos::Connection& db, std::string_view kot_local_id,
                                              std::string_view printer_key) {
  const auto row = db.query_row<std::optional<std::string>>(kSelectVoidTicket, kot_local_id, kVoid, printer_key);
  // No such row and a row with a NULL ticket both come back as none; callers need not tell them
  // apart.
  return row ? std::get<0>(*row) : std::nullopt;
}

// The void slip's ticket JSON: the lines already waiting for the printer,
// then the new ones not among them.
Result<std::string> merged_void_ticket(pos::Connection& db, const OrderRecord& order, const KotRecord& kot,
                                       std::string_view printer_key, std::span<const std::string> void_lines) {
  // Has to run before the row is written, because the upserts replace ticket_json as a whole. With
  // L1 waiting and L2 newly voided the new JSON names L1 and L2; without this read L1 would never
  // be printed.
  TRY_ASSIGN(const auto stored, store_guarded([&] { return select_void_ticket(db, kot.local_id, printer_key); }));
  std::vector<std::string> lines;
  if (stored) {
    // A stored ticket that cannot be parsed counts as having no lines, so the new lines are still
    // kept.
    if (const auto ticket = pos::parse_json(*stored); ticket && ticket->is_object()) lines = void_lines_of(*ticket);
  }
  append_new(lines, void_lines);
  return ticket_json_text(order, kot, &lines);
}

// Removes what was printed and keeps the row only while something is left. With L1, L2 and L3
// waiting and L1 and L3 printed, the row stays with L2; once L2 is printed too, it is deleted. The
// attempts and times of a surviving row are untouched.
void drop_void_lines(pos::Connection& db, std::string_view kot_local_id, std::string_view printer_key,
                     std::span<const std::string> printed_lines) {
  const auto text = select_void_ticket(db, kot_local_id, printer_key);
  auto ticket = pos::parse_json(text.value_or(""));
  // The parse above is given an empty text when there is no stored ticket, hence the separate test
  // of text. A row whose ticket is absent or unreadable falls through to the delete, since it
  // names no line that could remain.
  if (text && ticket && ticket->is_object()) {
    std::vector<std::string> kept;
    for (std::string& id : void_lines_of(*ticket)) {
      if (std::ranges::find(printed_lines, id) == printed_lines.end()) kept.push_back(std::move(id));
    }
    if (!kept.empty()) {
      ticket->set("void_lines", pos::texts_json(kept));
      db.execute(kUpdateVoidTicket, kot_local_id, kVoid, printer_key, pos::write_json(*ticket));
      return;
    }
  }
  db.execute(kDeleteOne, kot_local_id, kVoid, printer_key);
}

std::vector<KotDispatchRow> select_dispatch(pos::Connection& db, std::string_view kot_local_id) {
  std::vector<KotDispatchRow> out;
  for (auto& [key, name, lines_json] : db.query<std::string, std::string, std::string>(kSelectDispatch, kot_local_id)) {
    KotDispatchRow dispatch{std::move(key), std::move(name), {}};
    if (const auto lines = pos::parse_json(lines_json); lines && lines->is_array()) {
      const auto& items = lines->items();
      // The lines are taken all or not at all: a single element that is not a text leaves the list
      // empty, unlike void_lines_of, which drops just that element. The row itself is still
      // returned.
      if (std::ranges::all_of(items, &pos::JsonValue::is_string)) {
        for (const pos::JsonValue& item : items) dispatch.lines.push_back(item.as_string());
      }
    }
    out.push_back(std::move(dispatch));
  }
  return out;
}

// Recovers as much as the row allows and never drops it. Without a readable ticket the entry holds
// the job's own columns; if only the order or the kot record fails to read, the void lines are
// still filled in but the ticket stays empty.
KotQueueEntry entry_from_row(const pos::Row& row) {
  auto [job, ticket_json, updated_at] = KotPrintJob::from_row(row);
  KotQueueEntry entry{std::move(job), std::nullopt, {}, std::move(updated_at)};
  if (!ticket_json) return entry;
  const auto ticket = pos::parse_json(*ticket_json);
  if (!ticket || !ticket->is_object()) return entry;
  entry.void_lines = void_lines_of(*ticket);
  auto order = read_order_record(ticket->member_or_null("order"));
  auto kot = read_kot_record(ticket->member_or_null("kot"));
  if (!order || !kot) return entry;
  // These copies must come before the records are moved into entry.ticket below.
  entry.job.order_number = order->order_number;
  entry.job.table = order->table;
  entry.job.printed_no = kot->printed_no;
  entry.ticket = StoredTicket{std::move(*order), std::move(*kot)};
  return entry;
}

}  // namespace

Result<std::vector<KotQueueEntry>> load_kot_print_queue(pos::Connection& db) {
  return store_guarded([&] {
    // Built once, on the first call. The columns go to KotPrintJob::from_row as one row, so a
    // change to the list has to be matched there. Oldest rows come first, and the key columns
    // settle equal creation times.
    static const std::string sql =
        fmt::format("SELECT {} FROM rest_kot_print ORDER BY created_at, kot_local_id, kind, printer_key",
                    "kot_local_id, kind, printer_key, order_local_id, printer, station, ticket_json,\n"
                    "    attempts, last_error, created_at, lines_json, reason, updated_at");
    std::vector<KotQueueEntry> entries;
    auto statement = db.prepare(sql);
    while (statement.step()) entries.push_back(entry_from_row(statement.row()));
    return entries;
  });
}

Result<std::optional<KotQueueEntry>> find_kot_print_job(pos::Connection& db, std::string_view kot_local_id,
                                                        std::string_view kind, std::string_view printer_key) {
  // Goes through the full load so that the entry is completed from its stored ticket exactly as in
  // the queue. The three compared members are the table's conflict key, so at most one entry
  // matches.
  TRY_ASSIGN(auto entries, load_kot_print_queue(db));
  for (KotQueueEntry& entry : entries) {
    const KotPrintJob& job = entry.job;
    if (job.kot_local_id == kot_local_id && job.kind == kind && job.printer_key == printer_key) {
      return std::optional<KotQueueEntry>(std::move(entry));
    }
  }
  return std::nullopt;
}

Result<void> keep_void_slip(pos::Connection& db, const OrderRecord& order, const KotRecord& kot,
                            std::span<const std::string> void_lines, const std::optional<std::string>& printer,
                            std::string_view failure, pos::Instant now) {
  // Uses the empty printer key, as the insert below does, so it merges with the very row that will
  // be updated.
  TRY_ASSIGN(const std::string ticket, merged_void_ticket(db, order, kot, "", void_lines));
  return store_guarded([&] {
    // The first failure inserts the row with one attempt; a second one finds it and makes that
    // two, replacing the ticket and the error. created_at is not in the update list, so the slip
    // keeps its place in the queue, which is ordered by that column.
    db.execute(
        "INSERT INTO rest_kot_print (kot_local_id, kind, printer_key, order_local_id, station, printer,\n"
        "            ticket_json, attempts, last_error, created_at, updated_at)\n"
        "         VALUES (?1, ?2, '', ?3, ?4, ?5, ?6, 1, ?7, ?8, ?8)\n"
        "         ON CONFLICT (kot_local_id, kind, printer_key) DO UPDATE SET attempts = attempts + 1,\n"
        "            ticket_json = excluded.ticket_json, last_error = excluded.last_error,\n"
        "            updated_at = excluded.updated_at",
        kot.local_id, kVoid, order.local_id, kot.station, printer, ticket, failure, pos::format_utc_millis(now));
  });
}

// A result with slips is left out because its outcome is known per printer and not for the ticket
// as a whole. A failure that names no printer leaves no row either; a success counts in any case,
// since it has to clear a waiting row.
bool keeps_ticket_row(const PrintedKot& printed) {
  return printed.slips.empty() && (printed.ok || printed.printer.has_value());
}

Result<void> keep_unprinted_tickets(pos::Connection& db, std::string_view order_local_id,
                                    std::span<const PrintedKot> printed, pos::Instant now) {
  const std::string at = pos::format_utc_millis(now);
  return store_guarded([&] {
    // The results stand or fall together: release comes after the last one, and a statement that
    // throws leaves the block before reaching it.
    pos::Savepoint savepoint(db);
    for (const PrintedKot& result : printed) {
      if (!keeps_ticket_row(result)) continue;
      if (result.ok) {
        // Deletes the ticket's rows under any printer key, not only the empty one that the insert
        // below uses.
        db.execute(kDeleteTickets, result.kot, kTicket);
      } else {
        db.execute(
            "INSERT INTO rest_kot_print (kot_local_id, kind, printer_key, order_local_id, station, printer,\n"
            "            attempts, last_error, created_at, updated_at)\n"
            "         VALUES (?1, ?2, '', ?3, ?4, ?5, 1, ?6, ?7, ?7)\n"
            "         ON CONFLICT (kot_local_id, kind, printer_key) DO UPDATE SET attempts = attempts + 1,\n"
            "            last_error = excluded.last_error, printer = COALESCE(excluded.printer, printer),\n"
            "            updated_at = excluded.updated_at",
            result.kot, kTicket, order_local_id, non_empty(result.station), result.printer,
            result.problem.value_or("not printed"), at);
      }
    }
    savepoint.release();
  });
}

Result<void> keep_unprinted_slips(pos::Connection& db, const OrderRecord& order, const KotRecord& kot,
                                  std::string_view kind, std::span<const PrintedSlip> slips, pos::Instant now) {
  // The stored tickets are made first: nothing below may fail half-way for
  // want of one.
  std::vector<std::optional<std::string>> tickets;
  // Only failed void and cancel slips need a stored ticket. For a plain ticket the value stays
  // NULL, and the COALESCE in the upsert then leaves an existing one in place.
  for (const PrintedSlip& slip : slips) {
    std::optional<std::string> ticket;
    if (!slip.ok && kind == kVoid) {
      TRY_ASSIGN(ticket, merged_void_ticket(db, order, kot, slip.printer_key, slip.lines));
    } else if (!slip.ok && kind == kCancel) {
      TRY_ASSIGN(ticket, ticket_json_text(order, kot, nullptr));
    }
    // Pushed for printed slips too, so that tickets[i] belongs to slips[i] in the loop below.
    tickets.push_back(std::move(ticket));
  }
  const std::string at = pos::format_utc_millis(now);
  return store_guarded([&] {
    pos::Savepoint savepoint(db);
    for (std::size_t i = 0; i < slips.size(); ++i) {
      const PrintedSlip& slip = slips[i];
      // A printed void slip must not simply delete its row, which may also hold lines from earlier
      // failures that this slip did not print.
      if (slip.ok && kind == kVoid) {
        drop_void_lines(db, kot.local_id, slip.printer_key, slip.lines);
      } else if (slip.ok) {
        db.execute(kDeleteOne, kot.local_id, kind, slip.printer_key);
      } else {
        db.execute(
            "INSERT INTO rest_kot_print (kot_local_id, kind, printer_key, order_local_id, station, printer,\n"
            "            lines_json, reason, ticket_json, attempts, last_error, created_at, updated_at)\n"
            "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 1, ?10, ?11, ?11)\n"
            "         ON CONFLICT (kot_local_id, kind, printer_key) DO UPDATE SET attempts = attempts + 1,\n"
            "            last_error = excluded.last_error, reason = excluded.reason,\n"
            "            ticket_json = COALESCE(excluded.ticket_json, ticket_json),\n"
            "            updated_at = excluded.updated_at",
            kot.local_id, kind, slip.printer_key, order.local_id, kot.station, slip.printer,
            pos::write_json(pos::texts_json(slip.lines)), slip.reason, tickets[i], slip.problem.value_or("not printed"),
            at);
      }
    }
    savepoint.release();
  });
}

Result<std::int64_t> keep_cancel_slips(pos::Connection& db, const OrderRecord& order,
                                       std::span<const std::string> refused_kots, pos::Instant now) {
  const std::string at = pos::format_utc_millis(now);
  std::int64_t stored = 0;
  for (const std::string& kot_id : refused_kots) {
    const auto kot = std::ranges::find(order.kots, kot_id, &KotRecord::local_id);
    // Either sign is enough to count as printed. A refused id that the order does not contain
    // counts as not printed: its waiting ticket rows are still deleted, but no cancellation is
    // made.
    const bool printed = kot != order.kots.end() && (kot->print_count > 0 || kot->printed_at.has_value());
    std::optional<std::string> ticket;
    // A ticket that never came out of a printer needs no cancellation slip; dropping its waiting
    // row is enough.
    if (printed) {
      TRY_ASSIGN(ticket, ticket_json_text(order, *kot, nullptr));
    }
    // Dropping the waiting ticket without its cancellation slip would leave
    // the kitchen cooking what the hub refused.
    TRY_ASSIGN(const std::int64_t inserted, store_guarded([&] {
                 // Each refused ticket has its own savepoint. If a later one fails, the function
                 // returns that error with the savepoints of the earlier ones already released.
                 pos::Savepoint savepoint(db);
                 db.execute(kDeleteTickets, kot_id, kTicket);
                 std::int64_t added = 0;
                 if (ticket) {
                   // OR IGNORE leaves a cancellation that is already waiting as it is and reports
                   // no added row, so repeating the call does not raise the returned count.
                   // Attempts start at 0 because nothing has been sent yet, unlike the rows kept
                   // after a failed print. A ticket being present implies that kot was found, so
                   // reading its station is valid.
                   added = db.execute(
                       "INSERT OR IGNORE INTO rest_kot_print (kot_local_id, kind, printer_key, order_local_id, "
                       "station,\n"
                       "            ticket_json, attempts, created_at, updated_at)\n"
                       "         VALUES (?1, ?2, '', ?3, ?4, ?5, 0, ?6, ?6)",
                       kot_id, kCancel, order.local_id, kot->station, ticket, at);
                 }
                 savepoint.release();
                 return added;
               }));
    stored += inserted;
  }
  if (stored > 0) {
    pos::log_warn("the outlet hub refused tickets printed while it was down: cancellation slips queued",
                  {{"order", order.local_id}, {"slips", fmt::to_string(stored)}});
  }
  return stored;
}

Result<void> record_kot_print_failure(pos::Connection& db, std::string_view kot_local_id, std::string_view kind,
                                      std::string_view printer_key, std::string_view failure,
                                      const std::optional<std::string>& reason, pos::Instant now) {
  return store_guarded([&] {
    // An update and not an upsert: if the row has been deleted in the meantime, nothing changes
    // and the call still succeeds, so a finished slip does not come back. A null reason keeps the
    // stored one.
    db.execute(
        "UPDATE rest_kot_print SET attempts = attempts + 1, last_error = ?4,\n"
        "            reason = COALESCE(?5, reason), updated_at = ?6\n"
        "         WHERE kot_local_id = ?1 AND kind = ?2 AND printer_key = ?3",
        kot_local_id, kind, printer_key, failure, reason, pos::format_utc_millis(now));
  });
}

// For a retry that printed a void slip: lines voided while it was printing are not in
// printed_lines and so stay queued.
Result<void> drop_printed_void_lines(pos::Connection& db, std::string_view kot_local_id, std::string_view printer_key,
                                     std::span<const std::string> printed_lines) {
  return store_guarded([&] { drop_void_lines(db, kot_local_id, printer_key, printed_lines); });
}

Result<void> delete_kot_print(pos::Connection& db, std::string_view kot_local_id, std::string_view kind,
                              std::string_view printer_key) {
  // Removes one printer's slip of one kind; a row that is already gone is not an error.
  return store_guarded([&] { db.execute(kDeleteOne, kot_local_id, kind, printer_key); });
}

Result<void> delete_kot_tickets(pos::Connection& db, std::string_view kot_local_id) {
  // Covers the ticket rows of all printer keys, while waiting void and cancel slips of the same
  // ticket stay queued.
  return store_guarded([&] { db.execute(kDeleteTickets, kot_local_id, kTicket); });
}

Result<std::vector<KotDispatchRow>> load_kot_dispatch(pos::Connection& db, std::string_view kot_local_id) {
  return store_guarded([&] { return select_dispatch(db, kot_local_id); });
}

Result<void> record_kot_dispatch(pos::Connection& db, std::string_view kot_local_id, std::string_view printer_key,
                                 std::string_view printer_name, std::span<const std::string> lines, pos::Instant now,
                                 bool confirmed) {
  return store_guarded([&] {
    // The upsert replaces lines_json, so the lines this printer already received are read first
    // and extended. With A and B recorded, a slip of B and C leaves A, B, C.
    std::vector<std::string> got;
    for (KotDispatchRow& row : select_dispatch(db, kot_local_id)) {
      if (row.printer_key == printer_key) {
        got = std::move(row.lines);
        // Ticket and printer key identify a dispatch row, so there is no second match to look for.
        break;
      }
    }
    append_new(got, lines);
    const std::string at = pos::format_utc_millis(now);
    // printed_at moves on with each print, but an unconfirmed one passes NULL and the COALESCE
    // keeps the earlier confirmation. The latest confirmed_at per printer name is what
    // kitchen_printers_view shows as last printed.
    db.execute(
        "INSERT INTO rest_kot_dispatch (kot_local_id, printer_key, printer_name, lines_json, printed_at,\n"
        "            confirmed_at)\n"
        "         VALUES (?1, ?2, ?3, ?4, ?5, ?6)\n"
        "         ON CONFLICT (kot_local_id, printer_key) DO UPDATE SET printer_name = excluded.printer_name,\n"
        "            lines_json = excluded.lines_json, printed_at = excluded.printed_at,\n"
        "            confirmed_at = COALESCE(excluded.confirmed_at, rest_kot_dispatch.confirmed_at)",
        kot_local_id, printer_key, printer_name, pos::write_json(pos::texts_json(got)), at,
        confirmed ? std::optional<std::string>(at) : std::nullopt);
  });
}

std::optional<std::int64_t> kot_next_try_seconds(const KotQueueEntry& entry, pos::Instant now) {
  // Rows that are not kept per printer have no countdown, and neither does a row whose update time
  // cannot be parsed.
  if (entry.job.printer_key.empty()) return std::nullopt;
  const auto updated = pos::parse_utc_millis(entry.updated_at);
  if (!updated) return std::nullopt;
  // duration_cast truncates toward zero: -0.5 s counts as 0 s.
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - *updated).count();
  // Counts down from the last change of the row, so each recorded failure starts the wait again: 5
  // seconds after it, kKotRetrySeconds less 5 remain. A wait that has run out stays at 0 and does
  // not go negative.
  return std::max<std::int64_t>(0, kKotRetrySeconds - elapsed);
}

}  // namespace restaurant
