/*
 * Takes a table form from its checks to a cached record and a queued edit, all inside one edit
 * transaction. save_table_job settles the table's name first, because the duplicate check needs it
 * to leave the table itself out. It then builds a single payload, which upsert_outlet_table writes
 * to the cache and queue_outlet_edit queues, so both carry the same values. A failed step returns
 * its error at once and the later steps do not run.
 */
#include "restaurant-core/src/outlet_edit/tables.hpp"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "restaurant-core/src/admin/local_codes.hpp"
#include "restaurant-core/src/gateway/outlet_env_load.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/outlet_edit/edit_job.hpp"
#include "restaurant-core/src/outlet_edit/menu_item_edit.hpp"

namespace restaurant {

namespace {

using pos::JsonValue;

constexpr std::string_view kTableEntity = "restaurant_table";

RestaurantError invalid(std::string message) { return {ErrorCode::validation, message}; }

// Reports the first problem found, in the order label, floor, seats, number. Both seat limits are
// allowed: 1 and 99 pass, 0 and 100 fail. A missing table number is accepted.
Result<void> check_table_input(const AdminTableInput& input) {
  if (pos::is_blank(input.table_label)) return std::unexpected(invalid("Enter the table's name"));
  if (pos::is_blank(input.floor)) return std::unexpected(invalid("Choose the floor"));
  if (input.seats < kMinTableSeats || input.seats > kMaxTableSeats) {
    return std::unexpected(invalid(fmt::format("Seats must be {} to {}", kMinTableSeats, kMaxTableSeats)));
  }
  if (input.table_number && *input.table_number < 1) {
    return std::unexpected(invalid("The table number must be 1 or more"));
  }
  return {};
}

// The result points into `tables`, so the vector must outlive it and stay unchanged. Entries that
// are not objects, or whose name is not a string, are passed over.
const JsonValue* named_table(const std::vector<JsonValue>& tables, std::string_view name) {
  for (const JsonValue& table : tables) {
    const JsonValue* value = table.is_object() ? table.find("name") : nullptr;
    if (value != nullptr && value->is_string() && value->as_string() == name) return &table;
  }
  return nullptr;
}

// The first other table with the label (any ASCII case) or the number.
Result<void> check_duplicates(const std::vector<JsonValue>& tables, std::string_view name, std::string_view label,
                              const std::optional<std::int64_t>& number) {
  for (const JsonValue& table : tables) {
    if (!table.is_object()) continue;
    const JsonValue* other = table.find("name");
    // The table being saved is not compared with itself; otherwise saving it with its label
    // unchanged would be refused.
    if (other != nullptr && other->is_string() && other->as_string() == name) continue;
    const auto other_label = json_text(table.find("table_label"));
    if (other_label && pos::equals_ignoring_ascii_case(*other_label, label)) {
      return std::unexpected(invalid(fmt::format("Another table of this outlet is called {}", label)));
    }
    // The test for a given number comes first because two empty optionals compare equal: without
    // it, two tables that both lack a number would clash.
    if (number && edit_whole_number(table.find("table_number")) == number) {
      return std::unexpected(invalid(fmt::format("Another table of this outlet has number {}", *number)));
    }
  }
  return {};
}

}  // namespace

// Merges rather than replaces: it starts from the cached record, so fields the payload does not
// carry, such as the shape, position and QR token, survive an edit.
Result<void> upsert_outlet_table(pos::Connection& db, const JsonValue& payload, pos::Instant time) {
  const auto local_id = json_text(payload.find("local_id"));
  if (!local_id) return std::unexpected(invalid("local_id is required"));
  TRY_ASSIGN(auto cached, read_master_record(db, kTableEntity, *local_id));
  JsonValue record = JsonValue::object();
  if (cached && cached->is_object()) {
    record = std::move(*cached);
  } else {
    record.set("shape", "square");
    record.set("x", "0");
    record.set("y", "0");
    record.set("w", "1");
    record.set("h", "1");
    record.set("qr_token", nullptr);
  }
  record.set("name", *local_id);
  // A key absent from the payload overwrites the cached value with an empty one instead of keeping
  // the old. The payload's "approved_by" and "at" are not in this list and so are not copied to
  // the record.
  for (const std::string_view key : {"table_label", "table_number", "floor", "section", "seats", "active"}) {
    const JsonValue* value = payload.find(key);
    record.set(key, value == nullptr ? JsonValue() : *value);
  }
  return upsert_master_record(db, kTableEntity, record, time);
}

Result<std::string> save_table_job(pos::Connection& db, const pos::DocumentKindRegistry& registry,
                                   const AdminTableInput& input, std::string_view approver, const pos::Clock& clock) {
  return in_edit_transaction(db, [&]() -> Result<std::string> {
    TRY_ASSIGN(const OutletEnv env, load_outlet_env(db, std::nullopt, clock));
    TRY(check_table_input(input));
    const std::string label(pos::trim(input.table_label));
    const std::string floor(pos::trim(input.floor));
    const std::optional<std::string> section = pos::trimmed_or_none(input.section);
    const std::optional<std::string> given_name = pos::trimmed_or_none(input.name);

    // One snapshot serves the name search and the duplicate check. `stored` points into it, so it
    // has to stay alive until the active flag is read below.
    TRY_ASSIGN(const auto tables, load_master_records(db, kTableEntity));
    std::string name;
    const JsonValue* stored = nullptr;
    if (!given_name) {
      // The counter can fall behind the cached tables (a database restored
      // or set up again beside masters kept elsewhere): a code a table has
      // already is passed over, never written over that table.
      do {
        TRY_ASSIGN(name, next_local_code(db, "T", env.device_short));
      } while (named_table(tables, name) != nullptr);
    } else {
      // A given name has to match a cached table, so a mistyped one ends as not_found instead of
      // creating a table.
      stored = named_table(tables, *given_name);
      if (stored == nullptr) {
        return std::unexpected(RestaurantError(ErrorCode::not_found, fmt::format("Table {} not found", *given_name)));
      }
      if (!is_editable_code(*given_name)) {
        return std::unexpected(
            invalid(fmt::format("Table {} cannot be changed from the till; change it in ERPNext", *given_name)));
      }
      name = *given_name;
    }
    TRY_ASSIGN(const auto floor_record, read_master_record(db, "restaurant_floor", floor));
    if (!floor_record) return std::unexpected(invalid(fmt::format("Floor {} is not a floor of this outlet", floor)));
    if (section) {
      TRY_ASSIGN(const auto section_record, read_master_record(db, "restaurant_section", *section));
      // The section is checked against the floor chosen in this form, not the table's earlier one,
      // so moving a table to another floor while keeping a section of the old floor is refused.
      if (!record_on_floor(section_record, floor)) {
        return std::unexpected(invalid(fmt::format("Section {} is not on floor {}", *section, floor)));
      }
    }
    TRY(check_duplicates(tables, name, label, input.table_number));

    // The form's choice wins, then the stored flag, then 1. A table stored with 0 therefore stays
    // inactive when the form says nothing about it.
    std::int64_t active = 1;
    if (input.active) {
      active = *input.active ? 1 : 0;
    } else if (stored != nullptr) {
      active = edit_whole_number(stored->find("active")).value_or(1);
    }
    JsonValue payload = JsonValue::object();
    payload.set("local_id", name);
    payload.set("table_label", label);
    payload.set("table_number", input.table_number ? JsonValue(*input.table_number) : JsonValue());
    payload.set("floor", floor);
    payload.set("section", pos::json_or_null(section));
    payload.set("seats", input.seats);
    payload.set("active", active);
    payload.set("approved_by", approver);
    // The payload, the cache write and the queued edit all take env.now, so the three agree on the
    // time of the change.
    payload.set("at", edit_time_text(env.now));
    TRY(upsert_outlet_table(db, payload, env.now));
    TRY(queue_outlet_edit(db, registry, "Tovira Table", name, payload, env.now));
    return name;
  });
}

}  // namespace restaurant
