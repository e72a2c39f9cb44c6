#include "restaurant-core/src/service/outlet_names.hpp"

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"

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
    if (!*profile) return std::nullopt;
    return payment_terminal_names(**profile);
  });
}

}  // namespace restaurant
