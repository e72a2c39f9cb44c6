/*
 * Converts order records to and from JSON and builds a record from an order's working state. Each
 * record type has one fields() overload that hands its keys and values to a sink, and the sink
 * decides the outcome: text in declaration order, text in key order, a JsonValue tree, or just the
 * key names at compile time. The readers name their keys separately, so a new field belongs both
 * in fields() and in the reader, at the same position. Decimals are text in a record;
 * order_record_from_state formats them, and hold_in_record_forms gives the state's own decimals
 * matching scales.
 */
#include "restaurant-core/src/engine/state/order_record.hpp"

#include <algorithm>
#include <array>
#include <concepts>
#include <expected>
#include <map>
#include <numeric>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/member_writer.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/json/write.hpp"
#include "restaurant-core/src/engine/state/line_values.hpp"

namespace restaurant {

using pos::Decimal;
using pos::defaulted;
using pos::field;
using pos::JsonResult;
using pos::JsonValue;

namespace {

// ---- The fields of each record, in declaration order, for both writers ----

template <class Sink>
constexpr void fields(const LineModifierRecord& r, Sink& s) {
  // The calls must be the same whatever the record holds. The compile-time key order is taken from
  // an empty record, so leaving out a put for an empty value would shift every later member
  // against that order.
  s.put("group", r.group);
  s.put("option", r.option);
  s.put("name", r.name);
  s.put("price_delta", r.price_delta);
  s.put("item_code", r.item_code);
  s.put("qty", r.qty);
}

template <class Sink>
constexpr void fields(const LineShareRecord& r, Sink& s) {
  s.put("share_no", r.share_no);
  s.put("qty", r.qty);
  s.put("sales_invoice", r.sales_invoice);
}

template <class Sink>
constexpr void fields(const DeliveryRecord& r, Sink& s) {
  // These nine keys are the nine elements that read_delivery_record demands of an array.
  s.put("address", r.address);
  s.put("address_text", r.address_text);
  s.put("driver", r.driver);
  s.put("driver_name", r.driver_name);
  s.put("status", r.status);
  s.put("assigned_at", r.assigned_at);
  s.put("out_for_delivery_at", r.out_for_delivery_at);
  s.put("delivered_at", r.delivered_at);
  s.put("returned_at", r.returned_at);
}

template <class Sink>
constexpr void fields(const OrderLineRecord& r, Sink& s) {
  s.put("line_id", r.line_id);
  s.put("item_code", r.item_code);
  s.put("item_name", r.item_name);
  s.put("qty", r.qty);
  s.put("uom", r.uom);
  s.put("rate", r.rate);
  s.put("amount", r.amount);
  // Modifiers and shares are lists of records, so the sink comes back to fields() for each
  // element.
  s.put("modifiers", r.modifiers);
  s.put("notes", r.notes);
  s.put("seat", r.seat);
  s.put("course", r.course);
  s.put("station", r.station);
  s.put("status", r.status);
  s.put("kot", r.kot);
  s.put("kot_no", r.kot_no);
  s.put("refired", r.refired);
  s.put("sent_at", r.sent_at);
  s.put("ready_at", r.ready_at);
  s.put("served_at", r.served_at);
  s.put("voided_at", r.voided_at);
  s.put("void_reason", r.void_reason);
  s.put("voided_by", r.voided_by);
  s.put("approved_by", r.approved_by);
  s.put("source", r.source);
  s.put("share_count", r.share_count);
  s.put("shares", r.shares);
}

template <class Sink>
constexpr void fields(const KotRecord& r, Sink& s) {
  // The ticket's lines are not among its keys. The link is kept on the line, under "kot", and
  // kot_from_record rebuilds the list from there.
  s.put("local_id", r.local_id);
  s.put("station", r.station);
  s.put("kot_no", r.kot_no);
  s.put("printed_no", r.printed_no);
  s.put("status", r.status);
  s.put("rush", r.rush);
  s.put("refire", r.refire);
  s.put("fired_at", r.fired_at);
  s.put("bumped_at", r.bumped_at);
  s.put("printed_at", r.printed_at);
  s.put("print_count", r.print_count);
}

template <class Sink>
constexpr void fields(const OrderRecord& r, Sink& s) {
  s.put("name", r.name);
  s.put("local_id", r.local_id);
  s.put("status", r.status);
  s.put("source", r.source);
  s.put("order_type", r.order_type);
  s.put("order_number", r.order_number);
  s.put("table", r.table);
  s.put("covers", r.covers);
  s.put("table_seq", r.table_seq);
  s.put("table_order_label", r.table_order_label);
  s.put("customer", r.customer);
  s.put("customer_name", r.customer_name);
  s.put("customer_phone", r.customer_phone);
  s.put("waiter", r.waiter);
  s.put("notes", r.notes);
  s.put("opened_at", r.opened_at);
  s.put("billed_at", r.billed_at);
  s.put("paid_at", r.paid_at);
  s.put("closed_at", r.closed_at);
  s.put("subtotal", r.subtotal);
  s.put("invoiced_total", r.invoiced_total);
  s.put("sales_invoice", r.sales_invoice);
  s.put("merged_into", r.merged_into);
  s.put("device", r.device);
  s.put("prepaid", r.prepaid);
  s.put("source_platform", r.source_platform);
  s.put("external_order_id", r.external_order_id);
  s.put("qr_request", r.qr_request);
  s.put("void_reason", r.void_reason);
  s.put("voided_by", r.voided_by);
  s.put("removed_line_ids", r.removed_line_ids);
  // A missing delivery is still put, and the sinks write it as null, so the key is present for
  // every order type.
  s.put("delivery", r.delivery);
  s.put("lines", r.lines);
  s.put("kots", r.kots);
  s.put("modified", r.modified);
}

// ---- Text ----

template <class R>
void write_in_key_order(const R& r, std::string& out);

// Writes values as text. With `KeyOrder`, a record nested in a value is
// written with its keys in byte order, as to_value() holds them.
template <bool KeyOrder>
struct BasicTextSink {
  // The sink appends to the caller's string and owns nothing, so the string must outlive it.
  std::string& out;

  // For callers that place the commas themselves, as write_in_key_order does between its slices.
  void name(std::string_view text) { append_name(text, false); }

  // The last character tells whether a member comes before: after an opening brace no comma is
  // due, after anything else one is. The string must not be empty, since its last character is
  // read.
  void key(std::string_view text) { append_name(text, out.back() != '{'); }

  // `"text":`, after a comma when `comma`, in one append: an answer writes
  // hundreds of keys.
  void append_name(std::string_view text, bool comma) {
    const std::size_t at = out.size();
    // Two quotes and a colon make 3 extra characters, and a comma makes 4. With a comma, "order"
    // takes 5 + 4 = 9.
    const std::size_t size = text.size() + (comma ? 4 : 3);
    // The callback must fill exactly the added characters, as they start out with no defined
    // value. It works from the pointer it is given because growing may have moved the string. The
    // name is copied without escaping, so it must hold no character that JSON would escape.
    out.resize_and_overwrite(at + size, [&](char* data, std::size_t) {
      char* next = data + at;
      if (comma) *next++ = ',';
      *next++ = '"';
      next = std::ranges::copy(text, next).out;
      *next++ = '"';
      *next = ':';
      return at + size;
    });
  }

  void integer(std::int64_t value) { pos::append_integer(out, value); }

  template <class R>
  void record(const R& r) {
    // The choice is part of the sink's type, so it holds at every depth: a record nested in an
    // order is written with the same key rule as the order itself.
    if constexpr (KeyOrder) {
      write_in_key_order(r, out);
    } else {
      out += '{';
      fields(r, *this);
      out += '}';
    }
  }

  // Member names are made into their written form when compiled.
  template <class T>
  void put(const pos::JsonKey& key_name, const T& value) {
    pos::append_key(out, key_name);
    write(value);
  }

  void write(const std::string& text) { pos::escape_json_string(text, out); }
  // None is written as null instead of being left out, so a record shows the same keys whatever it
  // holds.
  void write(const std::optional<std::string>& text) {
    if (text) {
      pos::escape_json_string(*text, out);
    } else {
      out += "null";
    }
  }
  void write(std::int64_t value) { integer(value); }
  void write(std::uint32_t value) { integer(value); }
  void write(const std::optional<std::int64_t>& value) {
    if (value) {
      integer(*value);
    } else {
      out += "null";
    }
  }
  void write(const std::optional<DeliveryRecord>& delivery) {
    if (delivery) {
      record(*delivery);
    } else {
      out += "null";
    }
  }
  template <class T>
  void write(const std::vector<T>& list) {
    out += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) out += ',';
      // Strings are written directly because they have no fields() overload; every other element
      // type is taken as a record.
      if constexpr (std::same_as<T, std::string>) {
        pos::escape_json_string(list[i], out);
      } else {
        record(list[i]);
      }
    }
    out += ']';
  }
};

using TextSink = BasicTextSink<false>;

// A record's keys in fields() order, named at compile time from an empty
// record.
struct KeyNames {
  std::vector<std::string_view> names;

  template <class T>
  constexpr void put(std::string_view name, const T&) {
    names.push_back(name);
  }
};

// The vector exists only while the compiler evaluates the call, since memory allocated there
// cannot remain at run time. Users take its size or derive an array from it; the views themselves
// point at the string literals in fields().
template <class R>
constexpr std::vector<std::string_view> key_names() {
  KeyNames keys;
  fields(R{}, keys);
  return keys.names;
}

template <class R>
constexpr std::size_t kKeyCount = key_names<R>().size();

// The positions of a record's keys in fields() order, sorted by key in byte
// order; keys of one name keep their fields() order.
template <class R>
constexpr std::array<std::size_t, kKeyCount<R>> key_order() {
  const std::vector<std::string_view> names = key_names<R>();
  std::array<std::size_t, kKeyCount<R>> positions{};
  std::iota(positions.begin(), positions.end(), std::size_t{0});
  // For LineShareRecord the names come as share_no, qty, sales_invoice, and the sorted positions
  // are 1, 2, 0. Comparing positions for equal names makes the outcome definite without a stable
  // sort.
  std::ranges::sort(positions,
                    [&](std::size_t a, std::size_t b) { return names[a] != names[b] ? names[a] < names[b] : a < b; });
  return positions;
}

template <class R>
constexpr std::array<std::size_t, kKeyCount<R>> kKeyOrder = key_order<R>();

// Each member's text, `"key":value`, one after another in fields() order in
// one string, and where each ends.
template <class R>
struct MemberTexts {
  // The end of one member is the start of the next, so the ends alone cut the text into members.
  // An object serves one pass of fields(): count runs on and would leave the array on a second
  // pass.
  std::string text;
  std::array<std::size_t, kKeyCount<R>> ends{};
  std::size_t count = 0;

  template <class T>
  void put(std::string_view name, const T& value) {
    // The key-ordered sink is used for the value, so records inside it are already in key order
    // when their text is sliced.
    BasicTextSink<true> sink{text};
    sink.name(name);
    sink.write(value);
    // For share 1 with quantity "2" and no invoice, the members take 12, 9 and 20 characters, so
    // the ends are 12, 21 and 41.
    ends[count++] = text.size();
  }
};

// Each member is written once in fields() order and then copied out in the order fixed at compile
// time, so nothing is sorted at run time. The price is one temporary string for each record,
// nested ones included.
template <class R>
void write_in_key_order(const R& r, std::string& out) {
  MemberTexts<R> members;
  fields(r, members);
  out += '{';
  bool first = true;
  for (const std::size_t i : kKeyOrder<R>) {
    if (!first) out += ',';
    first = false;
    // Position 0 has no member before it and starts at 0. In a share record with ends 12, 21 and
    // 41, "qty" at position 1 is the 9 characters from 12.
    const std::size_t begin = i == 0 ? 0 : members.ends[i - 1];
    out.append(members.text, begin, members.ends[i] - begin);
  }
  out += '}';
}

// ---- Value ----

JsonValue optional_value(const std::optional<std::string>& text) { return text ? JsonValue(*text) : JsonValue(); }

// Builds the same content as a JsonValue tree. The sink refers to the object under construction,
// which must outlive it.
struct ValueSink {
  JsonValue& object;

  // Appends without looking for an earlier member of the same name, which is enough because no
  // fields() overload repeats a key.
  void add(std::string_view name, JsonValue value) {
    object.members().emplace_back(std::string(name), std::move(value));
  }

  // The members in key order, as the text in key order has them: every
  // object of a record is a record, so no level needs sorting afterwards.
  template <class R>
  static JsonValue record(const R& r) {
    JsonValue in_fields_order = JsonValue::object();
    in_fields_order.members().reserve(kKeyCount<R>);
    ValueSink sink{in_fields_order};
    fields(r, sink);
    JsonValue out = JsonValue::object();
    out.members().reserve(kKeyCount<R>);
    // Each position occurs once in the key order, so every member is moved from exactly once.
    for (const std::size_t i : kKeyOrder<R>) out.members().push_back(std::move(in_fields_order.members()[i]));
    return out;
  }

  void put(std::string_view name, const std::string& text) { add(name, JsonValue(text)); }
  void put(std::string_view name, const std::optional<std::string>& text) { add(name, optional_value(text)); }
  void put(std::string_view name, std::int64_t value) { add(name, JsonValue(value)); }
  void put(std::string_view name, std::uint32_t value) { add(name, JsonValue(value)); }
  void put(std::string_view name, const std::optional<std::int64_t>& value) {
    add(name, value ? JsonValue(*value) : JsonValue());
  }
  void put(std::string_view name, const std::optional<DeliveryRecord>& delivery) {
    // Calls the static record() again, so the nested object gets its own key order before it is
    // attached.
    add(name, delivery ? record(*delivery) : JsonValue());
  }
  template <class T>
  void put(std::string_view name, const std::vector<T>& list) {
    JsonValue items = JsonValue::array();
    items.items().reserve(list.size());
    for (const T& item : list) {
      if constexpr (std::same_as<T, std::string>) {
        items.push_back(JsonValue(item));
      } else {
        items.push_back(record(item));
      }
    }
    add(name, std::move(items));
  }
};

// ---- Reading ----

bool key_before(const JsonValue::Member& a, const JsonValue::Member& b) { return a.first < b.first; }

// Reports the length the value really has, at the value's own place in the input, so callers must
// pass the original and not a shortened copy.
JsonResult<void> length_error(const JsonValue& value, std::string_view expected) {
  return std::unexpected(
      pos::json_error_at(value, fmt::format("invalid length {}, expected {}", value.items().size(), expected)));
}

// The record library visits members in input order and refuses surplus array
// values naming the record; these records visit keys in byte order and name
// "fewer elements in array".
template <class... F>
JsonResult<void> read_fields(const JsonValue& value, std::string_view expecting, const pos::Field<F>&... slots) {
  const pos::RecordForm form{.expecting = expecting};
  // Input already in key order, such as text written by write_in_key_order, is read without the
  // copy. The order matters when several members are wrong, because it decides which one is met
  // first.
  if (value.is_object() && !std::ranges::is_sorted(value.members(), key_before)) {
    JsonValue sorted = value;  // the copy keeps the object's position for its errors
    // Stable, so members with the same key reach the reader in the order of the input.
    std::ranges::stable_sort(sorted.members(), key_before);
    return pos::read_record(sorted, form, slots...);
  }
  if (value.is_array() && value.items().size() > sizeof...(F)) {
    JsonValue head = value;
    head.items().resize(sizeof...(F));
    // The leading elements are read before the length is refused, so a bad element among them is
    // the error returned. A share array of 5 sound elements has its first 3 read and then fails
    // with "invalid length 5, expected fewer elements in array".
    TRY(pos::read_record(head, form, slots...));
    return length_error(value, "fewer elements in array");
  }
  return pos::read_record(value, form, slots...);
}

// Turns a reader of one element into a reader of a list of them. The reader is captured by value,
// so the result can be passed on after this call returns.
template <class Reader>
auto list_of(Reader reader) {
  return [reader](const JsonValue& list) { return pos::read_list(list, reader); };
}

}  // namespace

JsonResult<LineModifierRecord> read_line_modifier_record(const JsonValue& value) {
  LineModifierRecord out;
  // The slots stand in fields() order because an array is read by position. Moving one here would
  // read arrays into the wrong members while objects still came out right.
  TRY(read_fields(value, "struct LineModifierRecord", field("group", out.group), field("option", out.option),
                  field("name", out.name), defaulted("price_delta", out.price_delta), field("item_code", out.item_code),
                  defaulted("qty", out.qty)));
  return out;
}

JsonResult<LineShareRecord> read_line_share_record(const JsonValue& value) {
  LineShareRecord out;
  TRY(read_fields(value, "struct LineShareRecord", field("share_no", out.share_no), field("qty", out.qty),
                  field("sales_invoice", out.sales_invoice)));
  return out;
}

JsonResult<DeliveryRecord> read_delivery_record(const JsonValue& value) {
  static constexpr std::string_view kExpecting = "struct DeliveryRecord";
  // Every key may be left out of an object, but an array must give all nine.
  if (value.is_array() && value.items().size() < 9) {
    // An array of 4 gives "invalid length 4, expected struct DeliveryRecord with 9 elements". The
    // error is taken out and wrapped again because length_error returns a result of another type.
    return std::unexpected(length_error(value, fmt::format("{} with 9 elements", kExpecting)).error());
  }
  DeliveryRecord out;
  TRY(read_fields(value, kExpecting, field("address", out.address), field("address_text", out.address_text),
                  field("driver", out.driver), field("driver_name", out.driver_name), field("status", out.status),
                  field("assigned_at", out.assigned_at), field("out_for_delivery_at", out.out_for_delivery_at),
                  field("delivered_at", out.delivered_at), field("returned_at", out.returned_at)));
  return out;
}

JsonResult<OrderLineRecord> read_order_line_record(const JsonValue& value) {
  OrderLineRecord out;
  // The amount is accepted as text and not checked against quantity and rate. Modifiers and shares
  // may be left out, and the line then keeps its default lists.
  TRY(read_fields(
      value, "struct OrderLineRecord", field("line_id", out.line_id), field("item_code", out.item_code),
      field("item_name", out.item_name), field("qty", out.qty), field("uom", out.uom), field("rate", out.rate),
      defaulted("amount", out.amount), defaulted("modifiers", out.modifiers, list_of(read_line_modifier_record)),
      field("notes", out.notes), field("seat", out.seat), field("course", out.course), field("station", out.station),
      field("status", out.status), field("kot", out.kot), field("kot_no", out.kot_no),
      defaulted("refired", out.refired), field("sent_at", out.sent_at), field("ready_at", out.ready_at),
      field("served_at", out.served_at), field("voided_at", out.voided_at), field("void_reason", out.void_reason),
      field("voided_by", out.voided_by), field("approved_by", out.approved_by), field("source", out.source),
      defaulted("share_count", out.share_count), defaulted("shares", out.shares, list_of(read_line_share_record))));
  return out;
}

JsonResult<KotRecord> read_kot_record(const JsonValue& value) {
  KotRecord out;
  // A missing ticket number or print count leaves the record's default, whereas the local id,
  // station and status use plain slots.
  TRY(read_fields(value, "struct KotRecord", field("local_id", out.local_id), field("station", out.station),
                  defaulted("kot_no", out.kot_no), field("printed_no", out.printed_no), field("status", out.status),
                  defaulted("rush", out.rush), defaulted("refire", out.refire), field("fired_at", out.fired_at),
                  field("bumped_at", out.bumped_at), field("printed_at", out.printed_at),
                  defaulted("print_count", out.print_count)));
  return out;
}

JsonResult<OrderRecord> read_order_record(const JsonValue& value) {
  OrderRecord out;
  // Lets the delivery be null as well as an object or array, so an order that is not delivered
  // reads back as having none.
  const auto read_delivery = [](const JsonValue& v) { return pos::read_optional(v, read_delivery_record); };
  TRY(read_fields(value, "struct OrderRecord", field("name", out.name), field("local_id", out.local_id),
                  field("status", out.status), field("source", out.source), field("order_type", out.order_type),
                  field("order_number", out.order_number), field("table", out.table), defaulted("covers", out.covers),
                  field("table_seq", out.table_seq), field("table_order_label", out.table_order_label),
                  field("customer", out.customer), field("customer_name", out.customer_name),
                  field("customer_phone", out.customer_phone), field("waiter", out.waiter), field("notes", out.notes),
                  field("opened_at", out.opened_at), field("billed_at", out.billed_at), field("paid_at", out.paid_at),
                  field("closed_at", out.closed_at), defaulted("subtotal", out.subtotal),
                  defaulted("invoiced_total", out.invoiced_total), field("sales_invoice", out.sales_invoice),
                  field("merged_into", out.merged_into), field("device", out.device), defaulted("prepaid", out.prepaid),
                  field("source_platform", out.source_platform), field("external_order_id", out.external_order_id),
                  field("qr_request", out.qr_request), field("void_reason", out.void_reason),
                  field("voided_by", out.voided_by), defaulted("removed_line_ids", out.removed_line_ids),
                  field("delivery", out.delivery, read_delivery),
                  defaulted("lines", out.lines, list_of(read_order_line_record)),
                  defaulted("kots", out.kots, list_of(read_kot_record)), defaulted("modified", out.modified)));
  return out;
}

JsonResult<KotRecord> KotRecord::deserialize(const JsonValue& value) { return read_kot_record(value); }

JsonResult<OrderRecord> OrderRecord::deserialize(const JsonValue& value) { return read_order_record(value); }

std::string OrderRecord::serialize() const {
  std::string out;
  // A size estimate that saves repeated growth, not a limit: 3 lines and 2 tickets reserve 1024 +
  // 1920 + 512 = 3456 bytes, and longer text still grows the string.
  out.reserve(1024 + lines.size() * 640 + kots.size() * 256);
  TextSink{out}.record(*this);
  return out;
}

// Adds one member to an object the caller has begun, so the string must already hold at least the
// opening brace. Closing the object is left to the caller.
void serialize_order_entry(std::string& out, const OrderRecord& record) {
  TextSink sink{out};
  sink.key("order");
  sink.record(record);
}

// Follows the same rule as the order entry: the caller opens and closes the object. An empty span
// still writes the key, with an empty list.
void serialize_kots_entry(std::string& out, std::span<const KotRecord> kots) {
  TextSink sink{out};
  sink.key("kots");
  out += '[';
  for (std::size_t i = 0; i < kots.size(); ++i) {
    if (i > 0) out += ',';
    sink.record(kots[i]);
  }
  out += ']';
}

// No step of building the tree reports an error, so the result holds a value.
JsonResult<JsonValue> OrderRecord::to_value() const { return ValueSink::record(*this); }

// Gives the members the same order as to_value(), but goes straight to text and appends to what
// the string already holds.
void append_order_record_in_key_order(const OrderRecord& record, std::string& out) { write_in_key_order(record, out); }

JsonResult<JsonValue> KotRecord::to_value() const { return ValueSink::record(*this); }

// ---- From the state ----

namespace {

// Only a coefficient past 96 bits fails, which the order's validation keeps
// out; a stored order that still holds one is an error naming it.
Result<Decimal> in_range(std::expected<Decimal, pos::DecimalError> value, const OrderState& state,
                         std::string_view line_id) {
  // Turns a decimal failure into a validation error that names the order and the line, since the
  // decimal error alone would not tell which amount was at fault.
  if (value) return *value;
  return std::unexpected(RestaurantError(
      ErrorCode::validation, fmt::format("amount out of range: order {} line {}", state.local_id, line_id)));
}

// Drops trailing zeros, so 2.50 is written as 2.5 and 3.00 as 3.
std::string plain(const Decimal& value) { return value.to_normalized_string(); }

// At `places` when that holds the value exactly, else normalised: the state
// never rounds an amount.
Decimal at_places_or_exact(const Decimal& value, std::uint32_t places) {
  // At 2 places, 12.5 becomes 12.50 and 1.500 becomes 1.50, but 12.345 would change when rounded
  // and stays 12.345. If there is no room for the added zeros, the value is returned as it was.
  if (value.round_dp(places) != value) return value.normalized();
  return value.rescale(places).value_or(value);
}

}  // namespace

// Changes the scale of the state's decimals and never their value. Rates and the invoiced total go
// to the given precision where that is exact; quantities, price deltas and shares lose their
// trailing zeros, as in the text that order_record_from_state writes for them.
void hold_in_record_forms(OrderState& state, std::uint32_t precision) {
  state.invoiced_total = at_places_or_exact(state.invoiced_total, precision);
  for (Line& line : state.lines) {
    line.qty = line.qty.normalized();
    line.rate = at_places_or_exact(line.rate, precision);
    for (Modifier& modifier : line.modifiers) {
      modifier.price_delta = modifier.price_delta.normalized();
      modifier.qty = modifier.qty.normalized();
    }
    for (Decimal& share : line.share_qtys) share = share.normalized();
  }
}

// The way back from OrderState::from_record. The amounts and the subtotal are computed here from
// the lines, and the first one that leaves the decimal range ends the call without a record. The
// caller supplies the name, the modified stamp and the precision, which the state does not hold.
Result<OrderRecord> order_record_from_state(const OrderState& state, const std::optional<std::string>& name,
                                            std::string modified, std::uint32_t precision) {
  // The keys are views into the state's tickets, which stay unchanged for the whole call. Tickets
  // without a number are left out, so a lookup that finds nothing covers both an unknown ticket
  // and an unnumbered one.
  std::map<std::string_view, std::int64_t> kot_numbers;
  for (const Kot& kot : state.kots) {
    if (kot.kot_no) kot_numbers.emplace(kot.local_id, *kot.kot_no);
  }

  OrderRecord out;
  // An order that has no name yet goes by its local id.
  out.name = name.value_or(state.local_id);
  out.local_id = state.local_id;
  out.status = state.status;
  out.source = state.source;
  out.order_type = state.order_type;
  out.order_number = state.order_number;
  out.table = state.table;
  out.covers = state.covers;
  out.table_seq = state.table_seq;
  out.table_order_label = state.table_order_label;
  out.customer = state.customer;
  out.customer_name = state.customer_name;
  out.customer_phone = state.customer_phone;
  out.waiter = state.waiter;
  out.notes = state.notes;
  out.opened_at = state.opened_at;
  out.billed_at = state.billed_at;
  out.paid_at = state.paid_at;
  out.closed_at = state.closed_at;
  out.invoiced_total = state.invoiced_total.to_fixed_string(precision);
  out.sales_invoice = state.sales_invoice;
  out.merged_into = state.merged_into;
  out.device = state.device;
  out.prepaid = state.prepaid ? 1 : 0;
  out.source_platform = state.source_platform;
  out.external_order_id = state.external_order_id;
  out.qr_request = state.qr_request;
  out.void_reason = state.void_reason;
  out.voided_by = state.voided_by;
  out.removed_line_ids = state.removed;
  out.modified = std::move(modified);
  // For other order types the record has no delivery, even if the state still holds delivery
  // values.
  if (state.order_type == "delivery") {
    // The values are matched by position, so they must follow the member order of DeliveryRecord.
    // Several neighbours are of similar type, and a swap could compile unnoticed.
    out.delivery = DeliveryRecord{state.delivery_address,     state.delivery_address_text, state.delivery_driver,
                                  state.delivery_driver_name, state.delivery_status,       state.delivery_assigned_at,
                                  state.out_for_delivery_at,  state.delivered_at,          state.returned_at};
  }

  Decimal subtotal;
  out.lines.reserve(state.lines.size());
  for (const Line& line : state.lines) {
    // The exact amount goes into the subtotal and only its text is cut to the precision. Three
    // lines of 1.004 at 2 places each show 1.00, while the subtotal is 3.012 and shows 3.01.
    TRY_ASSIGN(const Decimal amount, in_range(line_amount(line), state, line.line_id));
    // Cancelled lines are already zero.
    TRY_ASSIGN(subtotal, in_range(subtotal.add(amount), state, line.line_id));

    // The reference stays good through this pass because the next element is added only on the
    // next one.
    OrderLineRecord& record = out.lines.emplace_back();
    record.line_id = line.line_id;
    record.item_code = line.item_code;
    record.item_name = line.item_name;
    record.qty = plain(line.qty);
    record.uom = line.uom;
    record.rate = line.rate.to_fixed_string(precision);
    record.amount = amount.to_fixed_string(precision);
    record.modifiers.reserve(line.modifiers.size());
    for (const Modifier& modifier : line.modifiers) {
      record.modifiers.push_back(LineModifierRecord{modifier.group, modifier.option, modifier.name,
                                                    plain(modifier.price_delta), modifier.item_code,
                                                    plain(modifier.qty)});
    }
    record.notes = line.notes;
    record.seat = line.seat;
    record.course = line.course;
    record.station = line.station;
    record.status = line.status;
    record.kot = line.kot;
    // The line's own number is a fallback. If its ticket has a number, that one replaces it: a
    // line holding 0 on a ticket numbered 17 is written with 17.
    record.kot_no = line.kot_no;
    if (line.kot) {
      if (const auto it = kot_numbers.find(*line.kot); it != kot_numbers.end()) record.kot_no = it->second;
    }
    record.refired = line.refired ? 1 : 0;
    record.sent_at = line.sent_at;
    record.ready_at = line.ready_at;
    record.served_at = line.served_at;
    record.voided_at = line.voided_at;
    record.void_reason = line.void_reason;
    record.voided_by = line.voided_by;
    record.approved_by = line.approved_by;
    record.source = line.source;
    record.share_count = line.share_count;
    // A line that is not split is written with an empty share list, even if quantities remain in
    // the state. line_from_record ignores shares under the same condition.
    if (line.share_count > 0) {
      record.shares.reserve(line.share_qtys.size());
      for (std::size_t i = 0; i < line.share_qtys.size(); ++i) {
        // Share numbers start at 1, so index 0 is share 1. The paid shares are keyed by that
        // number, not by the index, and a share not found there is written without an invoice.
        const auto share_no = static_cast<std::uint32_t>(i + 1);
        const auto paid = line.paid_shares.find(share_no);
        record.shares.push_back(
            LineShareRecord{share_no, plain(line.share_qtys[i]),
                            paid == line.paid_shares.end() ? std::nullopt : std::optional<std::string>(paid->second)});
      }
    }
  }
  // Formatted once, after the last line, so the rounding of single lines does not add up in it.
  out.subtotal = subtotal.to_fixed_string(precision);

  out.kots.reserve(state.kots.size());
  for (const Kot& kot : state.kots) {
    // None becomes 0 because the record's ticket number is a plain integer, and kot_from_record
    // reads 0 as none again. The ticket's line ids are not written, since the lines carry the
    // reference.
    out.kots.push_back(KotRecord{kot.local_id, kot.station, kot.kot_no.value_or(0), kot.printed_no, kot.status,
                                 kot.rush ? 1 : 0, kot.refire ? 1 : 0, kot.fired_at, kot.bumped_at, kot.printed_at,
                                 kot.print_count});
  }
  return out;
}

}  // namespace restaurant
