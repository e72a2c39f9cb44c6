/*
 * Reads the back office's and the hub's answers used in setting up a device, and judges two of
 * them. Registration answers and profile rows are read leniently, so a RegisterResult that reads
 * may still hold blank or foreign values until check_registration has passed it. Lists go through
 * read_bounded_list, which tests the length before it reads a row.
 */
#include "pos-core/src/records/device/registration.hpp"

#include <algorithm>
#include <array>

#include "pos-core/src/base/identifiers.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/lenient.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/records/bounded_list.hpp"

namespace pos {

namespace {

constexpr std::size_t kMaxOfflinePrefix = 24;

JsonResult<PosProfileRow> read_pos_profile_row(const JsonValue& value) {
  // An object is required because the loop below walks named members to collect the unknown ones.
  TRY(require_object(value, "struct PosProfileRow"));
  PosProfileRow r;
  TRY(read_record(value, {.expecting = "struct PosProfileRow"}, field("name", r.name, lenient_text_or_empty),
                  defaulted("company", r.company, lenient_text_or_empty),
                  defaulted("warehouse", r.warehouse, lenient_text_or_empty),
                  defaulted("currency", r.currency, lenient_text_or_empty)));
  // Must list the same keys as the fields read above: a key missing here would also turn up in
  // `other`. Of a repeated unknown key the last value is kept.
  constexpr std::array<std::string_view, 4> kNamed = {"name", "company", "warehouse", "currency"};
  for (const auto& [key, member] : value.members()) {
    if (std::find(kNamed.begin(), kNamed.end(), key) == kNamed.end()) r.other.insert_or_assign(key, member);
  }
  return r;
}

// Uses no lenient readers, unlike the profile rows, so a wrongly typed member is an error.
JsonResult<BranchDevice> read_branch_device(const JsonValue& value) {
  BranchDevice r;
  TRY(read_record(value, {.expecting = "struct BranchDevice"}, field("device_id", r.device_id), field("name", r.name),
                  defaulted("is_master", r.is_master)));
  return r;
}

}  // namespace

JsonResult<RegisterResult> read_register_result(const JsonValue& value) {
  RegisterResult r;
  TRY(read_record(value, {.expecting = "struct RegisterResult"}, field("device_id", r.device_id, lenient_text_or_empty),
                  field("device_short", r.device_short, lenient_text_or_empty),
                  field("pos_profile", r.pos_profile, lenient_text_or_empty),
                  field("offline_prefix", r.offline_prefix, lenient_text_or_empty)));
  return r;
}

RegistrationCheck check_registration(const RegisterResult& result, std::string_view sent_device_id) {
  // The id is compared first, so an answer for another device is reported as such even when its
  // prefix is also unusable.
  if (result.device_id != sent_device_id) return RegistrationCheck::other_device;
  const auto& prefix = result.offline_prefix;
  // The prefix is tested untrimmed, whereas the short code only has to be non-blank once trimmed.
  const bool prefix_ok = !prefix.empty() && prefix.size() <= kMaxOfflinePrefix && is_code_text(prefix);
  if (!prefix_ok || trim(result.device_short).empty()) return RegistrationCheck::invalid;
  return RegistrationCheck::accepted;
}

JsonResult<std::vector<PosProfileRow>> read_pos_profile_rows(const JsonValue& value) {
  return read_bounded_list(value, kMaxPosProfileRows, read_pos_profile_row);
}

RestaurantMode restaurant_mode(const PosProfileRow& row) {
  const auto found = row.other.find("restaurant_mode");
  if (found == row.other.end()) return RestaurantMode::undecided;
  const JsonValue& mode = found->second;
  const auto on_off = [](bool on) { return on ? RestaurantMode::on : RestaurantMode::off; };
  switch (mode.kind()) {
    case JsonKind::boolean: return on_off(mode.as_bool());
    // Any non-zero number is on, 0.5 included; one that has no double value counts as 0 and so is
    // off.
    case JsonKind::number: return on_off(mode.as_double().value_or(0.0) != 0.0);
    case JsonKind::string: {
      const auto text = trim(mode.as_string());
      // The match is case-sensitive and textual: " 1 " is on, but "True" and "1.0" are undecided.
      if (text == "true" || text == "1") return RestaurantMode::on;
      if (text == "false" || text == "0") return RestaurantMode::off;
      return RestaurantMode::undecided;
    }
    default: return RestaurantMode::undecided;
  }
}

JsonResult<std::vector<BranchDevice>> read_branch_devices(const JsonValue& value) {
  return read_bounded_list(value, kMaxBranchDevices, read_branch_device);
}

}  // namespace pos
