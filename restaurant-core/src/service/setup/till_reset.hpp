#pragma once

// What the core's device reset asks of the restaurant till: its approval
// through the core's cashier session, the signed-in cashier checked again
// once the cashiers are gone, the sync's connection state put back to its
// start, and the hub status recomputed for the restaurant's status listener.
// It also holds the till's setup lock.

#include <memory>
#include <mutex>
#include <string_view>

#include "pos-core/src/app/seams/reset_seam.hpp"
#include "pos-core/src/session/session.hpp"

namespace restaurant {

class TillReset final : public pos::ResetSeam {
 public:
  // `session` must be the one the core was opened with. Throws
  // std::invalid_argument when it is missing.
  explicit TillReset(std::shared_ptr<pos::Session> session);

  // No approval comes with a reset. Where the outlet requires one for the
  // action, the cashier signed in by PIN grants it (audited as every grant)
  // when they hold an approver role; otherwise the approval-required error.
  pos::Result<std::unique_ptr<Grant>> require_approval(pos::PosApp& app, std::string_view action) override;
  // The restaurant's cached masters and setup values (clear_restaurant_setup).
  pos::Result<void> clear_product_setup(pos::Connection& connection) override;
  // A failed read is logged; the session stays as it was.
  void recheck_cashier(pos::PosApp& app) override;
  // Nothing: this till keeps its House Account figures in the database
  // only, which a reset keeps; the facade forgets the sync's own state.
  void forget_server_state(pos::PosApp& app) override;
  // The hub status read afresh and, when it differs from the one the
  // restaurant's status listener holds, handed to it; a failed read is
  // dropped. Nothing without that listener.
  void refresh_hub_status(pos::PosApp& app) override;

  // Held by whatever sets the till up or clears its setup (pairing with the
  // outlet hub, repairing and leaving that link, both resets), so that these
  // run one after another.
  std::mutex& setup_lock() { return setup_lock_; }

 private:
  std::shared_ptr<pos::Session> session_;
  std::mutex setup_lock_;
};

// The till's setup lock, once the holder gave it up; not configured "This
// till cannot be reset yet" on a core opened without the restaurant's seam.
pos::Result<std::unique_lock<std::mutex>> take_setup_lock(pos::PosApp& app);

// The core's reset of a till set up on its own, under the setup lock.
pos::Result<void> reset_till_setup(pos::PosApp& app);

}  // namespace restaurant
