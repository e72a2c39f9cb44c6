#pragma once

// The product layer's terminal access: which device types it tells apart. The
// hub and the session ask it more; the facade checks the names at start.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pos {

class AppProfile {
 public:
  virtual ~AppProfile() = default;

  // Each 1 to 40 lower-case ASCII letters, digits, '_' or '-', none twice.
  virtual std::span<const std::string_view> device_types() const = 0;
  // Whether a confirmed device of the type may call the hub method (a method
  // beyond the set-up methods every paired device may call).
  virtual bool may_call(std::string_view device_type, std::string_view method) const = 0;
  // Whether a confirmed device of the type may send the hub an outbox event
  // of that document type and operation.
  virtual bool may_send(std::string_view device_type, std::string_view aggregate_type,
                        std::string_view operation) const = 0;
  // The refusal shown to a manager confirming a device as `device_type`;
  // none lets the confirmation proceed.
  virtual std::optional<std::string> confirm_refusal(std::string_view device_type,
                                                     std::optional<std::string_view> claimed_type,
                                                     std::optional<std::string_view> platform) const = 0;
};

}  // namespace pos
