#include "restaurant-core/src/qr/provider_payment_mode.hpp"

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "restaurant-core/src/gateway/outlet_env_load.hpp"

namespace restaurant {

Result<std::optional<std::string>> service_provider_payment_mode(pos::Connection& db) {
  TRY_ASSIGN(const std::optional<pos::JsonValue> restaurant, load_restaurant_extension(db));
  if (!restaurant) return std::nullopt;
  const pos::JsonValue* setting = restaurant->find("service_provider_mode");
  if (setting == nullptr || !setting->is_string()) return std::nullopt;
  const std::string mode(pos::trim(setting->as_string()));
  if (mode.empty()) return std::nullopt;
  TRY_ASSIGN(const std::optional<pos::Bootstrap> profile, from_core(pos::Bootstrap::load_cached(db)));
  if (!profile) return std::nullopt;
  const pos::BootstrapPayment* method = pos::find_payment_method(profile->payment_methods, mode);
  if (method == nullptr || method->type == "Cash") return std::nullopt;
  if (mode == pos::cash_mode_name(profile->payment_methods)) return std::nullopt;
  return mode;
}

}  // namespace restaurant
