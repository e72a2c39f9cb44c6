#include "restaurant-core/src/qr/qr_settings.hpp"

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"
#include "restaurant-core/src/gateway/outlet_env_load.hpp"

namespace restaurant {

pos::JsonResult<QrSettings> read_qr_settings_object(const pos::JsonValue& value) {
  QrSettings out;
  TRY(pos::require_object(value, "struct QrSettings"));
  TRY(pos::read_record(
      value, {.expecting = "struct QrSettings"}, pos::defaulted("enabled", out.enabled),
      pos::defaulted("accepting", out.accepting),
      pos::field("watch_key", out.watch_key,
                 [](const pos::JsonValue& key) { return pos::read_optional(key, pos::read_secret_string); }),
      pos::field("poll_seconds", out.poll_seconds), pos::field("feed_method", out.feed_method),
      pos::field("expire_minutes", out.expire_minutes), pos::field("max_qty", out.max_qty),
      pos::field("max_lines", out.max_lines)));
  return out;
}

Result<std::optional<QrSettings>> read_qr_settings(pos::Connection& db) {
  TRY_ASSIGN(const std::optional<pos::JsonValue> restaurant, load_restaurant_extension(db));
  if (!restaurant) return std::nullopt;
  const pos::JsonValue* qr = restaurant->find("qr");
  if (qr == nullptr || !qr->is_object()) return std::nullopt;
  auto settings = read_qr_settings_object(*qr);
  if (!settings) return std::nullopt;
  return std::move(*settings);
}

}  // namespace restaurant
