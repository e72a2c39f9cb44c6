#pragma once

// The outlet's devices as the back office lists them (`branch_device`).
// Each function takes the open connection and keeps to its own transaction.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/records/device/registration.hpp"

namespace pos {

// Replaces every `branch_device` row with the list, in one transaction: ids
// and names trimmed, an entry without an id of 1 to 64 bytes or without a
// name skipped, ids lower-cased (ASCII), names cut to 140 characters. Of two
// entries for one device the later stands.
Result<void> replace_branch_devices(Connection& connection, std::span<const BranchDevice> devices, Instant now);

// The listed name of the device, its id compared without regard to case;
// none when the list does not have it.
Result<std::optional<std::string>> branch_device_name(Connection& connection, std::string_view device_id);

}  // namespace pos
