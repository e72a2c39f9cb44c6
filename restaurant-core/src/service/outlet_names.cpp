/*
 * Reads names out of the cached outlet data, trimmed for comparison or display. Both public
 * functions open their own database job, so they are meant to be called from outside one.
 */
#include "restaurant-core/src/service/outlet_names.hpp"

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "restaurant-core/src/gateway/outlet_env_load.hpp"

namespace restaurant {

namespace {

std::vector<std::string> payment_terminal_names(const pos::Bootstrap& profile) {
  std::vector<std::string> names;
  for (const pos::BootstrapPaymentTerminal& terminal : profile.payment_terminals) {
    const std::string_view name = pos::trim(terminal.name);
    if (!name.empty()) names.emplace_back(name);
  }
  return names;
}

}  // namespace

pos::Result<std::optional<std::vector<std::string>>> cached_payment_terminal_names(pos::PosApp& app) {
  return app.db_task([](pos::Connection& db) -> pos::Result<std::optional<std::vector<std::string>>> {
    auto profile = pos::Bootstrap::load_cached(db);
    if (!profile) return std::unexpected(profile.error());
    // No cached profile gives none, while a profile whose terminals are all unnamed gives an empty
    // list; callers can tell the two apart.
    if (!*profile) return std::nullopt;
    return payment_terminal_names(**profile);
  });
}

std::optional<std::set<std::string>> kitchen_printer_names(const RestaurantService& service) {
  const auto env = job_result(
      service.app().db_task([&](pos::Connection& db) { return load_outlet_env(db, std::nullopt, service.clock()); }));
  // A default printer alone is enough to pass this check, but its name is not added below, so the
  // returned set can be empty.
  if (!env || (env->printers.empty() && !env->default_printer)) return std::nullopt;
  std::set<std::string> names;
  for (const KitchenPrinter& printer : env->printers) names.emplace(pos::trim(printer.printer_name));
  for (const pos::JsonValue& station : env->station_records) {
    // Stations are raw JSON records, so one that is not an object or has no text name is passed
    // over.
    const pos::JsonValue* name = station.is_object() ? station.find("printer_name") : nullptr;
    if (name != nullptr && name->is_string()) names.emplace(pos::trim(name->as_string()));
  }
  return names;
}

}  // namespace restaurant
