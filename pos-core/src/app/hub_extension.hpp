#pragma once

// A product layer's requests on the branch hub, as the facade registers them;
// the hub server implements and calls the rest.

#include <string_view>

namespace pos {

class HubExtension {
 public:
  virtual ~HubExtension() = default;

  // A key name ("tovira_restaurant").
  virtual std::string_view name() const = 0;
  // One of the application's extra method prefixes ("tovira_restaurant.api.").
  virtual std::string_view method_prefix() const = 0;
};

}  // namespace pos
