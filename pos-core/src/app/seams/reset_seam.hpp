#pragma once

// What the device reset asks of the layers above the facade: the session's
// guards, and the server state that the returns, the House Account and the
// sync task keep in memory. The product layer implements it.

#include <memory>
#include <string_view>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/sqlite.hpp"

namespace pos {

class PosApp;

class ResetSeam {
 public:
  // Approvals the session granted for one action. Dropped unspent, they go
  // back to the session.
  class Grant {
   public:
    virtual ~Grant() = default;
    // Records the use of the approvals (authorize_action).
    virtual Result<void> authorize_action(PosApp& app) = 0;
  };

  virtual ~ResetSeam() = default;

  // The grant of `action` for the acting cashier, with no subject and no
  // approval given with the request.
  virtual Result<std::unique_ptr<Grant>> require_approval(PosApp& app, std::string_view action) = 0;
  // Empties the product's own setup, inside the transaction that clears the
  // core's: a failure rolls the whole clearing back.
  virtual Result<void> clear_product_setup(Connection& connection) = 0;
  // Signs out a cashier who is no longer stored.
  virtual void recheck_cashier(PosApp& app) = 0;
  // Empties the House Account figures, then returns the sync task's
  // connection status to its start.
  virtual void forget_server_state(PosApp& app) = 0;
  virtual void refresh_hub_status(PosApp& app) = 0;
};

}  // namespace pos
