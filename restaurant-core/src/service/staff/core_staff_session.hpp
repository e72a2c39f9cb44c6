#pragma once

// The restaurant service's session seam over the core's cashier session: each
// operation is the session's own, run against the core facade it serves.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/app.hpp"
#include "pos-core/src/session/session.hpp"
#include "restaurant-core/src/service/service_seams.hpp"

namespace restaurant {

class CoreStaffSession final : public StaffSessionSeam {
 public:
  // `session` must be the one the core was opened with. Throws
  // std::invalid_argument when either is missing or the session is another.
  CoreStaffSession(std::shared_ptr<pos::PosApp> app, std::shared_ptr<pos::Session> session);

  pos::Result<std::optional<std::string>> require_unlocked(bool record_activity) override;
  void apply_idle_lock() override;
  pos::Result<std::vector<std::string>> cashier_roles(std::string_view user) override;
  pos::Result<std::optional<std::string>> acting_user_name(std::optional<std::string> signed_in) override;
  pos::Result<void> check_pin(std::string_view user, std::string_view pin) override;
  pos::Result<ManagerEntry> verify_approver_pin(std::string_view user, std::string_view pin,
                                                std::span<const std::string> roles,
                                                std::optional<std::string_view> caller = std::nullopt) override;
  pos::Result<void> unlock(std::string_view user, std::string_view pin) override;
  void lock() override;
  pos::Result<bool> pin_check(std::string_view user, std::string_view pin) override;
  pos::Result<void> recheck_cashier() override;

 private:
  std::shared_ptr<pos::PosApp> app_;
  std::shared_ptr<pos::Session> session_;
};

}  // namespace restaurant
