#pragma once

// The checks a printer of this device passes before it is saved or used: the
// spooler queue name of an installed printer and the address of a network one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/escpos/transport.hpp"
#include "pos-core/src/records/device/printer_profile.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

// Where a network printer is reached, with the limits of one print.
using pos::NetworkTarget;

// The two built-in profiles, each with the default code-page slots: 80 mm
// (576 dots, 48 characters) and 58 mm (384 dots, 32 characters), both with
// 128-row raster bands, native QR codes and 4 lines fed before the cut.
pos::PrinterProfile printer_profile_80mm();
pos::PrinterProfile printer_profile_58mm();

// The trimmed queue name; validation "Choose the installed printer" when none
// or blank, "The printer's name contains characters that cannot be used" when
// longer than 256 characters, holding a control character or starting '-'.
Result<std::string> check_queue_name(std::optional<std::string_view> queue);

// The trimmed host of ASCII letters, digits and "-.:_" (1 to 253 bytes) and a
// port other than 0; validation errors otherwise.
Result<NetworkTarget> network_target(std::string_view host, std::uint16_t port);

}  // namespace restaurant
