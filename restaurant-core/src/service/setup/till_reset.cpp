/*
 * Supplies the till's side of a device reset that the core drives through the ResetSeam hooks. An
 * approval is redeemed up front and travels in a grant object, which either records it as used or
 * gives it back when destroyed. The setup lock lives in the seam, so code that only has the core
 * facade finds it through the facade's configuration.
 */
#include "restaurant-core/src/service/setup/till_reset.hpp"

#include <optional>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/records/staff/approval.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/session/approvals.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/service/sync/status_listener.hpp"

namespace restaurant {

namespace {

// The approvals redeemed for the reset: recorded as used once it is done,
// given back to the store when it ends before that.
class SessionGrant final : public pos::ResetSeam::Grant {
 public:
  // An empty list is valid and stands for an action that needs no approval.
  SessionGrant(pos::PosApp& app, std::shared_ptr<pos::Session> session, std::vector<pos::Approval> redeemed)
      : app_(app), session_(std::move(session)), redeemed_(std::move(redeemed)) {}
  SessionGrant(const SessionGrant&) = delete;
  SessionGrant& operator=(const SessionGrant&) = delete;
  ~SessionGrant() override {
    // Covers each way a reset can end early, error returns included, because it depends only on
    // the grant being destroyed.
    if (!spent_) pos::return_granted_approvals(app_, redeemed_);
  }

  pos::Result<void> authorize_action(pos::PosApp& app) override {
    // Set before the recording, so the destructor does not give the approvals back even if that
    // write fails.
    spent_ = true;
    return pos::record_approvals_used(app, *session_, redeemed_, std::nullopt);
  }

 private:
  // A plain reference: the facade must outlive the grant. The session is shared and kept alive by
  // the grant itself.
  pos::PosApp& app_;
  const std::shared_ptr<pos::Session> session_;
  const std::vector<pos::Approval> redeemed_;
  bool spent_ = false;
};

// Prefers the configured status source; without one, the result carries just the role saved in the
// database, with the other fields at their defaults.
pos::Result<pos::HubStatus> load_hub_status(pos::PosApp& app) {
  if (const auto& source = app.config().hub_status) return source->load_hub_status(app);
  TRY_ASSIGN(const pos::DeviceRole role,
             app.db_task([](pos::Connection& connection) { return pos::load_device_role(connection); }));
  return pos::HubStatus{.role = role};
}

}  // namespace

TillReset::TillReset(std::shared_ptr<pos::Session> session) : session_(std::move(session)) {
  if (!session_) throw std::invalid_argument("till reset: the core's cashier session is required");
}

pos::Result<std::unique_ptr<pos::ResetSeam::Grant>> TillReset::require_approval(pos::PosApp& app,
                                                                                std::string_view action) {
  // The core passes the action as text; an unknown name is refused before the policy is read, so
  // it can never count as needing no approval.
  const auto kind = pos::approval_action_from_name(action);
  if (!kind) return std::unexpected(pos::CoreError::validation(fmt::format("unknown approval action {}", action)));
  TRY_ASSIGN(const pos::ApprovalPolicy policy, pos::load_approval_policy(app));
  if (!policy.needs(*kind)) return std::make_unique<SessionGrant>(app, session_, std::vector<pos::Approval>());

  // No approval comes with the request: the cashier signed in by PIN approves
  // it, when they hold an approver role.
  auto granted = pos::grant_approval(app, *session_, *kind, std::nullopt, std::nullopt, std::nullopt);
  // Validation and auth refusals mean this cashier cannot approve, so they become the
  // approval-required error. Other kinds, such as a failed database read, pass through unchanged
  // so that they are not mistaken for a missing approval.
  if (!granted) {
    const pos::CoreErrorKind refused = granted.error().kind;
    if (refused == pos::CoreErrorKind::validation || refused == pos::CoreErrorKind::auth) {
      return std::unexpected(pos::approval_required_error(*kind, std::nullopt));
    }
    return std::unexpected(std::move(granted.error()));
  }
  // The fresh grant is redeemed at once, and the redeemed approvals move into the grant object,
  // which from then on is responsible for them.
  TRY_ASSIGN(std::vector<pos::Approval> redeemed, pos::require_approval(app, *kind, std::nullopt, {}, *granted));
  return std::make_unique<SessionGrant>(app, session_, std::move(redeemed));
}

pos::Result<void> TillReset::clear_product_setup(pos::Connection& connection) {
  return to_core(clear_restaurant_setup(connection));
}

void TillReset::recheck_cashier(pos::PosApp& app) {
  if (const auto rechecked = session_->recheck_cashier(app); !rechecked) {
    pos::log_warn(fmt::format("could not check the signed-in cashier after the reset: {}", rechecked.error().message));
  }
}

void TillReset::forget_server_state(pos::PosApp& /*app*/) {}

pos::Result<std::unique_lock<std::mutex>> take_setup_lock(pos::PosApp& app) {
  // The cast yields null both for an absent seam and for one of another type, so the two cases
  // share one error.
  auto* const seam = dynamic_cast<TillReset*>(app.config().extensions.device_reset.get());
  if (seam == nullptr) return std::unexpected(pos::CoreError::not_configured("This till cannot be reset yet"));
  return std::unique_lock(seam->setup_lock());
}

pos::Result<void> reset_till_setup(pos::PosApp& app) {
  // Kept in a named variable so that the lock lasts until reset_device returns. The mutex is not
  // recursive: a caller already holding the setup lock must not call this.
  TRY_ASSIGN(const auto setup, take_setup_lock(app));
  return app.reset_device();
}

void TillReset::refresh_hub_status(pos::PosApp& app) {
  auto* const listener = dynamic_cast<RestaurantStatusListener*>(app.config().status_listener.get());
  if (listener == nullptr) return;
  const auto status = load_hub_status(app);
  // A status equal to the one the listener holds is not sent again, so a reset that changes
  // nothing raises no hub event.
  if (!status || *status == listener->hub_link_state()) return;
  listener->on_hub_link(*status);
}

}  // namespace restaurant
