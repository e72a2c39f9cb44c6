#pragma once

// The product layer's terminal access: which device types it tells apart. The
// hub and the session ask it more; the facade checks the names at start.

#include <span>
#include <string_view>

namespace pos {

class AppProfile {
 public:
  virtual ~AppProfile() = default;

  // Each 1 to 40 lower-case ASCII letters, digits, '_' or '-', none twice.
  virtual std::span<const std::string_view> device_types() const = 0;
};

}  // namespace pos
