#pragma once

// The House Account tender's roads into the core: the pay-time status asked
// through the facade, and whether the cached outstanding still holds.

#include <cstdint>
#include <memory>

#include "pos-core/src/app.hpp"
#include "restaurant-core/src/service/settle/credit_seams.hpp"

namespace restaurant {

// The check applies only to what the server answered now; a status the core
// built from its caches alone says nothing the settlement has not checked.
class CoreCreditStatus final : public CreditStatusSeam {
 public:
  explicit CoreCreditStatus(std::shared_ptr<pos::PosApp> app) : app_(std::move(app)) {}

  Result<CreditRefresh> fetch_credit_status(const pos::CustomerRow& customer) override;

 private:
  std::shared_ptr<pos::PosApp> app_;
};

// Now is read from the core's clock.
class CoreCreditActivity final : public CreditActivitySeam {
 public:
  explicit CoreCreditActivity(std::shared_ptr<const pos::Clock> clock) : clock_(std::move(clock)) {}

  Result<CreditActivity> recent_credit_activity(pos::Connection& connection, const pos::CustomerRow& customer,
                                                std::uint32_t precision) override;

 private:
  std::shared_ptr<const pos::Clock> clock_;
};

}  // namespace restaurant
