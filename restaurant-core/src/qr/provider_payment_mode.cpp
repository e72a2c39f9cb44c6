/*
 * Resolves the setting in two layers: one overload loads the cached profile and hands it to the
 * other, which decides from the profile alone. A missing, malformed or unusable setting gives no
 * mode instead of an error, so callers must handle none as a normal outcome.
 */
#include "restaurant-core/src/qr/provider_payment_mode.hpp"

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"

namespace restaurant {

std::optional<std::string> service_provider_payment_mode(const pos::Bootstrap& profile) {
  const pos::JsonValue* restaurant = profile.extension("restaurant");
  if (restaurant == nullptr || !restaurant->is_object()) return std::nullopt;
  const pos::JsonValue* setting = restaurant->find("service_provider_mode");
  if (setting == nullptr || !setting->is_string()) return std::nullopt;
  const std::string mode(pos::trim(setting->as_string()));
  if (mode.empty()) return std::nullopt;
  const pos::BootstrapPayment* method = pos::find_payment_method(profile.payment_methods, mode);
  if (method == nullptr || method->type == "Cash") return std::nullopt;
  // The till's cash mode is compared by name as well, since the type check alone passes a cash
  // mode whose method has another type.
  if (mode == pos::cash_mode_name(profile.payment_methods)) return std::nullopt;
  return mode;
}

Result<std::optional<std::string>> service_provider_payment_mode(pos::Connection& db) {
  TRY_ASSIGN(const std::optional<pos::Bootstrap> profile, from_core(pos::Bootstrap::load_cached(db)));
  if (!profile) return std::nullopt;
  return service_provider_payment_mode(*profile);
}

}  // namespace restaurant
