#pragma once

// The cash drawer: where it hangs, decided from the till's settings inside the
// job that records a cash sale or return, and opened by PosApp once the
// document is committed. Nothing else opens it.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/platform/drawer_io.hpp"
#include "pos-core/src/records/device/settings.hpp"

namespace pos {

// ESC p: pin 0, on 25, off 250.
inline constexpr std::array<std::uint8_t, 5> kDrawerPulse = {0x1B, 0x70, 0x00, 0x19, 0xFA};

// A payment of the document being recorded, as the drawer reads it.
struct DrawerPayment {
  std::string mode_of_payment;
  std::string amount;  // decimal text, plain or with an exponent
};

// The target the settings name, its host or printer name trimmed; the
// validation error that says what to fill in otherwise.
Result<DrawerTarget> drawer_target(const CashDrawerSettings& settings);

// "{host}:{port}" (no brackets around an IPv6 address) or "printer {name}".
std::string drawer_target_text(const DrawerTarget& target);

// The drawer to open after recording these payments: one that asks to open on
// cash and a payment of a Cash mode of the cached profile with an amount that
// is not zero. Never fails: what cannot be read, or settings that name no
// usable target (logged), open nothing.
std::optional<DrawerTarget> drawer_target_after_cash(Connection& connection, std::span<const DrawerPayment> payments);

}  // namespace pos
