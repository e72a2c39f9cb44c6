/*
 * Converts status and printing views to JSON, and reads the printed ticket views back from it.
 * Each to_json is a compact writing of the matching to_value, so the shape of a view is decided in
 * one place. Kitchen tickets nest their slips, both when written and when read, and the read
 * functions mirror the write functions field by field. A change to the keys or their order in
 * PrintedSlip or PrintedKot therefore has to be made on both sides.
 */
#include "restaurant-core/src/records/setup/status_views.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/records/bounded_list.hpp"
#include "pos-core/src/records/json_or_null.hpp"

namespace restaurant {

namespace {

// In pos::DeviceRole's order.
constexpr std::array<std::string_view, 3> kRoleNames = {"standalone", "hub", "terminal"};

}  // namespace

pos::JsonValue HubStatusView::to_value() const {
  pos::JsonValue out = pos::JsonValue::object();
  // The enum's number is used directly as an index with no range check, so kRoleNames needs a name
  // for each role, in the enum's order, whenever a role is added.
  out.set("role", kRoleNames[static_cast<std::size_t>(role)]);
  out.set("hubReachable", hub_reachable);
  out.set("serverReachable", server_reachable);
  out.set("hubAddress", pos::json_or_null(hub_address));
  out.set("devicesOnline", devices_online);
  out.set("pending", pending);
  out.set("blocked", blocked);
  out.set("lastSyncedAt", pos::json_or_null(last_synced_at));
  out.set("revoked", revoked);
  out.set("charges", charges);
  out.set("syncError", pos::json_or_null(sync_error));
  out.set("authRequired", auth_required);
  out.set("stalled", stalled);
  return out;
}

std::string HubStatusView::to_json() const { return pos::write_json(to_value()); }

pos::JsonValue StaffEntry::to_value() const {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("user", user);
  out.set("fullName", full_name);
  out.set("fullNameAr", pos::json_or_null(full_name_ar));
  out.set("roles", pos::texts_json(roles));
  out.set("role", role);
  out.set("hasPin", has_pin);
  return out;
}

std::string StaffEntry::to_json() const { return pos::write_json(to_value()); }

pos::JsonValue LockStateView::to_value() const {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("locked", locked);
  // Both branches must have the same type, hence the explicit JsonValue around the null.
  out.set("staff", staff ? staff->to_value() : pos::JsonValue(nullptr));
  return out;
}

std::string LockStateView::to_json() const { return pos::write_json(to_value()); }

pos::JsonValue ManagerEntry::to_value() const {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("user", user);
  out.set("fullName", full_name);
  return out;
}

std::string ManagerEntry::to_json() const { return pos::write_json(to_value()); }

pos::JsonValue manager_entry_value(const std::optional<ManagerEntry>& manager) {
  return manager ? manager->to_value() : pos::JsonValue(nullptr);
}

pos::JsonValue DiscoveredHubView::to_value() const {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("name", name);
  out.set("address", address);
  out.set("fingerprint", fingerprint);
  return out;
}

std::string DiscoveredHubView::to_json() const { return pos::write_json(to_value()); }

pos::JsonValue PrintedSlip::to_value() const {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("printer", printer);
  out.set("printerKey", printer_key);
  out.set("lines", pos::texts_json(lines));
  out.set("ok", ok);
  // From here on keys appear only when set, so a slip that printed without trouble ends at "ok".
  if (problem) out.set("problem", *problem);
  if (reason) out.set("reason", *reason);
  if (unconfirmed) out.set("unconfirmed", true);
  return out;
}

pos::JsonValue PrintedKot::to_value() const {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("kot", kot);
  out.set("station", station);
  // Unlike "problem" below, a missing printer is written as null and keeps its key.
  out.set("printer", pos::json_or_null(printer));
  out.set("ok", ok);
  if (problem) out.set("problem", *problem);
  if (unconfirmed) out.set("unconfirmed", true);
  // An empty list is left out, and read_printed_kot turns the missing key back into an empty list,
  // so nothing is lost on the way.
  if (!slips.empty()) {
    pos::JsonValue list = pos::JsonValue::array();
    for (const PrintedSlip& slip : slips) list.push_back(slip.to_value());
    out.set("slips", std::move(list));
  }
  return out;
}

void serialize_printed_entry(std::string& out, std::span<const PrintedKot> printed) {
  // Only the last character is looked at: after `{` no comma is added, after `{"ok":true` one is.
  // The caller still has to close the object.
  if (!out.empty() && out.back() != '{') out += ',';
  out += "\"printed\":[";
  for (std::size_t i = 0; i < printed.size(); ++i) {
    if (i > 0) out += ',';
    // Appends to the same buffer, so the whole list is written without a separate text for each
    // ticket.
    pos::write_json(printed[i].to_value(), out);
  }
  out += ']';
}

pos::JsonResult<PrintedSlip> read_printed_slip(const pos::JsonValue& value) {
  using pos::defaulted;
  using pos::field;
  PrintedSlip out;
  // The fields stand in the order to_value writes them, because a positional array is matched by
  // place. A key read with defaulted may be missing and then keeps the struct's initial value; a
  // failed read leaves the function through TRY with its error.
  TRY(pos::read_record(value, {.expecting = "struct PrintedSlip"}, field("printer", out.printer),
                       defaulted("printerKey", out.printer_key), field("lines", out.lines), field("ok", out.ok),
                       field("problem", out.problem), field("reason", out.reason),
                       defaulted("unconfirmed", out.unconfirmed)));
  return out;
}

pos::JsonResult<PrintedKot> read_printed_kot(const pos::JsonValue& value) {
  using pos::defaulted;
  using pos::field;
  PrintedKot out;
  TRY(pos::read_record(value, {.expecting = "struct PrintedKot"}, field("kot", out.kot), field("station", out.station),
                       field("printer", out.printer), field("ok", out.ok), field("problem", out.problem),
                       defaulted("unconfirmed", out.unconfirmed),
                       defaulted("slips", out.slips, [](const pos::JsonValue& v) {
                         // The limit applies to the slips of each ticket separately, not to the
                         // total over all tickets.
                         return pos::read_bounded_list(v, kMaxPrintedKots, read_printed_slip);
                       })));
  return out;
}

pos::JsonResult<std::vector<PrintedKot>> read_printed_kots(const pos::JsonValue& value) {
  return pos::read_bounded_list(value, kMaxPrintedKots, read_printed_kot);
}

}  // namespace restaurant
