#pragma once

// What the back office says is still open on a House Account bill and the
// settlements made against it since the sale. A terminal asks its outlet
// hub; a till on its own and the hub ask the site. Keeps nothing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/erp/erp_answer.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

inline constexpr std::string_view kInvoiceOutstandingRequest = "credit_invoice_outstanding";
inline constexpr std::string_view kInvoiceOutstandingMethod = "tovira_pos_api.api.credit.get_invoice_outstanding";

struct InvoiceOutstanding {
  // None when the answer leaves it out: the back office did not say, which
  // is no information, never a bill settled in full.
  std::optional<pos::Decimal> outstanding{};
  std::vector<pos::InvoiceSettlement> settlements{};

  bool operator==(const InvoiceOutstanding&) const = default;
};

// An object, or an array of at most (outstanding, settlements); amounts as
// numbers or texts, missing settlements an empty list.
pos::JsonResult<InvoiceOutstanding> read_invoice_outstanding(const pos::JsonValue& value);

// The answer value of either road: null is not_found "Invoice {} not found
// on server"; one that does not read internal "serialization error: {}".
Result<InvoiceOutstanding> invoice_outstanding_answer(const pos::JsonValue& value, std::string_view name);

// The device profile's device id; the empty text without a profile.
Result<std::string> load_device_id(pos::Connection& connection);

// None when the question cannot be asked: a terminal whose hub is down, a
// device without server credentials or link, a site out of reach.
Result<std::optional<InvoiceOutstanding>> fetch_invoice_outstanding(const RestaurantService& service,
                                                                    std::string_view name);

// The outlet hub's question for a paired till ("credit_invoice_outstanding"):
// the back office's answer unchanged, asked through the hub's own link with
// the till's device id; offline "The outlet hub is not connected to ERPNext"
// while the hub has no link, a back-office failure as the core words it.
Result<pos::JsonValue> invoice_outstanding_for_device(const RestaurantService& service, std::string_view name,
                                                      std::string_view device_id);

}  // namespace restaurant
