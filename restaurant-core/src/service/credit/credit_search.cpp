/*
 * Searches the till's customer table for the two House Account commands. Each command passes its
 * own guard and picks a mode, then both share one path that checks and normalises the query and
 * runs a single database job. In that job one statement selects and orders the local ids, and each
 * customer is then loaded with its cached credit to build the view. The statement expects text
 * already in lower case, which the shared path provides.
 */
#include "restaurant-core/src/service/credit/credit_search.hpp"

#include <tuple>
#include <utility>

#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/utf8.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/records/bootstrap/switches.hpp"
#include "restaurant-core/src/service/credit/credit_guard.hpp"

namespace restaurant {

namespace {

// Backslashes first, so the escapes added for '%' and '_' stay single.
std::string like_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Each input character is looked at once, so an added backslash is never escaped again: "5%_a"
    // becomes "5\%\_a". All three characters are ASCII and cannot match a byte inside a longer
    // UTF-8 character.
    if (c == '\\' || c == '%' || c == '_') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// The numbers tested against ?2 are the values of CreditSearchMode and must change together with
// it. A customer without an erp_name needs the explicit IS NULL test, since NULL <> ?1 is not true
// in SQL and would drop the row. A NULL credit_enabled counts as off: mode 1 leaves it out, mode 2
// takes it. Ordering comes before LIMIT, so names that begin with the text are not crowded out by
// other matches, and local_id keeps equal names in a fixed order.
constexpr std::string_view kSearchSql =
    "SELECT local_id FROM customer WHERE disabled = 0 "
    "AND (?1 IS NULL OR erp_name IS NULL OR erp_name <> ?1) "
    "AND CASE ?2 WHEN 1 THEN credit_enabled = 1 "
    "WHEN 2 THEN erp_name IS NOT NULL AND COALESCE(credit_enabled, 0) = 0 ELSE 1 END "
    "AND (?3 = '' OR customer_name_lc LIKE ?4 ESCAPE '\\' OR mobile_no LIKE ?4 ESCAPE '\\' "
    "OR lower(COALESCE(tax_id, '')) LIKE ?4 ESCAPE '\\' OR lower(COALESCE(erp_name, '')) LIKE ?4 ESCAPE '\\') "
    "ORDER BY CASE WHEN customer_name_lc LIKE ?5 ESCAPE '\\' THEN 0 ELSE 1 END, customer_name_lc, local_id "
    "LIMIT ?6";

Result<std::vector<pos::CreditCustomerView>> search(const RestaurantService& service, const pos::Bootstrap& profile,
                                                    std::string_view query, CreditSearchMode mode) {
  // Counts code points, not bytes, and does so before trimming: 140 accented letters pass, 141
  // spaces do not.
  if (pos::code_point_count(query) > kMaxCreditSearchChars) {
    return std::unexpected(RestaurantError(ErrorCode::validation, "Search text is too long"));
  }
  const std::string text = pos::lower_case(pos::trim(query));
  const std::uint32_t precision = pos::held_currency_precision(profile.profile.currency_precision);
  return job_result(service.app().db_task([&](pos::Connection& connection) {
    return search_credit_customers(connection, text, profile.profile.customer, mode, precision);
  }));
}

}  // namespace

Result<std::vector<pos::CreditCustomerView>> search_credit_customers(pos::Connection& connection, std::string_view text,
                                                                     const std::optional<std::string>& excluded,
                                                                     CreditSearchMode mode, std::uint32_t precision) {
  const std::string escaped = like_escaped(text);
  // The text is bound both plain and escaped: plain only to test for empty, escaped inside the
  // patterns. For "an" the patterns are "%an%" for a match anywhere and "an%" for names that begin
  // with it.
  TRY_ASSIGN(const std::vector<std::tuple<std::string>> rows, from_core(pos::sqlite_guarded([&] {
               return connection.query<std::string>(kSearchSql, excluded, static_cast<std::int64_t>(mode), text,
                                                    "%" + escaped + "%", escaped + "%", kCreditSearchRows);
             })));
  std::vector<pos::CreditCustomerView> views;
  views.reserve(rows.size());
  for (const auto& [local_id] : rows) {
    TRY_ASSIGN(const std::optional<pos::CustomerRow> customer,
               from_core(pos::customer_by_local_id(connection, local_id)));
    if (!customer) continue;
    pos::CreditCustomerView view = pos::customer_row_to_view(*customer);
    TRY_ASSIGN(const std::optional<pos::CustomerCredit> credit,
               from_core(pos::load_customer_credit(connection, {customer->local_id, customer->erp_name})));
    if (credit) {
      // The overdue amount and the oldest unpaid date are known independently, so a view may carry
      // one without the other.
      if (credit->overdue_minor) view.overdue = pos::format_minor(*credit->overdue_minor, precision);
      view.oldest_unpaid = credit->oldest_unpaid;
    }
    views.push_back(std::move(view));
  }
  return views;
}

Result<std::vector<pos::CreditCustomerView>> credit_customers(const RestaurantService& service,
                                                              std::string_view query) {
  TRY(service.acting_user());
  TRY_ASSIGN(const pos::Bootstrap profile, credit_profile(service));
  // In mode `any` the query does not look at credit_enabled, so an outlet that keeps no flag per
  // customer is not left with an empty list.
  const CreditSearchMode mode =
      pos::credit_flag(profile, "customer_flag") ? CreditSearchMode::credit_on : CreditSearchMode::any;
  return search(service, profile, query, mode);
}

Result<std::vector<pos::CreditCustomerView>> credit_candidates(const RestaurantService& service,
                                                               std::string_view query) {
  TRY(service.acting_user());
  TRY_ASSIGN(const pos::Bootstrap profile, facility_profile(service));
  return search(service, profile, query, CreditSearchMode::candidates);
}

}  // namespace restaurant
