/*
 * Writes a hold override as an object of three keys and reads it back from that object or from a
 * positional array.
 */
#include "restaurant-core/src/records/bills/hold_override.hpp"

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"

namespace restaurant {

pos::JsonValue HoldOverride::to_value() const {
  pos::JsonValue device_list = pos::JsonValue::array();
  for (const std::string& device : devices) device_list.push_back(device);
  pos::JsonValue out = pos::JsonValue::object();
  out.set("devices", std::move(device_list));
  out.set("approved_by", approved_by);
  out.set("reason", reason);
  return out;
}

pos::JsonResult<HoldOverride> read_hold_override(const pos::JsonValue& value) {
  using pos::field;
  HoldOverride out;
  // The order of these fields is the positional form: in an array the device list comes first,
  // then approved_by, then reason. Moving one here would make such arrays fill the wrong member.
  TRY(pos::read_record(value, {.expecting = "struct HoldOverride"}, field("devices", out.devices),
                       field("approved_by", out.approved_by), field("reason", out.reason)));
  return out;
}

}  // namespace restaurant
