/*
 * Reads and writes the hub's last word on this device's confirmation. Both directions spell out
 * the same three keys, so a key renamed in one must be renamed in the other.
 */
#include "restaurant-core/src/records/setup/hub_access.hpp"

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/records/json_or_null.hpp"

namespace restaurant {

pos::JsonResult<HubAccess> read_hub_access(const pos::JsonValue& value) {
  using pos::field;
  HubAccess out;
  TRY(pos::read_record(value, {.expecting = "struct HubAccess"}, field("confirmed", out.confirmed),
                       field("confirmedType", out.confirmed_type), field("checkedAt", out.checked_at)));
  return out;
}

std::string hub_access_to_json(const HubAccess& access) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("confirmed", access.confirmed);
  // Null stands for no value here, and read_hub_access takes it back as none.
  out.set("confirmedType", pos::json_or_null(access.confirmed_type));
  out.set("checkedAt", pos::json_or_null(access.checked_at));
  return pos::write_json(out);
}

}  // namespace restaurant
