#pragma once

// The interface's view of the cached outlet profile, made by the payment
// terminal's module: the profile normalised, without the terminals' secrets.

#include "pos-core/src/payment_terminal/profile_view.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"

namespace pos {

class BootstrapViewer {
 public:
  virtual ~BootstrapViewer() = default;
  // Cannot fail: it only reads the profile.
  virtual ProfileView bootstrap_view(const Bootstrap& cached) const = 0;
};

}  // namespace pos
