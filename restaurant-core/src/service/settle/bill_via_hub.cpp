#include "restaurant-core/src/service/settle/bill_via_hub.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/connection_memo.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/records/bootstrap/switches.hpp"
#include "pos-core/src/records/bounded_list.hpp"
#include "pos-core/src/repo/credit/customer.hpp"
#include "restaurant-core/src/bills/bill_progress.hpp"
#include "restaurant-core/src/engine/order_write.hpp"
#include "restaurant-core/src/engine/pulled_orders.hpp"
#include "restaurant-core/src/engine/state/order_record.hpp"
#include "restaurant-core/src/service/orders/hub_order_refresh.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

namespace {

using pos::JsonValue;

// Far beyond the holds and payments one bill has.
constexpr std::size_t kMaxHubBillEntries = kMaxBillEntries;

template <class Job>
auto on_database(const RestaurantService& service, Job&& job) {
  return job_result(service.app().db_task(std::forward<Job>(job)));
}

Result<bool> create_still_queued(pos::Connection& db, std::string_view local_id) {
  return store_guarded([&] {
    const auto row = db.query_row<std::int64_t>(
        "SELECT EXISTS (SELECT 1 FROM sync_outbox WHERE aggregate_type = ?1 AND aggregate_local_id = ?2 "
        "AND operation = 'create' AND state IN ('pending', 'leased', 'retry'))",
        kOrderDocType, local_id);
    return row && std::get<0>(*row) == 1;
  });
}

Result<bool> order_in_step_job(pos::Connection& db, std::string_view local_id,
                               const std::optional<OrderRecord>& hub_record) {
  TRY_ASSIGN(const bool queued, create_still_queued(db, local_id));
  if (queued) return true;
  if (!hub_record) return false;
  TRY_ASSIGN(auto stored, load_order_row(db, local_id));
  if (!stored) return false;
  // The outlet is this till's label of its copy, as keeping the hub's orders
  // gives it.
  TRY_ASSIGN(OrderState hub_state, OrderState::from_record(*hub_record, stored->state.outlet));
  return order_matches_hub_copy(std::move(hub_state), std::move(stored->state), CancelledLines::set_aside);
}

pos::JsonResult<std::map<std::string, std::string>> read_paid_map(const JsonValue& value) {
  if (!value.is_object()) return std::unexpected(pos::invalid_type(value, "a map"));
  std::map<std::string, std::string> paid;
  for (const auto& [part_id, invoice] : value.members()) {
    TRY_ASSIGN(std::string text, pos::read_string(invoice));
    paid.insert_or_assign(part_id, std::move(text));
  }
  return paid;
}

// The hub's bill record: the object of four keys or the array of their four
// values.
pos::JsonResult<StoredBill> read_bill_progress(const JsonValue& value) {
  if (value.is_array() && value.items().size() != 4) {
    return std::unexpected(pos::json_error_at(
        value, fmt::format("invalid length {}, expected struct BillProgress with 4 elements", value.items().size())));
  }
  StoredBill out;
  TRY(pos::read_record(value, {.expecting = "struct BillProgress"}, pos::field("request", out.request),
                       pos::field("paid", out.paid, read_paid_map), pos::field("paid_amount", out.paid_amount),
                       pos::field("payments", out.payments, [](const JsonValue& payments) {
                         return pos::read_bounded_list(payments, kMaxHubBillEntries, pos::read_as<JsonValue>);
                       })));
  return out;
}

// What the hub answered for the bill of an order.
struct HubBill {
  bool answered = false;  // the hub answered: its holds replace this till's
  bool hub_away = false;
  // Whether the answer carried the hub's record of the order, and the record
  // (none when the hub has none or it does not read).
  bool order_sent = false;
  std::optional<OrderRecord> order;
  std::vector<Hold> holds;
  std::optional<StoredBill> progress;
};

// "get_bill" with the hub's record of the order in the same answer. The
// holds are none whenever the hub gives no usable answer.
HubBill read_hub_bill(const RestaurantService& service, std::string_view local_id) {
  HubBill out;
  if (service.device_role() != pos::DeviceRole::terminal) return out;
  JsonValue arguments = JsonValue::object();
  arguments.set("local_id", JsonValue(local_id));
  arguments.set("with_order", JsonValue(true));
  auto reply = service.outlet_hub().call_outlet_hub("get_bill", arguments);
  if (!reply) {
    pos::log_event(pos::LogLevel::debug, fmt::format("hub bill: {}", reply.error().message));
    return out;
  }
  out.hub_away = reply->hub_away;
  if (reply->hub_away) return out;
  out.answered = true;
  const JsonValue& answer = reply->answer;
  if (!answer.is_object()) return out;
  if (const JsonValue* listed = answer.find("holds")) {
    out.holds = pos::read_bounded_list(*listed, kMaxHubBillEntries, read_hold).value_or(std::vector<Hold>{});
  }
  if (const JsonValue* order = answer.find("order")) {
    out.order_sent = true;
    if (!order->is_null()) {
      auto record = read_order_record(*order);
      if (record && record->local_id == local_id) {
        out.order = std::move(*record);
      } else if (!record) {
        pos::log_warn(fmt::format("hub orders unreadable: {}", record.error().text()));
      }
    }
  }
  const JsonValue* progress = answer.find("progress");
  if (progress == nullptr || progress->is_null()) return out;
  auto hub_bill = read_bill_progress(*progress);
  if (!hub_bill) {
    pos::log_warn(fmt::format("hub bill unreadable: {}", hub_bill.error().text()));
    return out;
  }
  out.progress = std::move(*hub_bill);
  return out;
}

// The hub's record of the order as "get_orders" answers it, for a hub whose
// bill answer does not carry it.
std::optional<OrderRecord> fetch_hub_order(const RestaurantService& service, const std::string& local_id) {
  auto records = fetch_hub_orders(service, std::span(&local_id, 1));
  if (!records) return std::nullopt;
  const auto found = std::ranges::find(*records, local_id, &OrderRecord::local_id);
  if (found == records->end()) return std::nullopt;
  return std::move(*found);
}

// The hub's answer kept here in one job, in the order the bill needs it: its
// record of the order, then whether this till's copy is in step with it,
// then its holds and its bill record. A step that fails is logged and the
// next one still runs; whether the copy is in step is the answer.
bool keep_hub_bill(const RestaurantService& service, std::string_view local_id, const HubBill& hub) {
  const pos::Instant now = service.clock().now();
  std::optional<KeptHubOrders> kept;
  bool in_step = false;
  auto job = on_database(service, [&](pos::Connection& db) -> Result<void> {
    if (hub.order) kept = keep_hub_orders_job(db, std::span(&*hub.order, 1), now);
    // A copy held as at the hub already agrees with it, cancelled lines and all.
    in_step = (kept && std::ranges::find(kept->unchanged, local_id) != kept->unchanged.end()) ||
              order_in_step_job(db, local_id, hub.order).value_or(false);
    if (!hub.answered) return {};
    if (auto holds = replace_bill_holds(db, local_id, hub.holds); !holds) {
      pos::log_warn(fmt::format("hub reservations not kept: {}", holds.error().message));
    }
    if (hub.progress) {
      if (auto progress = keep_hub_bill_progress(db, local_id, *hub.progress, now); !progress) {
        pos::log_warn(fmt::format("hub bill not kept: {}", progress.error().message));
      }
    }
    return {};
  });
  if (!job) {
    pos::log_warn(fmt::format("hub bill not kept: {}", job.error().message));
    return false;
  }
  if (kept) {
    if (auto told = service.hub_orders_kept(std::move(*kept)); !told) {
      pos::log_warn(fmt::format("hub orders not kept: {}", told.error().message));
    }
  }
  return in_step;
}

bool same_json(const JsonValue& a, const JsonValue& b) { return pos::with_sorted_keys(a) == pos::with_sorted_keys(b); }

bool same_bill(const StoredBill& stored, const StoredBill& hub) {
  return same_json(stored.request, hub.request) && stored.paid == hub.paid && stored.paid_amount == hub.paid_amount &&
         std::ranges::equal(stored.payments, hub.payments, same_json);
}

std::map<std::string, bool> inclusive_heads(std::span<const pos::BootstrapTaxTemplate> templates,
                                            const std::optional<std::string>& name) {
  std::map<std::string, bool> heads;
  if (!name) return heads;
  const auto found = std::ranges::find(templates, *name, &pos::BootstrapTaxTemplate::name);
  if (found == templates.end()) return heads;
  for (const auto& row : found->taxes) heads.insert_or_assign(row.account_head, row.included_in_print_rate);
  return heads;
}

Result<PartQuote> part_quote(const BillContext& context, const PartPricing& pricing) {
  const std::uint32_t money = context.env.money_precision;
  if (!pricing.priced) return empty_part_quote(money);
  const Result<pos::CartQuote>& quoted = *pricing.priced;
  if (!quoted) return std::unexpected(quoted.error());
  const pos::CartQuote& priced = *quoted;
  if (auto message = unpriced_message(priced)) return std::unexpected(RestaurantError(ErrorCode::validation, *message));
  const PartCart& cart = pricing.cart;
  const auto& template_name = cart.cart.tax_template ? cart.cart.tax_template : context.tax_template;
  return part_quote_view(priced, cart.keys, cart.item_lines, pricing.charges,
                         inclusive_heads(context.env.profile.profile.tax_templates, template_name),
                         context.service_charge_heads, money);
}

// The bill's figures from its parts' quotes, once per priced bill.
void figure_parts(PricedBill& priced) {
  const BillContext& context = priced.context;
  std::vector<PricedPart> parts;
  for (std::size_t k = 0; k < priced.parts.size(); ++k) {
    const PartPricing& pricing = priced.parts[k];
    if (!pricing.cart.cart.lines.empty()) priced.lines_before = true;
    auto quote = part_quote(context, pricing);
    if (!quote) {
      priced.figures = std::unexpected(std::move(quote).error());
      return;
    }
    parts.push_back(PricedPart{.part = priced.split.parts[k], .quote = std::move(*quote)});
  }
  if (priced.stopped) {
    priced.figures = std::unexpected(*priced.stopped);
    return;
  }
  const StoredBill* stored = context.stored_bill ? &*context.stored_bill : nullptr;
  const PaidState paid{.paid = stored ? stored->paid : PaidParts{},
                       .paid_amount = stored ? std::optional(stored->paid_amount) : std::nullopt};
  auto view = assemble_bill(context.order.state.local_id, context.request.split, parts, context.lines, paid,
                            priced.split.share_problems, context.env.money_precision);
  if (!view) {
    priced.figures = std::unexpected(std::move(view).error());
    return;
  }
  BillQuote quote = bill_quote(*view, parts);
  priced.figures = BillFigures{.view = std::move(*view), .quote = std::move(quote)};
}

// The reads before pricing share `reading`, which ends before the carts are
// priced: the core keeps a cart it priced only outside a transaction. The
// bill is made where it is shared, so that its context is not moved again.
Result<std::shared_ptr<PricedBill>> price_bill_job(pos::Connection& db, const BillRequest& request,
                                                   const pos::Clock& clock, SharedRead& reading) {
  auto bill = std::make_shared<PricedBill>();
  PricedBill& out = *bill;
  TRY_ASSIGN(out.context, load_bill_context(db, request.order_local_id, request, clock));
  reading.finish();
  const BillPrecision precision{.money_decimals = out.context.env.money_precision,
                                .rate_decimals = out.context.env.rate_precision,
                                .quantity_decimals = out.context.env.qty_precision};
  out.split = split_bill(out.context.lines, out.context.request.split, precision);
  const pos::Instant now = clock.now();
  for (const BillPart& part : out.split.parts) {
    auto charges = bill_charges_for_part(out.context, part.id);
    if (!charges) {
      out.stopped = std::move(charges).error();
      break;
    }
    auto cart = build_part_cart(part.lines, out.context.lines, *charges, precision);
    if (!cart) {
      out.stopped = std::move(cart).error();
      break;
    }
    PartPricing priced{.charges = std::move(*charges), .cart = std::move(*cart), .priced = std::nullopt};
    if (!priced.cart.cart.lines.empty())
      priced.priced = from_core(pos::quote_cart(db, out.context.env.profile, priced.cart.cart, std::nullopt, {}, now));
    out.parts.push_back(std::move(priced));
  }
  figure_parts(out);
  return bill;
}

// The last bill priced on the connection, with the request, the mark of the
// database it was priced from and the site's day it was priced on. The bill
// is shared with whoever asked for it, never copied nor changed.
struct KeptBill {
  BillRequest request;
  pos::DataMark mark;
  std::shared_ptr<const PricedBill> bill;
};

// A priced bill, and the clock's time when it was the one kept (its
// environment holds the time it was priced at).
struct PricedNow {
  std::shared_ptr<const PricedBill> bill;
  std::optional<pos::Instant> kept_at;
};

constexpr char kKeptBill = 0;

// Every line read from the catalogue and every part priced: a bill with a
// failure in it is priced again on the next request.
bool fully_priced(const PricedBill& bill) {
  return bill.context.lines_all_read && !bill.stopped && std::ranges::all_of(bill.parts, [](const PartPricing& part) {
           return !part.priced || part.priced->has_value();
         });
}

// The bill priced as `price_bill_job` prices it. A bill asked for again
// before anything is written, on the same day, is the one priced last (the
// quote a cashier settles at once). A gate, when given, runs before either,
// handed the kept bill's profile when that bill serves.
Result<PricedNow> kept_or_priced_bill(pos::Connection& db, const BillRequest& request, const pos::Clock& clock,
                                      SharedRead& reading, const BillGate* gate) {
  TRY_ASSIGN(const pos::DataMark before, from_core(pos::data_mark(db)));
  const auto kept = std::static_pointer_cast<const KeptBill>(pos::kept_for_connection(db, &kKeptBill));
  if (kept && kept->mark == before && kept->request == request) {
    const pos::Instant now = clock.now();
    const OutletEnv& env = kept->bill->context.env;
    if (pos::site_date_text(env.profile, now) == env.today) {
      if (gate != nullptr) TRY((*gate)(db, &env.profile));
      reading.finish();
      return PricedNow{.bill = kept->bill, .kept_at = now};
    }
  }
  if (gate != nullptr) TRY((*gate)(db, nullptr));
  TRY_ASSIGN(std::shared_ptr<const PricedBill> priced, price_bill_job(db, request, clock, reading));
  // A write meanwhile (none is expected of pricing) leaves nothing kept.
  if (!fully_priced(*priced)) return PricedNow{.bill = std::move(priced), .kept_at = std::nullopt};
  TRY_ASSIGN(const pos::DataMark after, from_core(pos::data_mark(db)));
  if (pos::keepable_between(db, before, after)) {
    pos::keep_for_connection(db, &kKeptBill, std::make_shared<const KeptBill>(KeptBill{request, after, priced}));
  }
  return PricedNow{.bill = std::move(priced), .kept_at = std::nullopt};
}

Result<std::optional<CreditSoFar>> credit_so_far(const RestaurantService& service, const BillContext& context) {
  if (!context.stored_bill) return std::nullopt;
  TRY_ASSIGN(const auto share, equal_split_house_account(context.stored_bill->payments));
  if (!share) return std::nullopt;
  TRY_ASSIGN(const auto row, on_database(service, [&](pos::Connection& db) {
               return from_core(pos::customer_by_local_id(db, share->customer_local_id));
             }));
  if (!row) return std::nullopt;
  return CreditSoFar{.customer = pos::customer_row_to_view(*row),
                     .amount = share->amount.to_fixed_string(context.env.money_precision)};
}

// The credit so far of a bill whose figures loaded. `for_cashier` prices as
// the cashier signed in here: a locked till refuses a bill with a line to
// price, before any part's pricing failure.
Result<std::optional<CreditSoFar>> checked_credit(const RestaurantService& service, const PricedBill& priced,
                                                  bool for_cashier) {
  if (for_cashier && priced.lines_before) TRY(service.acting_user());
  if (!priced.figures) return std::unexpected(priced.figures.error());
  return credit_so_far(service, priced.context);
}

}  // namespace

Result<PartCharges> bill_charges_for_part(const BillContext& context, std::string_view part_id) {
  return part_charges(
      ChargeSource{
          .settings = context.env.settings, .order_type = context.order.state.order_type, .request = context.request},
      part_id);
}

namespace {

// The road every bill takes, up to its figures: the bill as priced, whose
// figures loaded, and what this request adds to its view.
struct FiguredBill {
  PricedNow priced;
  std::vector<HoldView> holds;
  std::optional<CreditSoFar> credit_so_far;
  bool in_step = true;

  const BillFigures& figures() const { return *priced.bill->figures; }
  // The priced view is the answer as it is when the request adds nothing.
  bool adds_to_view() const { return !holds.empty() || credit_so_far.has_value(); }
  BillView view() const {
    BillView view = figures().view;
    view.holds = holds;
    view.credit_so_far = credit_so_far;
    return view;
  }
};

Result<FiguredBill> figured_bill_via_hub(const RestaurantService& service, const BillRequest& request, bool for_cashier,
                                         const BillGate& gate) {
  const std::string& local_id = request.order_local_id;
  const pos::DeviceRole role = service.device_role();
  const bool gate_in_bill_job = role == pos::DeviceRole::standalone;
  if (gate && !gate_in_bill_job) {
    TRY(on_database(service, [&](pos::Connection& db) { return gate(db, nullptr); }));
  }
  bool in_step = true;
  std::vector<Hold> holds;
  if (role == pos::DeviceRole::terminal) {
    HubBill hub = read_hub_bill(service, local_id);
    if (!hub.order_sent && !hub.hub_away) hub.order = fetch_hub_order(service, local_id);
    in_step = keep_hub_bill(service, local_id, hub);
    holds = std::move(hub.holds);
  } else if (role == pos::DeviceRole::hub) {
    TRY_ASSIGN(holds, service.bill_holds(local_id));
  }

  std::vector<HoldView> views;
  if (role != pos::DeviceRole::standalone) {
    TRY_ASSIGN(const TillIdentity till, service.require_outlet_profile());
    for (const Hold& hold : holds) views.push_back(hold_view(hold, till.device_id));
  }

  TRY_ASSIGN(PricedNow priced, on_database(service, [&](pos::Connection& db) -> Result<PricedNow> {
               SharedRead reading(db);
               return kept_or_priced_bill(db, request, service.clock(), reading,
                                          gate && gate_in_bill_job ? &gate : nullptr);
             }));
  TRY_ASSIGN(std::optional<CreditSoFar> credit, checked_credit(service, *priced.bill, for_cashier));
  return FiguredBill{
      .priced = std::move(priced), .holds = std::move(views), .credit_so_far = std::move(credit), .in_step = in_step};
}

}  // namespace

Result<LoadedBill> load_bill_via_hub(const RestaurantService& service, const BillRequest& request, bool for_cashier,
                                     const BillGate& gate) {
  TRY_ASSIGN(const FiguredBill figured, figured_bill_via_hub(service, request, for_cashier, gate));
  LoadedBill loaded{.view = figured.view(),
                    .quote = figured.figures().quote,
                    .context = figured.priced.bill->context,
                    .in_step = figured.in_step,
                    .priced = figured.priced.bill};
  // A kept bill's context as of now.
  if (figured.priced.kept_at) loaded.context.env.now = *figured.priced.kept_at;
  return loaded;
}

Result<SharedBill> shared_bill_via_hub(const RestaurantService& service, const BillRequest& request, bool for_cashier,
                                       const BillGate& gate) {
  TRY_ASSIGN(FiguredBill figured, figured_bill_via_hub(service, request, for_cashier, gate));
  return SharedBill{.priced = std::move(figured.priced.bill), .in_step = figured.in_step};
}

Result<BillView> quote_bill_view(const RestaurantService& service, const BillRequest& request) {
  TRY_ASSIGN(const FiguredBill figured, figured_bill_via_hub(service, request, false, {}));
  return figured.view();
}

Result<std::string> quote_bill_text(const RestaurantService& service, const BillRequest& request) {
  TRY_ASSIGN(const FiguredBill figured, figured_bill_via_hub(service, request, false, {}));
  if (!figured.adds_to_view()) return bill_view_text(figured.figures().view);
  return bill_view_text(figured.view());
}

Result<bool> keep_hub_bill_progress(pos::Connection& db, std::string_view order_local_id, const StoredBill& hub,
                                    pos::Instant now) {
  TRY_ASSIGN(const auto stored, load_order_bill(db, order_local_id));
  if (stored) {
    if (same_bill(*stored, hub)) return false;
    // A part this till has as paid is never dropped by the hub's copy.
    const bool drops_a_paid_part =
        std::ranges::any_of(stored->paid, [&](const auto& entry) { return !hub.paid.contains(entry.first); });
    if (drops_a_paid_part) return false;
  }
  TRY(save_order_bill(db, order_local_id, hub, now));
  return true;
}

}  // namespace restaurant
