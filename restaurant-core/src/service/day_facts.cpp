/*
 * Reads the two sets of facts the day screens rest on: the day's header, and the orders still on
 * the till sorted by how far they are paid. The RestaurantService methods at the end wrap each
 * reading in one database job, and the functions above them work on that job's connection. Every
 * reading starts from the cached outlet profile and fails as not configured without it. day_dates
 * does the date work without a database, so callers holding a profile can use it directly.
 */
#include "restaurant-core/src/service/day_facts.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/records/bootstrap/payments.hpp"
#include "pos-core/src/repo/device.hpp"
#include "restaurant-core/src/day/business_day.hpp"
#include "restaurant-core/src/engine/order_hold.hpp"
#include "restaurant-core/src/engine/state/order_record.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/gateway/outlet_env_load.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/records/bills/bill_request.hpp"
#include "restaurant-core/src/records/master_indexes.hpp"
#include "restaurant-core/src/records/reports/day_close_helpers.hpp"
#include "restaurant-core/src/service/day_header_read.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

namespace {

Result<pos::Bootstrap> require_cached_profile(pos::Connection& db) {
  TRY_ASSIGN(auto profile, from_core(pos::Bootstrap::load_cached(db)));
  if (!profile) return std::unexpected(RestaurantError(ErrorCode::not_configured, kNoOutletMessage));
  return std::move(*profile);
}

// Returns a reference, either to the argument or to the static empty value, so nothing is copied.
// The argument has to outlive the result; a temporary passed in would leave it dangling.
const std::optional<std::string>& non_blank(const std::optional<std::string>& text) {
  static const std::optional<std::string> none;
  return text && !pos::is_blank(*text) ? text : none;
}

// The order's own table label, the table's label or name, the customer's
// name, the order number, and at last the local id.
std::string order_label(const OrderState& order, const std::map<std::string, std::string>& table_labels) {
  if (const auto& own = non_blank(order.table_order_label)) return *own;
  // An order with a table never falls through to the customer: for table T4 the answer is the
  // label found for T4, or "T4" itself when there is none.
  if (order.table) {
    const auto found = table_labels.find(*order.table);
    return found != table_labels.end() ? found->second : *order.table;
  }
  if (const auto& customer = non_blank(order.customer_name)) return *customer;
  if (const auto& number = non_blank(order.order_number)) return *number;
  return order.local_id;
}

// Counts every line whose status is not "cancelled": three lines with one cancelled give 2.
std::uint32_t live_line_count(const OrderState& order) {
  return static_cast<std::uint32_t>(std::count_if(order.lines.begin(), order.lines.end(),
                                                  [](const Line& line) { return line.status != "cancelled"; }));
}

// The shares of an equal split name no items of the bill.
Result<bool> equal_share_paid(pos::Connection& db, std::string_view order_local_id) {
  TRY_ASSIGN(const auto bill, load_order_bill(db, order_local_id));
  // No bill, or a bill with no part paid yet, gives false before the request is looked at.
  return bill && bill->has_paid_part() && is_equal_split(bill->request);
}

// The labels of the tables the orders sit at: an order names its table as the
// record does, and the record is stored under that name trimmed.
Result<std::map<std::string, std::string>> order_table_labels(pos::Connection& db,
                                                              const std::vector<StoredOrder>& orders) {
  // A set, so several orders at one table ask for its record once.
  std::set<std::string> names;
  for (const StoredOrder& stored : orders) {
    if (stored.state.table) names.emplace(pos::trim(*stored.state.table));
  }
  TRY_ASSIGN(const std::vector<pos::JsonValue> tables, read_master_records(db, "restaurant_table", names));
  return table_labels(tables);
}

// On the hub, reports must point at a live memory, as it is dereferenced there for each order;
// elsewhere it may stay null.
struct DayCloseInputs {
  pos::Instant now;
  bool is_hub = false;
  const DeviceReportMemory* reports = nullptr;  // read on the hub only
};

// Sorts each listed order into the answer's lists. Given one paid order, one unpaid order with an
// equal share paid and one plain unpaid order, paid gets one entry, open two and
// paid_in_equal_parts one.
Result<DayCloseOrders> read_day_close_orders(pos::Connection& db, const DayCloseInputs& inputs) {
  TRY_ASSIGN(const pos::Bootstrap profile, require_cached_profile(db));
  const std::uint32_t precision = pos::held_currency_precision(profile.profile.currency_precision);
  std::string this_device;
  if (inputs.is_hub) {
    // The device's own id is needed only to look up holds, so it is read on the hub alone. It
    // stays empty when no profile is stored.
    TRY_ASSIGN(const auto device, from_core(pos::load_device_profile(db)));
    if (device) this_device = device->device_id;
  }
  TRY_ASSIGN(auto orders, list_order_rows(db, std::nullopt));
  TRY_ASSIGN(const auto labels, order_table_labels(db, orders));

  DayCloseOrders out;
  for (StoredOrder& stored : orders) {
    const OrderState& order = stored.state;
    // Only the modified text is moved out of the stored row; its state stays whole, and order goes
    // on referring to it below.
    TRY_ASSIGN(OrderRecord view,
               order_record_from_state(order, stored.erp_name, std::move(stored.modified), precision));
    OpenOrderSummary entry{
        .local_id = order.local_id,
        .label = order_label(order, labels),
        .table = order.table,
        .order_type = order.order_type,
        .status = order.status,
        .lines = live_line_count(order),
        .total = std::move(view.subtotal),
        .paid = std::move(view.invoiced_total),
        .held_by = std::nullopt,
    };
    if (inputs.is_hub) {
      // Every device's hold is looked for at the one instant in inputs.now, so all entries are
      // judged at the same time.
      TRY_ASSIGN(const auto hold, find_order_hold(db, order.local_id, this_device, inputs.now, *inputs.reports));
      if (hold) entry.held_by = hold->name;
    }
    // A paid order leaves the loop here, so it is in neither open nor paid_in_equal_parts, and its
    // bill is not loaded.
    if (order.status == "paid") {
      out.paid.push_back(std::move(entry));
      continue;
    }
    TRY_ASSIGN(const bool equal_paid, equal_share_paid(db, order.local_id));
    // Copied here and moved on the next line. The order matters: after the move the entry would
    // have nothing left to copy.
    if (equal_paid) out.paid_in_equal_parts.push_back(entry);
    out.open.push_back(std::move(entry));
  }
  return out;
}

// The device's name when it is not blank, else its short code.
std::string device_label(const std::optional<pos::DeviceProfile>& device) {
  if (!device) return {};
  // A name of blanks only counts as missing. With neither name nor short code the label is empty.
  if (const auto& name = non_blank(device->device_name)) return *name;
  return device->device_short.value_or("");
}

}  // namespace

DayHeader day_dates(const pos::Bootstrap& profile, pos::Instant now, const std::optional<std::string>& stored) {
  static const pos::JsonValue kNoSettings = pos::JsonValue::object();
  const pos::JsonValue* found = profile.extension("restaurant");
  // Settings is a reference, so the fallback object has to be static to stay alive. An outlet
  // without the extension is read as one with empty settings.
  const pos::JsonValue& settings = found != nullptr ? *found : kNoSettings;
  const std::uint32_t start = business_day_start(settings);

  DayHeader header;
  // The same day start is used for now and for the stored time, which makes business_date and
  // given_date comparable.
  header.business_date = date_text(local_date_time(profile, now, start));
  header.business_day_start = format_hh_mm(start);
  if (stored) {
    // A stored time that yields no date leaves given_date empty, just as no stored time does;
    // callers have to test it before use.
    if (const auto date = business_date_of_text(profile, *stored, start)) header.given_date = date_text(*date);
  }
  header.day_open_required = day_open_required(settings);
  return header;
}

// Fills the dates and the day open rule only; device_label and cash_mode are left as they were
// made. read_day_header is the fuller reading.
Result<DayHeader> read_day_dates(pos::Connection& db, pos::Instant now, const std::optional<std::string>& stored) {
  TRY_ASSIGN(const pos::Bootstrap profile, require_cached_profile(db));
  return day_dates(profile, now, stored);
}

Result<DayHeader> read_day_header(pos::Connection& db, pos::Instant now, const std::optional<std::string>& stored) {
  TRY_ASSIGN(const pos::Bootstrap profile, require_cached_profile(db));
  DayHeader header = day_dates(profile, now, stored);
  TRY_ASSIGN(const auto device, from_core(pos::load_device_profile(db)));
  header.device_label = device_label(device);
  header.cash_mode = pos::cash_mode_name(profile.payment_methods);
  return header;
}

Result<DayCloseOrders> RestaurantService::day_close_orders(pos::Instant now, bool is_hub) const {
  // Hands over the address of the shared device reports whatever the role; is_hub decides whether
  // they are read.
  const DayCloseInputs inputs{.now = now, .is_hub = is_hub, .reports = &shared_->device_reports};
  return job_result(app_->db_task([&](pos::Connection& db) { return read_day_close_orders(db, inputs); }));
}

Result<DayHeader> RestaurantService::day_header(std::optional<std::string> stored_time) const {
  // The clock is read before the job is handed over, so time spent waiting for the database cannot
  // move the business date.
  const pos::Instant now = clock_->now();
  return job_result(app_->db_task([&](pos::Connection& db) { return read_day_header(db, now, stored_time); }));
}

}  // namespace restaurant
