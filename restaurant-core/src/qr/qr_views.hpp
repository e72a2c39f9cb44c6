#pragma once

// The QR screen's records as they travel between the core, the interface
// and the outlet hub: a request's view with its lines and their options, the
// approval input and result, and the view built from a stored request
// (effective status, expiry, this device's decision over the back office's).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/engine/state/order_record.hpp"
#include "restaurant-core/src/qr/qr_records.hpp"
#include "restaurant-core/src/records/setup/status_views.hpp"

namespace restaurant {

struct QrModifierView {
  std::string group;
  std::string option;
  std::optional<std::string> name;
  std::string price_delta = "0";
  std::optional<std::string> item_code;
  std::string qty = "1";

  bool operator==(const QrModifierView&) const = default;
};

struct QrLineView {
  std::int64_t line_no = 0;
  std::string item_code;
  std::string item_name;  // the item code when the request names none
  std::optional<std::string> item_name_ar;
  std::string qty;
  std::optional<std::string> uom;
  std::string rate;
  std::string amount;
  std::vector<QrModifierView> modifiers;
  std::optional<std::string> notes;

  bool operator==(const QrLineView&) const = default;
};

struct QrRequestView {
  std::string name;
  std::string kind;
  std::string status;  // "pending", "approved", "rejected", "done", "expired" or the back office's own
  std::int64_t request_no = 0;
  std::optional<std::string> table;
  std::optional<std::string> table_label;
  std::optional<std::string> guest_name;
  std::optional<std::string> guest_phone;
  std::optional<std::string> language;
  std::vector<QrLineView> lines;
  std::string subtotal;
  std::string total;
  std::string received_at;
  std::optional<std::string> decided_by;
  std::optional<std::string> reject_reason;
  std::optional<std::string> order_local_id;
  bool pending_sync = false;  // decided here, not yet confirmed by the back office

  bool operator==(const QrRequestView&) const = default;
};

struct QrApproveInput {
  std::string request;
  std::optional<std::vector<QrLineEdit>> lines;  // none: the guest's quantities stand
  std::optional<std::string> target_order;
  std::optional<std::int64_t> covers;

  bool operator==(const QrApproveInput&) const = default;
};

struct QrApproveResult {
  QrRequestView request;
  OrderRecord order;
  std::vector<PrintedKot> printed;
  std::optional<std::string> fire_error;
};

// camelCase objects or positional arrays in member order (every member in
// its place but those with a default); a key given twice counts once, with
// its last value; unknown keys are skipped.
pos::JsonResult<QrModifierView> read_qr_modifier_view(const pos::JsonValue& value);
pos::JsonResult<QrLineView> read_qr_line_view(const pos::JsonValue& value);
pos::JsonResult<QrRequestView> read_qr_request_view(const pos::JsonValue& value);
// A paired till reads its hub's listing this way.
pos::JsonResult<std::vector<QrRequestView>> read_qr_request_views(const pos::JsonValue& value);
pos::JsonResult<QrApproveInput> read_qr_approve_input(const pos::JsonValue& value);
pos::JsonResult<QrApproveResult> read_qr_approve_result(const pos::JsonValue& value);

// Every member in order, none as null.
pos::JsonValue qr_request_view_json(const QrRequestView& view);
pos::JsonValue qr_request_views_json(const std::vector<QrRequestView>& views);
// {"request","lines","targetOrder","covers"}, as a terminal sends it to its
// hub; none as null, each edit as {"lineNo","qty"}.
pos::JsonValue qr_approve_input_json(const QrApproveInput& input);
// {"request","order","printed","fireError"}: the order in its stored form,
// "fireError" null after a good fire.
std::string serialize_qr_approve_result(const QrApproveResult& result);

// One row of `rest_qr` as read back.
struct QrStoredRequest {
  QrRecord record;
  std::string status;  // the back office's, as last stored
  std::optional<std::string> local_status;
  std::optional<QrDecision> decision;
  std::string first_seen;

  // The row's texts read back; internal with the reader's text when one
  // does not read.
  static Result<QrStoredRequest> from_row(const std::string& record_json, std::string status,
                                          std::optional<std::string> local_status,
                                          const std::optional<std::string>& decision_json, std::string first_seen);

  bool operator==(const QrStoredRequest&) const = default;
};

// Pending requests show as expired this long after this device first saw
// them, unless the outlet sets a positive `expire_minutes`.
inline constexpr std::int64_t kDefaultQrExpireMinutes = 30;
// The outlet's `expire_minutes` when above 0, else the default.
std::int64_t qr_expire_minutes(std::optional<std::int64_t> setting);

// The text of one member of an object: a string as it is, a number as its
// text; none for any other value, a missing key or a value that is no object.
std::optional<std::string> json_text_field(const pos::JsonValue& value, std::string_view key);
// None when "group" or "option" gives no text.
std::optional<QrModifierView> qr_modifier_view(const pos::JsonValue& value);

// The local status over the back office's; "pending" turns "expired" once
// more than the window has passed since `first_seen` (one that does not read
// counts as now). A window too long to count in time never ends.
QrRequestView build_qr_request_view(const QrStoredRequest& stored, pos::Instant now, std::int64_t expire_minutes);

}  // namespace restaurant
