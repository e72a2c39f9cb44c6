#include "restaurant-core/src/engine/order_write.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <set>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/sync/document_kinds.hpp"
#include "pos-core/src/repo/sync/outbox_queries.hpp"
#include "restaurant-core/src/engine/fire_prep.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/engine/state/rule_context.hpp"
#include "restaurant-core/src/outbox.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {
namespace {

constexpr std::int64_t kBlockSize = 26;
constexpr std::int64_t kHighestSeq = 702;

const std::string* string_member(const pos::JsonValue& payload, std::string_view key) {
  const pos::JsonValue* value = payload.find(key);
  return value != nullptr && value->is_string() ? &value->as_string() : nullptr;
}

Result<void> mark_queued(pos::Connection& db, const OutletEnv& env, std::string_view local_id) {
  return set_order_sync_state(db, local_id, "queued", std::nullopt, std::nullopt, env.now);
}

// The lowest number of first..last not in `used`.
std::optional<std::int64_t> lowest_free(const std::set<std::int64_t>& used, std::int64_t first, std::int64_t last) {
  for (std::int64_t n = first; n <= last; ++n) {
    if (!used.contains(n)) return n;
  }
  return std::nullopt;
}

// The order number for the event's label, from the order as the engine just
// saved it rather than read back and parsed again.
std::string event_order_number(pos::Connection& db, const OrderEventResult& result, std::string_view local_id,
                               const pos::JsonValue& payload) {
  if (const std::string* number = string_member(payload, "order_number")) return *number;
  for (const OrderRecord& record : result.records) {
    if (record.local_id == local_id) return record.order_number.value_or(std::string(local_id));
  }
  return order_number_for_event(db, local_id, payload);
}

// The dependency the event is inserted with. While the chain rules are in
// force the insert rule gives every order event its dependency from the chain
// alone, whatever it was inserted with; with no stuck event that is the
// chain's newest event, so inserting it already spares the rule's update
// moving the outbox row's entry in `rest_outbox_waiting`. With the chain
// empty the order's own newest pending event is kept. The rules are in force
// on every database the restaurant writes: opening it recreates them and
// rebuilds the chain in one transaction before anything is written.
Result<std::optional<std::string>> queued_event_dependency(pos::Connection& db, std::string_view local_id) {
  TRY_ASSIGN(auto newest, outbox::newest_chain_event(db));
  if (newest) return newest;
  return latest_pending_order_event(db, local_id);
}

}  // namespace

Result<void> ensure_restaurant_mode(const pos::JsonValue& settings, const pos::Bootstrap& profile) {
  if (json_flag(settings, "enabled", false)) return {};
  return std::unexpected(RestaurantError(
      ErrorCode::validation, fmt::format("Restaurant mode is off for POS Profile {}", profile.profile.name)));
}

Result<OrderEventResult> save_order_and_queue(pos::EventQueue& queue, const OutletEnv& env, std::string_view operation,
                                              pos::JsonValue payload, std::optional<StoredOrder> loaded) {
  pos::Connection& db = queue.connection;
  stamp_op_actor(operation, payload, env.acting_user, engine_time_text(env.now));
  TRY(assign_table_seq(db, env, operation, payload, loaded));
  const EventOrigin origin{env.device_id, env.device_short, false};
  // The order the event names is marked queued as it is written: its outbox
  // event goes out below in the same transaction, or nothing stays.
  TRY_ASSIGN(OrderEventResult result,
             apply_order_event(db, env, operation, payload, origin, std::move(loaded), SyncMark::queued));
  if (result.already_stored) return result;

  const std::string* found = string_member(payload, "local_id");
  if (found == nullptr) return std::unexpected(RestaurantError(ErrorCode::validation, "local_id is required"));
  const std::string local_id = *found;
  TRY_ASSIGN(auto dependency, queued_event_dependency(db, local_id));
  pos::NewOutboxEvent event{
      .label = fmt::format("Order {} · {}", event_order_number(db, result, local_id, payload), operation),
      .depends_on_event_id = std::move(dependency),
      .aggregate_type = std::string(kOrderDocType),
      .operation = std::string(operation),
      .aggregate_local_id = local_id,
      .payload = std::move(payload),
  };
  TRY(pos::queue_sync_event(queue, event));
  const bool written =
      std::ranges::any_of(result.records, [&](const OrderRecord& r) { return r.local_id == local_id; });
  if (!written) TRY(mark_queued(db, env, local_id));
  return result;
}

Result<OrderEventResult> save_order_with_event(pos::EventQueue& queue, const OutletEnv& env, const EventOrigin& origin,
                                               const pos::JsonValue& payload, const pos::OutboxEventRecord& event) {
  pos::Connection& db = queue.connection;
  TRY_ASSIGN(OrderEventResult result, apply_order_event(db, env, event.operation, payload, origin));
  if (result.already_stored) return result;
  TRY(pos::check_aggregate_operation(queue.registry, event.aggregate_type, event.operation, event.aggregate_local_id));
  TRY_ASSIGN(const bool added, pos::insert_outbox_event_with_id(db, event, false, queue.now));
  if (added) ++queue.queued;
  TRY(mark_queued(db, env, event.aggregate_local_id));
  return result;
}

Result<void> assign_table_seq(pos::Connection& db, const OutletEnv& env, std::string_view operation,
                              pos::JsonValue& payload, std::optional<StoredOrder>& stored,
                              std::optional<std::int64_t> block) {
  if (!env.multi_order_tables || (operation != "create" && operation != "transfer") || !payload.is_object()) {
    return {};
  }
  if (const pos::JsonValue* seq = payload.find("table_seq"); seq != nullptr && seq->is_integer()) {
    if (const auto n = seq->as_int64(); n && *n > 0) return {};
  }
  const std::string* table = string_member(payload, "table");
  const std::string* local_id = string_member(payload, "local_id");
  if (table == nullptr || local_id == nullptr) return {};
  if (operation == "transfer") {
    if (!stored || stored->state.local_id != *local_id) {
      stored.reset();
      // An order that cannot be read is left to the applier to report.
      if (auto row = load_order_row(db, *local_id); row && *row) stored = std::move(**row);
    }
    if (stored && stored->state.table == *table) return {};
  }
  if (!block) {
    const auto role = pos::load_device_role(db);
    const bool terminal = role && *role == pos::DeviceRole::terminal;
    block = terminal ? device_table_block(env.device_short) : kOwnTableBlock;
  }
  TRY_ASSIGN(const std::int64_t seq, next_table_seq(db, *table, *local_id, *block));
  payload.set("table_seq", seq);
  return {};
}

std::int64_t device_table_block(std::string_view code) {
  std::size_t digits = code.size();
  while (digits > 0 && code[digits - 1] >= '0' && code[digits - 1] <= '9') --digits;
  if (digits < code.size()) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(code.data() + digits, code.data() + code.size(), value);
    if (error == std::errc() && value >= 1) return (value - 1) % kBlockSize + 1;
  }
  std::uint64_t sum = 0;
  for (const char byte : code) sum += static_cast<unsigned char>(byte);
  return static_cast<std::int64_t>(sum % kBlockSize) + 1;
}

Result<std::int64_t> next_table_seq(pos::Connection& db, std::string_view table, std::string_view local_id,
                                    std::int64_t block) {
  static const std::string sql = fmt::format(
      "SELECT json_extract(state_json, '$.table_seq') FROM rest_order "
      "WHERE table_name = ?1 AND {} AND local_id <> ?2 AND json_type(state_json, '$.table_seq') = 'integer'",
      live_order_filter_sql());
  TRY_ASSIGN(const auto rows, store_guarded([&] { return db.query<std::int64_t>(sql, table, local_id); }));
  std::set<std::int64_t> used;
  for (const auto& [seq] : rows) used.insert(seq);
  const std::int64_t low = kBlockSize * block + 1;
  const std::int64_t high = std::min(kBlockSize * block + kBlockSize, kHighestSeq);
  const auto in_block_end = used.upper_bound(high);
  if (in_block_end != used.begin()) {
    const std::int64_t highest = *std::prev(in_block_end);
    if (highest >= low && highest < high) return highest + 1;
  }
  if (const auto free = lowest_free(used, low, high)) return *free;
  if (const auto free = lowest_free(used, 1, kHighestSeq - 1)) return *free;
  return kHighestSeq;
}

Result<std::optional<std::string>> latest_pending_order_event(pos::Connection& db, std::string_view local_id) {
  TRY_ASSIGN(auto newest, from_core(pos::latest_open_outbox_event(db, kOrderDocType, local_id)));
  if (!newest) return std::nullopt;
  return std::move(newest->event_id);
}

}  // namespace restaurant
