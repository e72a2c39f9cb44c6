/*
 * Sends the empty QR change event through the publisher it is given and returns nothing, so a
 * caller cannot tell a failed publish from a good one.
 */
#include "restaurant-core/src/service/qr/qr_notify.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"

namespace restaurant {

void publish_qr_changed(HubEventPublisher& publisher) {
  static const std::vector<std::string> kEveryDevice{"*"};
  const auto published = publisher.publish_hub_event("qr://changed", kEveryDevice, pos::JsonValue::object());
  if (!published) {
    pos::log_event(pos::LogLevel::debug, fmt::format("could not publish QR changes: {}", published.error().message));
  }
}

}  // namespace restaurant
