#pragma once

// The QR requests guests send from their tables' codes, as the back office
// sends them (feed and pull) and as `rest_qr` keeps them: the request and its
// lines, this device's decision on it, a cashier's quantity edit, and the
// reason a rejection gives the guest.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

struct QrRecordLine {
  std::int64_t line_no = 0;
  std::string item_code;
  std::optional<std::string> item_name;
  std::optional<std::string> item_name_ar;
  std::string qty;
  std::optional<std::string> uom;
  std::string rate;
  std::string amount;
  std::vector<pos::JsonValue> modifiers;  // each as the back office sent it
  std::optional<std::string> notes;

  bool operator==(const QrRecordLine&) const = default;
};

struct QrRecord {
  std::string name;
  std::string kind;    // "order"; any other kind is a call for the staff
  std::string status;  // "pending" while it waits for a decision
  std::int64_t request_no = 0;
  std::optional<std::string> table;
  std::optional<std::string> table_label;
  std::optional<std::string> guest_name;
  std::optional<std::string> guest_phone;
  std::optional<std::string> language;
  std::vector<QrRecordLine> lines;
  std::string subtotal;
  std::string total;
  std::optional<std::string> created_at;
  std::optional<std::string> expires_at;
  std::optional<std::string> decided_at;
  std::optional<std::string> decided_by;
  std::optional<std::string> reject_reason;
  std::optional<std::string> order_local_id;
  std::optional<std::string> modified;  // the back office's stamp; a change means a new copy

  bool operator==(const QrRecord&) const = default;
};

// What this device decided, kept until the back office has it.
struct QrDecision {
  std::string status;  // "approved", "rejected" or "done"
  std::optional<std::string> by;
  std::string at;
  std::optional<std::string> order_local_id;
  std::vector<std::string> line_ids;
  std::optional<std::string> reason;

  bool operator==(const QrDecision&) const = default;
};

// A cashier's new quantity for one request line, as typed.
struct QrLineEdit {
  std::int64_t line_no = 0;
  std::string qty;

  bool operator==(const QrLineEdit&) const = default;
};

// An object or a positional array in field order. Numbers and amounts are
// read leniently where the back office varies; everything else strictly, and
// a key given twice is refused ("duplicate field `{}`").
pos::JsonResult<QrRecord> read_qr_record(const pos::JsonValue& value);
pos::JsonResult<QrRecordLine> read_qr_record_line(const pos::JsonValue& value);
pos::JsonResult<QrDecision> read_qr_decision(const pos::JsonValue& value);
// From the interface and from paired tills: a key given twice counts once,
// with its last value.
pos::JsonResult<QrLineEdit> read_qr_line_edit(const pos::JsonValue& value);
// An approval's "lines": none for null, else the edits in the order given.
pos::JsonResult<std::optional<std::vector<QrLineEdit>>> read_qr_line_edits(const pos::JsonValue& value);

// The written forms: every key in field order, none as null; a record reads
// back from its written form as it was.
pos::JsonValue qr_record_json(const QrRecord& record);
pos::JsonValue qr_decision_json(const QrDecision& decision);
std::string write_qr_record(const QrRecord& record);
std::string write_qr_decision(const QrDecision& decision);

inline constexpr std::size_t kMinRejectReason = 3;
inline constexpr std::size_t kMaxRejectReason = 140;

// The typed reason with its white space runs made single blanks and none at
// the ends; validation "Give the guest a reason of 3 to 140 characters"
// unless 3 to 140 characters are left.
Result<std::string> normalize_reject_reason(std::string_view typed);

}  // namespace restaurant
