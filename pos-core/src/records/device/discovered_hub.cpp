/*
 * Writes a found hub as a JSON object with its three texts unchanged.
 */
#include "pos-core/src/records/device/discovered_hub.hpp"

namespace pos {

JsonValue DiscoveredHubView::to_json() const {
  JsonValue out = JsonValue::object();
  out.set("name", name);
  out.set("address", address);
  out.set("fingerprint", fingerprint);
  return out;
}

}  // namespace pos
