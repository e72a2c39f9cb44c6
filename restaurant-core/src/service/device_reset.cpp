/*
 * Has the core reset the device first and stops if that fails, then clears the restaurant setup in
 * one job and answers the status read afterwards.
 */
#include "pos-core/src/base/try.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

Result<SetupStatusView> RestaurantService::reset_device() const {
  TRY(from_core(app_->reset_device()));
  TRY(job_result(app_->db_task([](pos::Connection& db) { return clear_restaurant_setup(db); })));
  return setup_status();
}

}  // namespace restaurant
