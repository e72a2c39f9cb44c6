#pragma once

// A branch master found on the local network or by probing an address.

#include <string>

#include "pos-core/src/json/value.hpp"

namespace pos {

// One master found; {name, address, fingerprint}.
struct DiscoveredHubView {
  std::string name;
  std::string address;
  std::string fingerprint;  // display form
  bool operator==(const DiscoveredHubView&) const = default;
  JsonValue to_json() const;
};

}  // namespace pos
