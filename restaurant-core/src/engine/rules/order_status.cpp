/*
 * Holds the rules for an order's status and header. The apply functions each take one update
 * operation, test the current status and then change the state in place, or return a conflict or
 * validation error. A header operation passes the status check, then the field checks, then the
 * setters, and last the delivery contact rule on the merged result. The user, provider and contact
 * helpers decide from their arguments, the environment or a cashier read, and change nothing.
 */
#include "restaurant-core/src/engine/rules/order_status.hpp"

#include <fmt/format.h>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/repo/cashier.hpp"

namespace restaurant {
namespace {

bool has_text(const std::optional<std::string>& text) { return text && !text->empty(); }

// The kinds that can break a delivery order's contact.
bool touches_contact(HeaderKind kind) {
  // Order type is here because a change to delivery brings the contact rule into force, and source
  // platform because clearing it takes away the exemption from that rule.
  switch (kind) {
    case HeaderKind::order_type:
    case HeaderKind::customer:
    case HeaderKind::customer_name:
    case HeaderKind::customer_phone:
    case HeaderKind::source_platform: return true;
    default: return false;
  }
}

// Every check before any field is set, so a refused op leaves no trace.
EngineResult<void> check_header_fields(const OrderState& state, const HeaderOp& op, const RuleContext& ctx) {
  // Pointers to optionals keep two cases apart: a null pointer means the operation has no such
  // field, while a pointer to an empty optional means the field is there and clears the value.
  const std::optional<std::string>* first_type = nullptr;
  const std::optional<std::string>* first_table = nullptr;
  for (const HeaderField& field : op.fields) {
    if (field.kind == HeaderKind::waiter && field.text && !is_enabled_user(ctx, *field.text)) {
      return std::unexpected(EngineError::validation(fmt::format("waiter {} is not an enabled user", *field.text)));
    }
    if (field.kind == HeaderKind::order_type && !first_type) first_type = &field.text;
    if (field.kind == HeaderKind::table && !first_table) first_table = &field.text;
  }
  // The dine-in rule looks at the order as it would be after the operation, falling back to the
  // current value for a field not sent. Changing a takeaway order without a table to "dine_in" is
  // refused, and so is clearing the table of a dine-in order.
  const std::string order_type = first_type ? first_type->value_or("") : state.order_type;
  const std::optional<std::string>& table = first_table ? *first_table : state.table;
  if (order_type == "dine_in" && !table) {
    return std::unexpected(EngineError::validation("a dine_in order needs a table"));
  }
  for (const HeaderField& field : op.fields) {
    // A table field passes only when it repeats the current table, so a client may send the whole
    // header back unchanged.
    if (field.kind == HeaderKind::table && field.text != state.table) {
      return std::unexpected(EngineError::validation("use the transfer operation to move the order to another table"));
    }
    // Resending the current platform skips both checks below, so an order keeps working with a
    // provider that was disabled after it was taken.
    if (field.kind != HeaderKind::source_platform || field.text == state.source_platform) continue;
    // The external order id belongs to the platform that issued it, so neither another platform
    // nor an empty one is taken while that id is set.
    if (state.external_order_id) {
      return std::unexpected(EngineError::validation(
          fmt::format("order {} is {} order {}; its source_platform cannot change", state.local_id,
                      state.source_platform.value_or(""), *state.external_order_id)));
    }
    if (field.text && !service_provider_state(ctx.env, *field.text)) {
      return std::unexpected(EngineError::validation(fmt::format("unknown service provider {}", *field.text)));
    }
  }
  return {};
}

// An empty text clears an optional field, turns the order type into an empty string, and has no
// effect on covers, which changes only when a number was sent.
void set_header_field(OrderState& state, const HeaderField& field) {
  switch (field.kind) {
    case HeaderKind::order_number: state.order_number = field.text; return;
    case HeaderKind::order_type: state.order_type = field.text.value_or(""); return;
    case HeaderKind::table: state.table = field.text; return;
    case HeaderKind::covers:
      if (field.covers) state.covers = *field.covers;
      return;
    case HeaderKind::customer: state.customer = field.text; return;
    case HeaderKind::customer_name: state.customer_name = field.text; return;
    case HeaderKind::customer_phone: state.customer_phone = field.text; return;
    case HeaderKind::waiter: state.waiter = field.text; return;
    case HeaderKind::notes: state.notes = field.text; return;
    case HeaderKind::source_platform: state.source_platform = field.text; return;
  }
}

}  // namespace

// Draft, open and billed orders may change. A paid order gets its own message, which points to a
// new order; other statuses share the general refusal.
EngineResult<void> check_order_changeable(const OrderState& state, std::string_view action) {
  if (state.status == "draft" || state.status == "open" || state.status == "billed") return {};
  if (state.status == "paid") {
    return std::unexpected(
        EngineError::conflict(fmt::format("order {} is paid; {} on a new order", state.local_id, action)));
  }
  return std::unexpected(
      EngineError::conflict(fmt::format("order {} is {}; it cannot be changed", state.local_id, state.status)));
}

// Does nothing unless the order is billed, so callers need not test the status first. `billed_at`
// keeps the time of the earlier bill.
void reopen_billed_order(OrderState& state, Notices& notices) {
  if (state.status != "billed") return;
  state.status = "open";
  notices.emplace_back("Bill reopened: the order changed after the bill was printed");
}

bool is_enabled_user(pos::Connection& db, std::string_view user) {
  auto cashier = pos::cashier_by_user(db, user);
  // A till that cannot read its cashiers must not refuse the waiter it was told.
  if (!cashier || !*cashier) return true;
  return (*cashier)->enabled;
}

bool is_enabled_user(const RuleContext& ctx, std::string_view user) {
  // A name absent from the environment is not refused yet: it may be unknown, which is allowed, or
  // disabled, which is not, and the database read tells the two apart.
  if (ctx.env.cashier_names.find(std::string(user)) != ctx.env.cashier_names.end()) return true;
  return is_enabled_user(ctx.db, user);
}

std::optional<std::string> delivery_contact_missing(std::string_view order_type,
                                                    const std::optional<std::string>& customer,
                                                    const std::optional<std::string>& customer_name,
                                                    const std::optional<std::string>& customer_phone,
                                                    const std::optional<std::string>& source_platform) {
  if (order_type != "delivery") return std::nullopt;
  // A platform's order arrives with the platform's own contact details.
  if (source_platform && !pos::is_blank(*source_platform)) return std::nullopt;
  // Either the customer or a name will do, but the phone is needed in both cases. Empty strings
  // count as missing: a name with a phone of "" still gives the message.
  if ((has_text(customer_name) || has_text(customer)) && has_text(customer_phone)) return std::nullopt;
  return "a delivery order needs the customer's name and phone";
}

bool service_provider_state(const OutletEnv& env, std::string_view provider) {
  // With no provider list at all, every provider is accepted. Once there is a list, a provider
  // must be in it and switched on: with one entry true and another false, the first passes, while
  // the second and an unlisted one are refused.
  if (!env.provider_enabled) return true;
  const auto found = env.provider_enabled->find(std::string(provider));
  return found != env.provider_enabled->end() && found->second;
}

EngineResult<void> apply_header_op(OrderState& state, const HeaderOp& op, const RuleContext& ctx, Notices&) {
  TRY(check_order_changeable(state, "change the details"));
  TRY(check_header_fields(state, op, ctx));
  // The contact rule runs only when the operation carried one of its kinds, so editing the notes
  // of a delivery order that already lacks a phone is not refused. It waits for the end of the
  // loop because name and phone may arrive as separate fields.
  bool contact = false;
  for (const HeaderField& field : op.fields) {
    set_header_field(state, field);
    contact = contact || touches_contact(field.kind);
  }
  if (!contact) return {};
  if (auto missing = delivery_contact_missing(state.order_type, state.customer, state.customer_name,
                                              state.customer_phone, state.source_platform)) {
    return std::unexpected(EngineError::validation(*missing));
  }
  return {};
}

EngineResult<void> apply_confirm_op(OrderState& state, const RuleContext&, Notices&) {
  if (state.status == "draft") {
    state.status = "open";
    return {};
  }
  // Confirming an order that is already past draft succeeds without a change, so a repeated
  // confirm does no harm.
  if (state.status == "open" || state.status == "billed" || state.status == "paid") return {};
  return std::unexpected(
      EngineError::conflict(fmt::format("order {} is {}; it cannot be confirmed", state.local_id, state.status)));
}

EngineResult<void> apply_bill_op(OrderState& state, const BillOp& op, const RuleContext& ctx, Notices& notices) {
  if (state.status == "open" || state.status == "billed") {
    // A second bill on a billed order is allowed and replaces `billed_at` with the newer time.
    state.status = "billed";
    state.billed_at = event_time_text(ctx, op.at);
    return {};
  }
  // A reprint leaves status and `billed_at` alone; only the notice tells that it happened.
  if (state.status == "paid" || state.status == "closed") {
    notices.emplace_back("Bill printed again for a paid order");
    return {};
  }
  if (state.status == "draft") {
    return std::unexpected(EngineError::conflict(
        fmt::format("order {} waits for confirmation; confirm it before billing", state.local_id)));
  }
  return std::unexpected(EngineError::conflict(fmt::format("order {} is {}", state.local_id, state.status)));
}

// The explicit counterpart of reopen_billed_order: it adds no notice, takes an open order as
// already done, and refuses other statuses with a conflict.
EngineResult<void> apply_reopen_op(OrderState& state, const RuleContext&, Notices&) {
  if (state.status == "billed") {
    state.status = "open";
    return {};
  }
  if (state.status == "open") return {};
  return std::unexpected(EngineError::conflict(
      fmt::format("order {} is {}; only a billed order can be reopened", state.local_id, state.status)));
}

}  // namespace restaurant
