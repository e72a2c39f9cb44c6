/*
 * Turns an order event into one of the typed inputs. validate_order_event picks a validator by
 * operation name; that validator fills its struct member by member with the field readers and
 * returns at the first failure, so the order of the reads decides which message a payload with
 * several faults gets. Rules that tie members together run once the members they compare have been
 * read, on trimmed and defaulted values. as_event then lifts the struct into the variant.
 */
#include "restaurant-core/src/engine/rules/event_validation.hpp"

#include <algorithm>
#include <array>
#include <expected>
#include <span>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/base/try.hpp"
#include "restaurant-core/src/engine/rules/field_rules.hpp"
#include "restaurant-core/src/engine/rules/order_status.hpp"

namespace restaurant {
namespace {

// Upper bounds that field_list checks before an entry of the list is looked at.
constexpr std::size_t kMaxItems = 500;
constexpr std::size_t kMaxOps = 200;
constexpr std::size_t kMaxKots = 50;
constexpr std::size_t kMaxSettledBy = 50;

// For members at the top level of the payload, where the key serves as the label too. Blank text
// reads as none.
EngineResult<std::optional<std::string>> optional_text(const pos::JsonValue& payload, std::string_view key,
                                                       std::size_t max_chars) {
  return field_text(payload, key, key, max_chars, false);
}

// Moves one validated header into its member of the input. order_type is the one text member here
// that cannot be none, so a missing value becomes dine_in.
void set_header(CreateInput& create, HeaderField field) {
  switch (field.kind) {
    case HeaderKind::order_number: create.order_number = std::move(field.text); return;
    case HeaderKind::order_type: create.order_type = field.text.value_or("dine_in"); return;
    case HeaderKind::table: create.table = std::move(field.text); return;
    case HeaderKind::covers: create.covers = field.covers; return;
    case HeaderKind::customer: create.customer = std::move(field.text); return;
    case HeaderKind::customer_name: create.customer_name = std::move(field.text); return;
    case HeaderKind::customer_phone: create.customer_phone = std::move(field.text); return;
    case HeaderKind::waiter: create.waiter = std::move(field.text); return;
    case HeaderKind::notes: create.notes = std::move(field.text); return;
    case HeaderKind::source_platform: create.source_platform = std::move(field.text); return;
  }
}

EngineResult<std::vector<ItemLineInput>> validate_create_items(const pos::JsonValue& payload) {
  TRY_ASSIGN(auto list, field_list(payload.find("items"), "items", kMaxItems, false));
  std::vector<ItemLineInput> items;
  // An order may start without lines: an absent, null or empty list all give an empty vector.
  if (!list) return items;
  items.reserve(list->size());
  for (std::size_t i = 0; i < list->size(); ++i) {
    TRY_ASSIGN(ItemLineInput line, validate_item_line(&(*list)[i], element_label("items", i)));
    items.push_back(std::move(line));
  }
  // Sorting views brings equal ids side by side and leaves items in the order sent: b, a, b sorts
  // to a, b, b, and the two b's meet. The views refer to the items, which must not change until
  // the check is done.
  std::vector<std::string_view> line_ids;
  line_ids.reserve(items.size());
  for (const ItemLineInput& line : items) line_ids.push_back(line.line_id);
  std::ranges::sort(line_ids);
  if (std::ranges::adjacent_find(line_ids) != line_ids.end()) return invalid("items[].line_id must be unique");
  return items;
}

EngineResult<CreateInput> validate_create_payload(const pos::JsonValue& payload) {
  CreateInput create;
  for (HeaderKind kind :
       {HeaderKind::order_number, HeaderKind::order_type, HeaderKind::table, HeaderKind::covers, HeaderKind::customer,
        HeaderKind::customer_name, HeaderKind::customer_phone, HeaderKind::waiter, HeaderKind::notes}) {
    TRY_ASSIGN(HeaderField field, validate_header_field(payload, kind, "payload"));
    set_header(create, std::move(field));
  }
  TRY_ASSIGN(create.local_id, required_id(payload, "local_id", "local_id"));
  TRY_ASSIGN(create.outlet, optional_text(payload, "outlet", 140));
  TRY_ASSIGN(auto source, field_choice(payload, "source", "source", kOrderSources, "pos"));
  // With a default given, field_choice returns a value whenever it succeeds, so value_or only
  // unwraps it.
  create.source = source.value_or("pos");
  TRY_ASSIGN(create.opened_at, field_time(payload, "opened_at", "opened_at"));
  TRY_ASSIGN(create.needs_confirmation, field_bool(payload.find("needs_confirmation"), "needs_confirmation", false));
  TRY_ASSIGN(create.prepaid, field_bool(payload.find("prepaid"), "prepaid", false));
  TRY_ASSIGN(create.delivery_address, optional_text(payload, "delivery_address", 140));
  TRY_ASSIGN(create.delivery_address_text, optional_text(payload, "delivery_address_text", 1000));
  TRY_ASSIGN(create.source_platform, optional_text(payload, "source_platform", 140));
  TRY_ASSIGN(create.external_order_id, optional_text(payload, "external_order_id", 140));
  TRY_ASSIGN(create.items, validate_create_items(payload));
  TRY_ASSIGN(create.table_seq, table_seq_field(payload));
  // required_id refuses a blank value, so this test is what keeps qr_request optional. Anything
  // that is not blank must be a well-formed id.
  if (!is_blank(payload.find("qr_request"))) {
    TRY_ASSIGN(create.qr_request, required_id(payload, "qr_request", "qr_request"));
  }

  // table_seq_field turns 0 into none, so a table_seq of 0 passes without a table while 3 fails
  // here.
  if (create.table_seq && !create.table) return invalid("table_seq needs a table");
  // Judged after the default is applied, so a payload that names neither an order type nor a table
  // is refused.
  if (create.order_type == "dine_in" && !create.table) return invalid("table is required for a dine_in order");
  if (auto missing = delivery_contact_missing(create.order_type, create.customer, create.customer_name,
                                              create.customer_phone, create.source_platform)) {
    // The text is already a whole message, so it goes in as it is and not through a format string.
    return std::unexpected(EngineError::validation(*missing));
  }
  if ((create.delivery_address || create.delivery_address_text) && create.order_type != "delivery") {
    return invalid("delivery_address is only for a delivery order");
  }
  if (create.external_order_id && !create.source_platform) {
    return invalid("external_order_id needs the source_platform it belongs to");
  }
  return create;
}

EngineResult<UpdateInput> validate_update_payload(const pos::JsonValue& payload) {
  // The size bound comes first, so an oversized list costs nothing more.
  TRY_ASSIGN(auto ops, field_list(payload.find("ops"), "ops", kMaxOps, true));
  UpdateInput update;
  TRY_ASSIGN(update.local_id, required_id(payload, "local_id", "local_id"));
  // A required field_list either fails or gives 1 to kMaxOps entries, so ops can be dereferenced
  // without a test.
  update.ops.reserve(ops->size());
  for (std::size_t i = 0; i < ops->size(); ++i) {
    TRY_ASSIGN(OrderOp op, validate_order_op((*ops)[i], i));
    update.ops.push_back(std::move(op));
  }
  return update;
}

// Reads one entry of kots. `label` is its place in the list, such as kots[0], so a failure names
// the exact member, such as kots[0].station.
EngineResult<KotInput> validate_kot(const pos::JsonValue& value, std::string_view label) {
  TRY(require_object(&value, label));
  KotInput kot;
  TRY_ASSIGN(kot.local_id, field_id_value(value.find("local_id"), member_label(label, "local_id"), false));
  TRY_ASSIGN(kot.station, field_text(value, "station", member_label(label, "station"), 140, false));
  // A ticket needs at least one line: the required list is refused when absent or empty, and
  // present takes the value out of its optional.
  TRY_ASSIGN(kot.line_ids, present(field_id_list(value.find("line_ids"), member_label(label, "line_ids"), true)));
  TRY_ASSIGN(kot.printed_no, field_text(value, "printed_no", member_label(label, "printed_no"), 40, false));
  TRY_ASSIGN(kot.rush, field_bool(value.find("rush"), member_label(label, "rush"), false));
  TRY_ASSIGN(kot.refire, field_bool(value.find("refire"), member_label(label, "refire"), false));
  TRY_ASSIGN(kot.printed_at, field_time(value, "printed_at", member_label(label, "printed_at")));
  return kot;
}

EngineResult<FireInput> validate_fire_payload(const pos::JsonValue& payload) {
  FireInput fire;
  TRY_ASSIGN(auto kots, field_list(payload.find("kots"), "kots", kMaxKots, false));
  TRY_ASSIGN(fire.line_ids, field_id_list(payload.find("line_ids"), "line_ids", false));
  // A null member counts as not sent, but an empty list counts as sent: kots [] together with
  // line_ids ["L1"] is refused.
  if (kots && fire.line_ids) return invalid("send either kots or line_ids, not both");
  if (kots) {
    std::vector<KotInput> tickets;
    tickets.reserve(kots->size());
    for (std::size_t i = 0; i < kots->size(); ++i) {
      TRY_ASSIGN(KotInput kot, validate_kot((*kots)[i], element_label("kots", i)));
      tickets.push_back(std::move(kot));
    }
    // field_id_list has already refused a repeat within one ticket, so a repeat found here is
    // between two tickets. Both sets hold views of strings owned by tickets, which is why tickets
    // is moved into the result only after the checks.
    std::unordered_set<std::string_view> lines;
    for (const KotInput& kot : tickets) {
      for (const std::string& line_id : kot.line_ids) {
        if (!lines.insert(line_id).second) return invalid("line {} is on two tickets", line_id);
      }
    }
    std::unordered_set<std::string_view> kot_ids;
    for (const KotInput& kot : tickets) {
      // Tickets without an id are passed over, so several may lack one.
      if (kot.local_id && !kot_ids.insert(*kot.local_id).second) return invalid("kots[].local_id must be unique");
    }
    fire.kots = std::move(tickets);
  }
  TRY_ASSIGN(fire.local_id, required_id(payload, "local_id", "local_id"));
  TRY_ASSIGN(fire.fired_at, field_time(payload, "fired_at", "fired_at"));
  return fire;
}

EngineResult<VoidInput> validate_void_payload(const pos::JsonValue& payload) {
  VoidInput void_input;
  TRY_ASSIGN(void_input.local_id, required_id(payload, "local_id", "local_id"));
  // None and an empty list stay distinct here, though event_touches_whole_bill treats both as a
  // void of the whole order.
  TRY_ASSIGN(void_input.line_ids, field_id_list(payload.find("line_ids"), "line_ids", false));
  TRY_ASSIGN(void_input.reason, present(field_text(payload, "reason", "reason", 140, true)));
  TRY_ASSIGN(void_input.voided_by, optional_text(payload, "voided_by", 140));
  TRY_ASSIGN(void_input.approved_by, optional_text(payload, "approved_by", 140));
  TRY_ASSIGN(void_input.at, field_time(payload, "at", "at"));
  return void_input;
}

EngineResult<TransferInput> validate_transfer_payload(const pos::JsonValue& payload) {
  TransferInput transfer;
  TRY_ASSIGN(transfer.local_id, required_id(payload, "local_id", "local_id"));
  TRY_ASSIGN(transfer.table, optional_text(payload, "table", 140));
  TRY_ASSIGN(transfer.table_seq, table_seq_field(payload));
  TRY_ASSIGN(transfer.waiter, optional_text(payload, "waiter", 140));
  TRY_ASSIGN(transfer.merge_into, field_id_value(payload.find("merge_into"), "merge_into", false));
  TRY_ASSIGN(transfer.line_ids, field_id_list(payload.find("line_ids"), "line_ids", false));

  // With a table, a sequence and a waiter may come along. Without one, a waiter or a merge target
  // must give the event something to do, and a sequence has no table to belong to.
  if (!transfer.table) {
    if (!transfer.waiter && !transfer.merge_into) return invalid("transfer needs a table, a waiter or merge_into");
    if (transfer.table_seq) return invalid("table_seq is only used with table");
  }
  if (transfer.line_ids && !transfer.merge_into) return invalid("line_ids are only used with merge_into");
  if (transfer.merge_into) {
    // Both ids were trimmed when read, so " A1 " and "A1" count as the same order.
    if (*transfer.merge_into == transfer.local_id) return invalid("an order cannot be merged into itself");
    // A waiter may still accompany a merge; only the table is ruled out.
    if (transfer.table) return invalid("move the table or merge the order, not both in one event");
  }
  return transfer;
}

EngineResult<CloseInput> validate_close_payload(const pos::JsonValue& payload) {
  CloseInput close;
  TRY_ASSIGN(auto settled_by, field_list(payload.find("settled_by"), "settled_by", kMaxSettledBy, false));
  if (settled_by) {
    close.settled_by.reserve(settled_by->size());
    for (std::size_t i = 0; i < settled_by->size(); ++i) {
      // Each entry is required, so a null or blank one fails with its index, as in "settled_by[2]
      // is required". Repeated ids are kept.
      TRY_ASSIGN(std::string id, present(field_id_value(&(*settled_by)[i], element_label("settled_by", i), true)));
      close.settled_by.push_back(std::move(id));
    }
  }
  TRY_ASSIGN(close.local_id, required_id(payload, "local_id", "local_id"));
  TRY_ASSIGN(close.at, field_time(payload, "at", "at"));
  return close;
}

// Wraps the struct of one validator in the variant they all share, or passes its error on
// unchanged.
template <class Input>
EngineResult<OrderEventInput> as_event(EngineResult<Input> input) {
  if (!input) return std::unexpected(std::move(input).error());
  return OrderEventInput(std::move(*input));
}

}  // namespace

EngineResult<OrderEventInput> validate_order_event(std::string_view operation, const pos::JsonValue& payload) {
  enum class Operation { create, update, fire, void_, transfer, close };
  constexpr std::array<std::pair<std::string_view, Operation>, 6> kOperations = {{
      {"create", Operation::create},
      {"update", Operation::update},
      {"fire", Operation::fire},
      {"void", Operation::void_},
      {"transfer", Operation::transfer},
      {"close", Operation::close},
  }};
  // The match is exact and case-sensitive: "Create" is not supported. The name is checked before
  // the payload, so an unknown operation is reported whatever the payload holds.
  const auto* known = std::ranges::find(kOperations, operation, &std::pair<std::string_view, Operation>::first);
  if (known == kOperations.end()) return invalid("operation '{}' is not supported for Tovira Order", operation);
  // The validators look members up by key and rely on this test; they do not repeat it.
  if (!payload.is_object()) return invalid("payload must be an object");
  switch (known->second) {
    case Operation::create: return as_event(validate_create_payload(payload));
    case Operation::update: return as_event(validate_update_payload(payload));
    case Operation::fire: return as_event(validate_fire_payload(payload));
    case Operation::void_: return as_event(validate_void_payload(payload));
    case Operation::transfer: return as_event(validate_transfer_payload(payload));
    case Operation::close: return as_event(validate_close_payload(payload));
  }
  // Each enumerator returns inside the switch; this return covers the path the language still
  // allows after it.
  return invalid("operation '{}' is not supported for Tovira Order", operation);
}

}  // namespace restaurant
