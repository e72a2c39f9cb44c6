#pragma once

// The interface's view of the cached outlet profile, made by the payment
// terminal's module, which sits above the facade: the profile without the
// terminals' secrets.

#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"

namespace pos {

class BootstrapViewer {
 public:
  virtual ~BootstrapViewer() = default;
  // Cannot fail: it only reads the profile.
  virtual JsonValue bootstrap_view(const Bootstrap& cached) const = 0;
};

}  // namespace pos
