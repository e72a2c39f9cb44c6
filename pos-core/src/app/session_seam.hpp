#pragma once

// What the facade asks of the cashier session while it is being built. The
// session sits above the facade and implements this.

namespace pos {

class PosApp;

class PinSealing {
 public:
  virtual ~PinSealing() = default;

  // Seals the stored and relayed PIN hashes under the current PIN key; logs
  // its own problems and never fails the start.
  virtual void seal_pin_hashes(PosApp& app) = 0;
};

}  // namespace pos
