#pragma once

// Setting a device up: the back office's answer to a registration and its
// checks, the POS Profiles on offer, and the branch's device list.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

// The back office's answer to a device registration.
struct RegisterResult {
  std::string device_id;
  std::string device_short;  // printed before the device's numbers
  std::string pos_profile;
  std::string offline_prefix;  // of the numbers given while offline

  bool operator==(const RegisterResult&) const = default;
};

// Every field required.
JsonResult<RegisterResult> read_register_result(const JsonValue& value);

enum class RegistrationCheck : std::uint8_t { accepted, other_device, invalid };

// other_device unless the id is the one sent, byte for byte; invalid unless
// the offline prefix is 1 to 24 code characters and the short code is not blank.
RegistrationCheck check_registration(const RegisterResult& result, std::string_view sent_device_id);

// A POS Profile the signed-in user may set the till up on.
struct PosProfileRow {
  std::string name;
  std::string company;
  std::string warehouse;
  std::string currency;
  std::map<std::string, JsonValue> other;  // every other key as sent

  bool operator==(const PosProfileRow&) const = default;
};

inline constexpr std::size_t kMaxPosProfileRows = 1000;

// A list of objects; one that does not read fails the list.
JsonResult<std::vector<PosProfileRow>> read_pos_profile_rows(const JsonValue& value);

enum class RestaurantMode : std::uint8_t { on, off, undecided };

// From the profile's "restaurant_mode": a boolean, a number (on unless 0) or
// exactly the text "true", "1", "false" or "0" once trimmed; else undecided.
RestaurantMode restaurant_mode(const PosProfileRow& row);

// One device of the branch, as the hub lists it to its terminals.
struct BranchDevice {
  std::string device_id;
  std::string name;
  bool is_master = false;

  bool operator==(const BranchDevice&) const = default;
};

inline constexpr std::size_t kMaxBranchDevices = 1000;

// Strict: texts must be texts and `is_master` a boolean.
JsonResult<std::vector<BranchDevice>> read_branch_devices(const JsonValue& value);

}  // namespace pos
