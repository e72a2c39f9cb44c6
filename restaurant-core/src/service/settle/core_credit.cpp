/*
 * Answers the settlement's two House Account questions by calling the core and reducing its
 * replies to the small structs of the seams. One asks for the customer's status through the app,
 * the other reads recent activity on the caller's own connection, and a core error is passed on by
 * both.
 */
#include "restaurant-core/src/service/settle/core_credit.hpp"

#include "pos-core/src/app/services/customer_credit.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/service/credit_check.hpp"

namespace restaurant {

Result<CreditRefresh> CoreCreditStatus::fetch_credit_status(const pos::CustomerRow& customer) {
  // The ERPNext name is what the core looks a customer up by first.
  TRY_ASSIGN(const pos::CreditStatusResult status,
             from_core(app_->fetch_credit_status(customer.erp_name ? *customer.erp_name : customer.local_id)));
  CreditRefresh refresh;
  const pos::JsonValue* from_cache = status.view.find("from_cache");
  // Only a from_cache that is literally true turns the check off; when it is absent, false or not
  // a boolean, the check applies.
  refresh.check_applies = !(from_cache && from_cache->is_bool() && from_cache->as_bool());
  refresh.credit_enabled = status.credit_enabled;
  return refresh;
}

Result<CreditActivity> CoreCreditActivity::recent_credit_activity(pos::Connection& connection,
                                                                  const pos::CustomerRow& customer,
                                                                  std::uint32_t precision) {
  TRY_ASSIGN(const pos::RecentCreditActivity recent,
             from_core(pos::recent_credit_activity(connection, pos::CustomerKey{customer.local_id, customer.erp_name},
                                                   precision, clock_->now())));
  return CreditActivity{.holds = recent.exact, .outstanding_minor = recent.outstanding_minor};
}

}  // namespace restaurant
