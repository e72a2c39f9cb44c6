#include "restaurant-core/src/service/setup/support_operations.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pos-core/src/base/html_text.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/json/parse.hpp"
#include "restaurant-core/src/records/value_helpers.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

namespace {

constexpr std::string_view kNeedsInternet =
    "Needs internet: outlet settings are changed on the server, which cannot be reached now";

const std::string* text_member(const pos::JsonValue& body, std::string_view key) {
  if (!body.is_object()) return nullptr;
  const pos::JsonValue* member = body.find(key);
  return member != nullptr && member->is_string() ? &member->as_string() : nullptr;
}

// Every usable entry of the server's message list, joined.
std::string joined_server_messages(const std::string& list_text) {
  const auto list = pos::parse_json(list_text);
  if (!list || !list->is_array()) return {};
  std::string joined;
  for (const pos::JsonValue& entry : list->items()) {
    const auto message = first_server_message(std::span(&entry, 1));
    if (!message || pos::is_blank(*message)) continue;
    if (!joined.empty()) joined += "; ";
    joined += *message;
  }
  return joined;
}

// The server's own words for a refusal; empty when it gave none.
std::string server_text(const pos::JsonValue& body) {
  if (const std::string* list = text_member(body, "_server_messages")) {
    std::string joined = joined_server_messages(*list);
    if (!joined.empty()) return joined;
  }
  if (const std::string* exception = text_member(body, "exception")) {
    std::string_view text = *exception;
    if (const auto colon = text.find(": "); colon != std::string_view::npos) text.remove_prefix(colon + 2);
    std::string stripped = pos::strip_html_tags(text);
    if (!stripped.empty()) return stripped;
  }
  if (const std::string* message = text_member(body, "message")) return pos::strip_html_tags(*message);
  return {};
}

}  // namespace

void spawn_day_open_reconcile(const RestaurantService& service) {
  if (RestaurantStatusListener* listener = service.status_listener()) listener->spawn_day_open_reconcile();
}

void RestaurantService::announce_qr_changed() const {
  if (RestaurantStatusListener* listener = status_listener()) listener->announce_qr_changed();
}

Result<pos::JsonValue> server_change_error(std::uint16_t status, const pos::JsonValue& body) {
  if (status >= 200 && status <= 299) {
    const pos::JsonValue* message = body.is_object() ? body.find("message") : nullptr;
    return message != nullptr ? *message : pos::JsonValue(nullptr);
  }
  if (status >= 502 && status <= 504) return std::unexpected(RestaurantError(ErrorCode::offline, kNeedsInternet));
  const std::string text = server_text(body);
  const auto refused = [&](ErrorCode code, std::string_view fallback) {
    return std::unexpected(RestaurantError(code, text.empty() ? fallback : std::string_view(text)));
  };
  if (status == 401 || status == 403) return refused(ErrorCode::permission, "The server refused: not permitted");
  if (status >= 500 && status <= 599) {
    return refused(ErrorCode::server, "The server could not make the change; try again");
  }
  return refused(ErrorCode::validation, "The server refused the change");
}

}  // namespace restaurant
