#pragma once

// What cancelling a House Account bill would do, shown before the cashier
// confirms: the part going back on the account, the refund and its mode,
// what was paid at the sale and, when the back office reports part of the
// bill settled since, how refunding that part would split. Writes nothing.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/service/credit/credit_cancel.hpp"
#include "restaurant-core/src/service/credit/credit_outstanding.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

// The split when the settled part is refunded too.
struct SettledRefund {
  pos::Decimal credit_to_account{};  // W: still owed on the part returned
  pos::Decimal refund{};             // T - W
  bool cash_allowed = false;

  bool operator==(const SettledRefund&) const = default;
};

struct CancelSettledPart {
  pos::Decimal settled{};  // X, above zero
  SettledRefund refund{};

  bool operator==(const CancelSettledPart&) const = default;
};

// From the server's outstanding S: W = min(max(S, 0), O, T), X = min(O, T) - W;
// none when X is not above zero. O is open on account, P paid at the sale.
Result<std::optional<CancelSettledPart>> settled_part(const pos::Decimal& outstanding, const pos::Decimal& total,
                                                      const pos::Decimal& open_on_account,
                                                      const pos::Decimal& paid_at_sale,
                                                      const pos::Decimal& cash_settled);

// What a quote shows: offline the whole return goes back on the account;
// online the part still open on it, the rest refunded, and with the
// server's outstanding the settled part. `answer` is none when the server
// could not be asked.
struct CancelQuoteFigures {
  pos::Decimal credit_to_account{};
  pos::Decimal refund{};
  std::optional<CancelSettledPart> settled{};

  bool operator==(const CancelQuoteFigures&) const = default;
};
Result<CancelQuoteFigures> quote_figures(const pos::Decimal& total, const CancelFigures& figures, bool offline,
                                         const std::optional<InvoiceOutstanding>& answer);

// The quote's answer, members in the screen's order.
Result<pos::JsonValue> quote_credit_cancel(const RestaurantService& service, std::string_view bill_key);

}  // namespace restaurant
