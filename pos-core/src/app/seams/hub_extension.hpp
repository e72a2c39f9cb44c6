#pragma once

// A product layer's requests on the branch hub, as the facade registers them;
// the hub server implements and calls the rest.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

// Of the hub server (pos-core/src/hub/), which defines them.
class HubCtx;
class PosApp;
struct HubCaller;
struct HubError;

class HubExtension {
 public:
  virtual ~HubExtension() = default;

  // A key name ("tovira_restaurant").
  virtual std::string_view name() const = 0;
  // One of the application's extra method prefixes ("tovira_restaurant.api.").
  virtual std::string_view method_prefix() const = 0;
  // One command of a till or screen, handled whole; a till's event it
  // carries is stored through `ctx.accept_event`.
  virtual std::expected<JsonValue, HubError> handle_command(HubCtx& ctx, std::string_view command,
                                                            const JsonValue& arguments) const = 0;
  // The push topics the caller may follow; "*" is every topic.
  virtual std::expected<std::vector<std::string>, HubError> allowed_topics(PosApp& app,
                                                                           const HubCaller& caller) const = 0;
  // Whether a screen of this kind and scope may pair; asked before a screen
  // pairing code is issued. The refusal is the extension's own error.
  virtual Result<void> check_screen_kind(std::string_view kind, const JsonValue& scope) const = 0;
};

}  // namespace pos
