#pragma once

// The priced bill of an order, the one road every bill takes: a terminal
// keeps the hub's order, holds and bill record first (the hub's failures only
// logged), then the bill is figured from this till's tables.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "restaurant-core/src/bills/bill_figures.hpp"
#include "restaurant-core/src/bills/bill_quote.hpp"
#include "restaurant-core/src/bills/split_bill.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/bills/bill_request.hpp"
#include "restaurant-core/src/records/bills/bill_view.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/src/service/settle/bill_context.hpp"

namespace restaurant {

// A priced bill and its lookup record.
struct BillFigures {
  BillView view;
  BillQuote quote;
};

// One part of the bill as the pricing job left it: its charges and cart, and
// the core's quote of a cart with lines.
struct PartPricing {
  PartCharges charges;
  PartCart cart;
  std::optional<Result<pos::CartQuote>> priced;
};

// The context and its parts priced in one job, in split order up to the first
// part whose charges or cart fail (`stopped`), and what they come to: the
// bill's figures without holds nor the credit so far, or the first failure of
// the parts' quotes, of `stopped` or of the view; `lines_before` tells whether
// a part with lines to price comes before that failure.
struct PricedBill {
  BillContext context;
  BillSplit split;
  std::vector<PartPricing> parts;
  std::optional<RestaurantError> stopped;
  Result<BillFigures> figures;
  bool lines_before = false;
};

struct LoadedBill {
  BillView view;
  // The view's parts in split order, each the split's part with its payable
  // amount as due; the equal amounts of an equal split.
  BillQuote quote;
  BillContext context;
  // False on a terminal whose copy of the order may not be the hub's.
  bool in_step = true;
  // The bill as priced, shared with the one kept for the next request: with
  // figures that loaded, every part of its split is priced.
  std::shared_ptr<const PricedBill> priced;
};

// The charges of one part of the context's bill.
Result<PartCharges> bill_charges_for_part(const BillContext& context, std::string_view part_id);

// A check the caller makes before the bill is loaded, its refusal answered
// first. It runs in the bill's own job when nothing comes before that job (a
// till on its own), else in a job of its own. It only reads: in the bill's job
// it shares the bill's read transaction, and is handed the cached profile
// when the bill kept from the last request was priced from it as it is now
// (else none, and a gate that needs the profile reads it).
using BillGate = std::function<Result<void>(pos::Connection&, const pos::Bootstrap*)>;

// Refuses what loading the context refuses ("Set up this till with an outlet
// first", "Order {} not found"), a hub's own failure to read its holds, and
// every failure of the figures.
Result<LoadedBill> load_bill_via_hub(const RestaurantService& service, const BillRequest& request, bool for_cashier,
                                     const BillGate& gate = {});

// The bill `load_bill_via_hub` loads, for a caller that only reads it as
// priced: shared with the bill kept for the next request, nothing copied, so
// without the holds and the credit so far, and with its context as of the
// time it was priced.
struct SharedBill {
  std::shared_ptr<const PricedBill> priced;  // its figures loaded
  bool in_step = true;

  const BillContext& context() const { return priced->context; }
  const BillFigures& figures() const { return *priced->figures; }
};

// Refuses what `load_bill_via_hub` refuses.
Result<SharedBill> shared_bill_via_hub(const RestaurantService& service, const BillRequest& request, bool for_cashier,
                                       const BillGate& gate);

// The view `load_bill_via_hub` gives, priced as for anyone (no gate), without
// the context behind it.
Result<BillView> quote_bill_view(const RestaurantService& service, const BillRequest& request);
// That view as its text (`bill_view_text`), written from the bill as priced
// when the request adds no holds nor credit to it.
Result<std::string> quote_bill_text(const RestaurantService& service, const BillRequest& request);

// Keeps the hub's bill record of the order in `rest_bill`, inside the
// caller's job: not over an equal stored record, nor over one with a paid
// part the hub's lacks. Whether it wrote.
Result<bool> keep_hub_bill_progress(pos::Connection& db, std::string_view order_local_id, const StoredBill& hub,
                                    pos::Instant now);

}  // namespace restaurant
