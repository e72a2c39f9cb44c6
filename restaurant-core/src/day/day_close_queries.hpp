#pragma once

// The reads of a day or shift close report, on the caller's connection inside
// its read job. SQLite failures are internal "database error: {}".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/reports/day_close_helpers.hpp"

namespace restaurant {

// The shift's House Account returns (not refused) and the cash they refunded,
// each payment by its absolute value at the currency's precision.
Result<ReturnRefunds> account_return_refunds(pos::Connection& db, std::string_view shift_local_id,
                                             std::uint32_t precision, const CashRule& rule);

// The detail of the shift's newest audit row of that type ("day_closed",
// "shift_opened" ...): none without a row, null when the stored detail is
// NULL or not JSON.
Result<std::optional<pos::JsonValue>> latest_shift_audit_detail(pos::Connection& db, std::string_view event_type,
                                                                std::string_view shift_local_id);

struct AuditEntry {
  pos::JsonValue detail{};  // null when the stored detail is not JSON
  std::optional<std::string> actor{};

  bool operator==(const AuditEntry&) const = default;
};

// Events of the type from `from` on (up to `to` when given), oldest first.
Result<std::vector<AuditEntry>> audit_events_between(pos::Connection& db, std::string_view event_type,
                                                     std::string_view from, std::optional<std::string_view> to);

// Column 0 of the bound query's first row as text; none without a row or
// when it is NULL.
Result<std::optional<std::string>> first_row_text(pos::Statement& query);

// The cashier's full name, else the trimmed user; none for a blank user.
Result<std::optional<std::string>> user_display_name(pos::Connection& db, std::optional<std::string_view> user);

}  // namespace restaurant
