/*
 * Turns the JSON of an order update into typed op values and stops at the first member that breaks
 * a rule, with an error that names its path. An op enters through validate_order_op, which matches
 * its "op" text to a position in kOpNames and hands that position, as an OpName, to op_fields,
 * where each kind reads its own members. Item lines, modifiers and header fields have validators
 * of their own that can also be called without an op, with a label given by the caller. No state
 * outlives a call. What is shared is the label buffer inside a call, and the order of the op name
 * table, which must mirror the enum.
 */
#include "restaurant-core/src/engine/rules/op_validation.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/try.hpp"
#include "restaurant-core/src/engine/rules/field_rules.hpp"

namespace restaurant {
namespace {

// In the order the op error lists them.
enum class OpName : std::uint8_t {
  // Each value doubles as an index into kOpNames, since validate_order_op casts the matched
  // position straight to this enum. A new op needs the same place in both lists, and a case in
  // op_fields.
  add,
  remove,
  qty,
  notes,
  modifiers,
  seat,
  course,
  status,
  header,
  confirm,
  bill,
  reopen,
  kot_printed,
  kot_bump,
  kot_recall,
  kot_rush,
  split,
  delivery_address,
  delivery_driver,
  delivery_status,
  price,
};

// "split" sits at index 16 and OpName::split is 16, so that text reaches the split case. Two
// swapped entries here would still compile and send both ops to each other's case.
constexpr std::array<std::string_view, 21> kOpNames = {
    "add",
    "remove",
    "qty",
    "notes",
    "modifiers",
    "seat",
    "course",
    "status",
    "header",
    "confirm",
    "bill",
    "reopen",
    "kot_printed",
    "kot_bump",
    "kot_recall",
    "kot_rush",
    "split",
    "delivery_address",
    "delivery_driver",
    "delivery_status",
    "price",
};
// price must stay the last enumerator: 20 + 1 = 21 entries. This catches a name added to one list
// alone, but not a difference in order.
static_assert(kOpNames.size() == static_cast<std::size_t>(OpName::price) + 1);
// "new" is absent, so a status op cannot ask to put a line back to it.
constexpr std::array<std::string_view, 4> kLineStatuses = {"accepted", "preparing", "ready", "served"};
constexpr std::array<std::string_view, 4> kDeliveryStatuses = {"assigned", "out_for_delivery", "delivered", "returned"};

constexpr std::size_t kMaxModifiers = 50;

// Quantities use this, so zero fails. Rates test is_negative alone, so a rate of zero passes.
bool positive(const pos::Decimal& value) { return !value.is_zero() && !value.is_negative(); }

// The place in `allowed` of a text member matched exactly (no trimming, case counts).
std::optional<std::size_t> exact_choice(const pos::JsonValue& object, std::string_view key,
                                        std::span<const std::string_view> allowed) {
  // A missing member, a value that is not text and an unknown word all give none, so callers
  // answer the three with one message listing the choices.
  const pos::JsonValue* value = object.find(key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  for (std::size_t i = 0; i < allowed.size(); ++i) {
    if (value->as_string() == allowed[i]) return i;
  }
  return std::nullopt;
}

// "{parent}.{key}" labels of one object's members, written into one reused
// buffer: a label is read only when its rule fails, so it should cost next to
// nothing when none does. Each label holds until the next call.
class MemberLabels {
 public:
  explicit MemberLabels(std::string_view parent) { rebase(parent); }

  // Copies the parent into the buffer, so a temporary string may be passed, as validate_modifiers
  // does for each element.
  void rebase(std::string_view parent) {
    text_.assign(parent);
    text_.push_back('.');
    parent_size_ = parent.size();
  }
  // A view into the same buffer. A later label may make the buffer grow and move, so take the
  // parent afresh instead of keeping it.
  std::string_view parent() const { return std::string_view(text_).substr(0, parent_size_); }
  std::string_view operator()(std::string_view key) {
    // Cuts the last key but keeps the parent and its dot: with parent "ops[2]" the size goes back
    // to 7, and "qty" makes "ops[2].qty". Two labels inside one call expression would overwrite
    // each other.
    text_.resize(parent_size_ + 1);
    text_.append(key);
    return text_;
  }

 private:
  std::string text_;
  // Length of the parent without the dot; both the cut in operator() and parent() depend on it.
  std::size_t parent_size_ = 0;
};

// The closing false lets the text be none. The flags of the field helpers do not share one sense:
// required texts pass true to field_text, while field_integer and field_decimal take true where a
// none is accepted.
EngineResult<std::optional<std::string>> optional_text(const pos::JsonValue& object, std::string_view key,
                                                       MemberLabels& of, std::size_t max_chars) {
  return field_text(object, key, of(key), max_chars, false);
}

EngineResult<std::string> line_id_of(const pos::JsonValue& object, MemberLabels& of) {
  return required_id(object, "line_id", of("line_id"));
}

EngineResult<std::optional<std::string>> time_of(const pos::JsonValue& op, std::string_view key, MemberLabels& of) {
  return field_time(op, key, of(key));
}

// Walks the header kinds instead of the members sent, so the fields come out in enum order
// whatever the order in the JSON: an op with notes first and table second gives table, then notes.
EngineResult<HeaderOp> header_op(const pos::JsonValue& op, std::string_view label) {
  HeaderOp header;
  // The bound names the last kind. One declared after source_platform would not be read until this
  // changes.
  for (std::uint8_t k = 0; k <= static_cast<std::uint8_t>(HeaderKind::source_platform); ++k) {
    const auto kind = static_cast<HeaderKind>(k);
    // An absent key leaves the field alone, while a key sent as null goes on and becomes a field
    // without a value, which clears it.
    if (op.find(header_key(kind)) == nullptr) continue;
    TRY_ASSIGN(HeaderField field, validate_header_field(op, kind, label));
    // Every order has a type: the op may change it, never clear it.
    if (kind == HeaderKind::order_type && !field.text) {
      return invalid("{}.order_type must be one of {}", label, join_choices(kOrderTypes));
    }
    header.fields.push_back(std::move(field));
  }
  // Also reached when the op holds nothing but unknown keys, since those are not looked at.
  if (header.fields.empty()) return invalid("{} changes nothing", label);
  return header;
}

// Shared by the four kitchen ticket ops, which differ in the action the caller passes.
EngineResult<KotOp> kot_op(const pos::JsonValue& op, std::string_view label, KotAction action) {
  MemberLabels of(label);
  KotOp kot{.kot = {}, .at = std::nullopt, .action = action};
  TRY_ASSIGN(kot.kot, required_id(op, "kot", of("kot")));
  TRY_ASSIGN(kot.at, time_of(op, "at", of));
  // For the other actions a "rush" member is ignored and kot.rush keeps its default of false.
  if (action == KotAction::rush) {
    TRY_ASSIGN(kot.rush, field_bool(op.find("rush"), of("rush"), true));
  }
  return kot;
}

EngineResult<DeliveryAddressOp> delivery_address_op(const pos::JsonValue& op, std::string_view label) {
  MemberLabels of(label);
  const bool has_address = op.find("address") != nullptr;
  const bool has_text = op.find("address_text") != nullptr;
  // Presence of the key is what counts, so a lone null address is enough.
  if (!has_address && !has_text) return invalid("{} needs address and / or address_text", label);
  DeliveryAddressOp delivery;
  if (has_address) {
    TRY_ASSIGN(auto address, optional_text(op, "address", of, 140));
    // emplace sets the outer optional even when the text is none. With {"address": null} the
    // address is set and holds none, so it is cleared, while address_text stays unset and is left
    // as it is.
    delivery.address.emplace(std::move(address));
  }
  if (has_text) {
    TRY_ASSIGN(auto address_text, optional_text(op, "address_text", of, 1000));
    delivery.address_text.emplace(std::move(address_text));
  }
  return delivery;
}

// Members are checked in the order written in each case, which decides the error reported when
// several are bad.
EngineResult<OrderOp> op_fields(const pos::JsonValue& op, std::string_view label, OpName name) {
  MemberLabels of(label);
  switch (name) {
    case OpName::add: {
      // The label is a view into this call's buffer. It stays valid throughout validate_item_line
      // because that function builds its labels in a buffer of its own.
      TRY_ASSIGN(ItemLineInput line, validate_item_line(op.find("line"), of("line")));
      return AddOp{std::move(line)};
    }
    case OpName::remove: {
      TRY_ASSIGN(std::string line_id, line_id_of(op, of));
      return RemoveOp{std::move(line_id)};
    }
    case OpName::qty: {
      TRY_ASSIGN(std::string line_id, line_id_of(op, of));
      TRY_ASSIGN(pos::Decimal qty, required_decimal(op.find("qty"), of("qty")));
      if (!positive(qty)) return invalid("{}.qty must be positive; remove the item instead", label);
      return QtyOp{std::move(line_id), qty};
    }
    case OpName::notes: {
      TRY_ASSIGN(std::string line_id, line_id_of(op, of));
      TRY_ASSIGN(auto notes, optional_text(op, "notes", of, 500));
      return NotesOp{std::move(line_id), std::move(notes)};
    }
    case OpName::modifiers: {
      TRY_ASSIGN(std::string line_id, line_id_of(op, of));
      // A missing member, a null and an empty list all end as an empty modifiers vector in the op.
      TRY_ASSIGN(auto modifiers, validate_modifiers(op.find("modifiers"), of("modifiers")));
      return ModifiersOp{std::move(line_id), std::move(modifiers)};
    }
    case OpName::seat: {
      TRY_ASSIGN(std::string line_id, line_id_of(op, of));
      TRY_ASSIGN(auto seat, field_integer(op.find("seat"), of("seat"), 1, 999, true));
      return SeatOp{std::move(line_id), seat};
    }
    case OpName::course: {
      TRY_ASSIGN(std::string line_id, line_id_of(op, of));
      TRY_ASSIGN(auto course, optional_text(op, "course", of, 40));
      return CourseOp{std::move(line_id), std::move(course)};
    }
    case OpName::status: {
      StatusOp status;
      // One op can move several lines, but to a single status and a single time.
      TRY_ASSIGN(status.line_ids, present(field_id_list(op.find("line_ids"), of("line_ids"), true)));
      const auto chosen = exact_choice(op, "status", kLineStatuses);
      if (!chosen) return invalid("{}.status must be one of {}", label, join_choices(kLineStatuses));
      status.status = kLineStatuses[*chosen];
      TRY_ASSIGN(status.at, time_of(op, "at", of));
      return status;
    }
    case OpName::header: return header_op(op, label);
    case OpName::confirm: return ConfirmOp{};
    case OpName::bill: {
      TRY_ASSIGN(auto at, time_of(op, "at", of));
      return BillOp{std::move(at)};
    }
    case OpName::reopen: return ReopenOp{};
    // Four names end in the one KotOp type, so the 21 names map to 18 alternatives of OrderOp. The
    // index of the variant is therefore not the OpName value.
    case OpName::kot_printed: return kot_op(op, label, KotAction::printed);
    case OpName::kot_bump: return kot_op(op, label, KotAction::bump);
    case OpName::kot_recall: return kot_op(op, label, KotAction::recall);
    case OpName::kot_rush: return kot_op(op, label, KotAction::rush);
    case OpName::split: {
      TRY_ASSIGN(std::string line_id, line_id_of(op, of));
      TRY_ASSIGN(std::int64_t shares, present(field_integer(op.find("shares"), of("shares"), 1, 20, false)));
      return SplitOp{std::move(line_id), shares};
    }
    case OpName::delivery_address: return delivery_address_op(op, label);
    case OpName::delivery_driver: {
      // Without this check a forgotten key would read the same as an explicit null and take the
      // driver off.
      if (op.find("driver") == nullptr) return invalid("{}.driver is required (null takes the driver off)", label);
      DeliveryDriverOp driver;
      TRY_ASSIGN(driver.driver, optional_text(op, "driver", of, 140));
      TRY_ASSIGN(driver.at, time_of(op, "at", of));
      return driver;
    }
    case OpName::delivery_status: {
      DeliveryStatusOp delivery;
      const auto chosen = exact_choice(op, "status", kDeliveryStatuses);
      if (!chosen) return invalid("{}.status must be one of {}", label, join_choices(kDeliveryStatuses));
      delivery.status = kDeliveryStatuses[*chosen];
      // Here the driver may be left out, unlike in the delivery_driver op, where the key itself is
      // required.
      TRY_ASSIGN(delivery.driver, optional_text(op, "driver", of, 140));
      TRY_ASSIGN(delivery.at, time_of(op, "at", of));
      return delivery;
    }
    case OpName::price: {
      PriceOp price;
      TRY_ASSIGN(price.rate, required_decimal(op.find("rate"), of("rate")));
      if (price.rate.is_negative()) return invalid("{}.rate must not be negative", label);
      TRY_ASSIGN(price.line_id, line_id_of(op, of));
      TRY_ASSIGN(price.approved_by, optional_text(op, "approved_by", of, 140));
      return price;
    }
  }
  // Every enumerator returns in the switch, so this is reached only by a value outside the enum,
  // and it gives the function a result on that path too.
  return invalid("{}.op must be one of {}", label, join_choices(kOpNames));
}

}  // namespace

// Owns the label string that op_fields and its helpers view, so it has to outlive that call.
EngineResult<OrderOp> validate_order_op(const pos::JsonValue& op, std::size_t index) {
  const std::string label = element_label("ops", index);
  TRY(require_object(&op, label));
  const auto name = exact_choice(op, "op", kOpNames);
  if (!name) return invalid("{}.op must be one of {}", label, join_choices(kOpNames));
  // The cast is valid because exact_choice returns an index below 21 and the table follows the
  // enum.
  return op_fields(op, label, static_cast<OpName>(*name));
}

EngineResult<ItemLineInput> validate_item_line(const pos::JsonValue* value, std::string_view label) {
  // A missing member arrives as nullptr, so this has to fail before value is dereferenced below.
  TRY(require_object(value, label));
  MemberLabels of(label);
  const pos::JsonValue& line_value = *value;
  ItemLineInput line;
  TRY_ASSIGN(line.qty, required_decimal(line_value.find("qty"), of("qty")));
  if (!positive(line.qty)) return invalid("{}.qty must be positive", label);
  TRY_ASSIGN(line.rate, required_decimal(line_value.find("rate"), of("rate")));
  if (line.rate.is_negative()) return invalid("{}.rate must not be negative", label);
  // Lines are born new; any later status comes from firing them.
  if (const pos::JsonValue* status = line_value.find("status");
      status != nullptr && !status->is_null() &&
      !(status->is_string() && (status->as_string().empty() || status->as_string() == "new"))) {
    return invalid("{}.status: items start as new; send them with the fire operation", label);
  }
  TRY_ASSIGN(line.line_id, line_id_of(line_value, of));
  TRY_ASSIGN(line.item_code, present(field_text(line_value, "item_code", of("item_code"), 140, true)));
  TRY_ASSIGN(line.item_name, optional_text(line_value, "item_name", of, 140));
  TRY_ASSIGN(line.uom, optional_text(line_value, "uom", of, 140));
  TRY_ASSIGN(line.modifiers, validate_modifiers(line_value.find("modifiers"), of("modifiers")));
  TRY_ASSIGN(line.notes, optional_text(line_value, "notes", of, 500));
  TRY_ASSIGN(line.seat, field_integer(line_value.find("seat"), of("seat"), 1, 999, true));
  TRY_ASSIGN(line.course, optional_text(line_value, "course", of, 40));
  TRY_ASSIGN(line.station, optional_text(line_value, "station", of, 140));
  TRY_ASSIGN(line.source, field_choice(line_value, "source", of("source"), kOrderSources, std::nullopt));
  return line;
}

EngineResult<std::vector<ModifierInput>> validate_modifiers(const pos::JsonValue* value, std::string_view label) {
  TRY_ASSIGN(auto list, field_list(value, label, kMaxModifiers, false));
  std::vector<ModifierInput> modifiers;
  // No list is not an error; the line simply has no modifiers.
  if (!list) return modifiers;
  modifiers.reserve(list->size());
  MemberLabels of(label);
  for (std::size_t i = 0; i < list->size(); ++i) {
    const pos::JsonValue& element = (*list)[i];
    // Points the one buffer at the next element, so in the second round of "items[0].modifiers"
    // the labels start with "items[0].modifiers[1]".
    of.rebase(element_label(label, i));
    TRY(require_object(&element, of.parent()));
    ModifierInput modifier;
    TRY_ASSIGN(auto qty, field_decimal(element.find("qty"), of("qty"), true));
    // The default is filled in before the test, so an omitted qty becomes 1 and passes, while a
    // sent 0 is refused.
    modifier.qty = qty.value_or(pos::Decimal::from_int(1));
    if (!positive(modifier.qty)) return invalid("{}.qty must be positive", of.parent());
    TRY_ASSIGN(auto price_delta, field_decimal(element.find("price_delta"), of("price_delta"), true));
    // No sign check here: a delta of -5 is accepted as a price reduction.
    modifier.price_delta = price_delta.value_or(pos::Decimal());
    TRY_ASSIGN(modifier.group, present(field_text(element, "group", of("group"), 140, true)));
    TRY_ASSIGN(modifier.option, present(field_text(element, "option", of("option"), 140, true)));
    TRY_ASSIGN(modifier.name, optional_text(element, "name", of, 140));
    TRY_ASSIGN(modifier.item_code, optional_text(element, "item_code", of, 140));
    modifiers.push_back(std::move(modifier));
  }
  return modifiers;
}

// Used both to look a member up and to label its errors, so the two cannot drift apart.
std::string_view header_key(HeaderKind kind) {
  switch (kind) {
    case HeaderKind::order_number: return "order_number";
    case HeaderKind::order_type: return "order_type";
    case HeaderKind::table: return "table";
    case HeaderKind::covers: return "covers";
    case HeaderKind::customer: return "customer";
    case HeaderKind::customer_name: return "customer_name";
    case HeaderKind::customer_phone: return "customer_phone";
    case HeaderKind::waiter: return "waiter";
    case HeaderKind::notes: return "notes";
    case HeaderKind::source_platform: return "source_platform";
  }
  // A kind added without a case would land here and read the "notes" member in place of its own.
  return "notes";
}

// Fills one of the two value slots: covers for the covers kind, text for the others. The slot not
// used stays none.
EngineResult<HeaderField> validate_header_field(const pos::JsonValue& object, HeaderKind kind,
                                                std::string_view prefix) {
  const std::string_view key = header_key(kind);
  const std::string label = member_label(prefix, key);
  HeaderField field{.kind = kind, .text = std::nullopt, .covers = std::nullopt};
  // Captures by reference, so it writes into the field above and returns a copy of it; the cases
  // then differ just in their length limit.
  const auto text = [&](std::size_t max_chars) -> EngineResult<HeaderField> {
    TRY_ASSIGN(field.text, field_text(object, key, label, max_chars, false));
    return field;
  };
  switch (kind) {
    case HeaderKind::order_number: return text(40);
    case HeaderKind::order_type: {
      TRY_ASSIGN(field.text, field_choice(object, key, label, kOrderTypes, std::nullopt));
      return field;
    }
    case HeaderKind::table: return text(140);
    case HeaderKind::covers: {
      // Zero is allowed here, unlike a seat number, which starts at 1.
      TRY_ASSIGN(field.covers, field_integer(object.find(key), label, 0, 9999, true));
      return field;
    }
    case HeaderKind::customer: return text(140);
    case HeaderKind::customer_name: return text(140);
    case HeaderKind::customer_phone: return text(40);
    case HeaderKind::waiter: return text(140);
    case HeaderKind::notes: return text(2000);
    case HeaderKind::source_platform: return text(140);
  }
  return text(2000);
}

}  // namespace restaurant
