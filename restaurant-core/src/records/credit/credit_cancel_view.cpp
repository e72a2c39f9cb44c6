/*
 * Writes the cancel of a House Account bill in two forms and reads the kept one back. Both forms
 * start with the same view members from set_view_members; the answer may then add "print", while
 * the kept row adds "slip" instead. The reader fills the nested view from the flat row and takes
 * the slip through its own readers.
 */
#include "restaurant-core/src/records/credit/credit_cancel_view.hpp"

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/records/json_or_null.hpp"

namespace restaurant {

namespace {

// Shared by both writers so that the answer and the kept row can't drift apart. It appends to the
// object it is given, so it is called before "print" or "slip" is set to keep the view's members
// first.
void set_view_members(pos::JsonValue& out, const CancelView& view) {
  out.set("returnLocalId", view.return_local_id);
  out.set("creditedToAccount", view.credited_to_account);
  out.set("refunded", view.refunded);
  out.set("refundMode", pos::json_or_null(view.refund_mode));
  out.set("offline", view.offline);
  out.set("approver", view.approver);
  out.set("reason", view.reason);
  // These two are left out when unknown, unlike "refundMode", which is then null.
  if (view.new_outstanding) out.set("newOutstanding", *view.new_outstanding);
  if (view.as_of) out.set("asOf", *view.as_of);
}

pos::JsonResult<SlipInfo> read_slip_info(const pos::JsonValue& value) {
  SlipInfo out;
  TRY(pos::read_record(value, {.expecting = "struct SlipInfo"}, pos::field("bill", out.bill, read_credit_bill),
                       pos::field("customer", out.customer), pos::field("date", out.date)));
  return out;
}

// Gives the slip reader the optional result that the "slip" member needs: null becomes no slip,
// and anything else must read as a whole SlipInfo.
pos::JsonResult<std::optional<SlipInfo>> read_optional_slip(const pos::JsonValue& value) {
  return pos::read_optional(value, read_slip_info);
}

pos::JsonResult<std::optional<PrintOutcome>> read_optional_print(const pos::JsonValue& value) {
  return pos::read_optional(value, read_print_outcome);
}

}  // namespace

pos::JsonValue cancel_view_json(const CancelView& view) {
  pos::JsonValue out = pos::JsonValue::object();
  set_view_members(out, view);
  if (view.print) out.set("print", print_outcome_json(*view.print));
  return out;
}

// A print outcome in kept.view is not written, so a cancel that is kept and read back has no print
// even if its first answer had one.
pos::JsonValue kept_cancel_json(const KeptCancel& kept) {
  pos::JsonValue out = pos::JsonValue::object();
  set_view_members(out, kept.view);
  // A missing slip is stored as an explicit null, and the reader takes null and an absent key
  // alike.
  if (!kept.slip) {
    out.set("slip", pos::JsonValue());
    return out;
  }
  pos::JsonValue slip = pos::JsonValue::object();
  slip.set("bill", credit_bill_json(kept.slip->bill));
  slip.set("customer", kept.slip->customer);
  slip.set("date", kept.slip->date);
  out.set("slip", std::move(slip));
  return out;
}

pos::JsonResult<KeptCancel> read_kept_cancel(const pos::JsonValue& value) {
  // read_record would also take a positional array, so the shape is checked first and a kept
  // cancel is accepted only as an object.
  TRY(pos::require_object(value, "struct KeptCancel"));
  KeptCancel out;
  // The row is flat but the record is nested: through this reference the view's members are read
  // straight into out.view, next to out.slip.
  CancelView& view = out.view;
  // "print" and "slip" are defaulted, so a row without them still reads and leaves both empty.
  // Rows from kept_cancel_json have no "print" at all.
  TRY(pos::read_record(value, {.expecting = "struct KeptCancel"}, pos::field("returnLocalId", view.return_local_id),
                       pos::field("creditedToAccount", view.credited_to_account), pos::field("refunded", view.refunded),
                       pos::field("refundMode", view.refund_mode), pos::field("offline", view.offline),
                       pos::field("approver", view.approver), pos::field("reason", view.reason),
                       pos::field("newOutstanding", view.new_outstanding), pos::field("asOf", view.as_of),
                       pos::defaulted("print", view.print, read_optional_print),
                       pos::defaulted("slip", out.slip, read_optional_slip)));
  return out;
}

}  // namespace restaurant
