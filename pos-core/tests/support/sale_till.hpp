#pragma once

// A till ready to sell, for the sale tests and benchmarks; no test framework
// here, a failed write throws. The café catalogue (cart_catalogue.hpp), the
// till T1 with the offline prefix "T1-", the customers Acme (cust-1, known to
// the back office as ACME, in the group Trade) and Nour (cust-2, local only),
// and the cashiers amal (Amal Haddad) and omar (no full name).

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/profile.hpp"
#include "pos-core/src/repo/sales/shift.hpp"
#include "pos-core/src/service/sale_payments.hpp"
#include "pos-core/src/service/shifts.hpp"
#include "pos-core/tests/support/cart_catalogue.hpp"
#include "pos-core/tests/support/profile_text.hpp"

namespace pos::testing {

// VAT 16% on top of the price.
// A payment of `amount` in `mode`.
inline PaymentInput pay(std::string_view mode, std::string_view amount) {
  return {.mode_of_payment = std::string(mode), .amount = std::string(amount)};
}

inline constexpr std::string_view kSaleVatOnTop =
    R"("taxes":[{"charge_type":"On Net Total","account_head":"VAT - TF","description":"VAT 16%","rate":16}])";
// The catalogue's two taxes (VAT 15% inside the price, service 10% on top)
// with its item templates Reduced and Zero.
inline constexpr std::string_view kSaleCatalogueTaxes =
    R"("taxes":[{"charge_type":"On Net Total","account_head":"VAT - TF","description":"VAT 15%","rate":15,)"
    R"("included_in_print_rate":1},{"charge_type":"On Net Total","account_head":"Service - TF",)"
    R"("description":"Service 10%","rate":10,"included_in_print_rate":0}],)"
    R"("item_tax_templates":[{"name":"Reduced","taxes":[{"tax_type":"VAT - TF","tax_rate":5}]},)"
    R"({"name":"Zero","taxes":[{"tax_type":"VAT - TF","tax_rate":0},{"tax_type":"Service - TF","tax_rate":0}]}])";

struct SaleProfile {
  std::optional<std::string> walk_in = "Walk-in";
  bool house_account = true;
  std::string_view taxes = kSaleVatOnTop;
};

inline void seed_sale_till(Connection& db) {
  install_cart_catalogue(db);
  db.execute(
      "INSERT INTO device_profile (id, device_id, server_url, erp_user, device_short, pos_profile, offline_prefix, "
      "created_at, updated_at) VALUES (1, 'dev-1', 'https://erp.test', 'till@erp.test', 'T1', 'Main Street POS', "
      "'T1-', 'x', 'x')");
  db.execute(
      "INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, customer_group, tax_id, "
      "modified_server, sync_state, created_at, updated_at) VALUES "
      "('cust-1', 'ACME', 'Acme', 'acme', 'Trade', 'TX-1', '2026-12-01 09:00:00', 'synced', 'x', 'x'), "
      "('cust-2', NULL, 'Nour', 'nour', NULL, NULL, NULL, 'queued', 'x', 'x')");
  db.execute(
      "INSERT INTO cashier (user, full_name, enabled, updated_at) VALUES ('amal', 'Amal Haddad', 1, 'x'), "
      "('omar', '  ', 1, 'x')");
}

// Caches the outlet profile in JOD at two decimals, the amount due rounded to
// 0.05, in Asia/Amman, with the taxes given; the modes Cash (the cash mode),
// Card and eight wallets ("Wallet 1" to "Wallet 8"). Gives what was cached.
inline Bootstrap cache_sale_profile(Connection& db, const SaleProfile& options, Instant now) {
  std::string more = fmt::format(R"("site_timezone":"Asia/Amman",{})", options.taxes);
  if (options.house_account) more += R"(,"credit":{"enabled":true})";
  JsonValue document = parse_json(profile_text(more)).value();
  JsonValue methods = parse_json(R"([{"mode_of_payment":"Cash","type":"Cash","default":1},)"
                                 R"({"mode_of_payment":"Card","type":"Bank"}])")
                          .value();
  for (int n = 1; n <= 8; ++n) {
    JsonValue wallet = JsonValue::object();
    wallet.set("mode_of_payment", fmt::format("Wallet {}", n));
    wallet.set("type", "Phone");
    methods.push_back(std::move(wallet));
  }
  document.set("payment_methods", std::move(methods));
  JsonValue profile = *document.remove("profile");
  profile.set("currency_precision", 2);
  profile.set("smallest_currency_fraction_value", "0.05");
  profile.set("customer", options.walk_in ? JsonValue(*options.walk_in) : JsonValue());
  document.set("profile", std::move(profile));
  auto bootstrap = read_bootstrap(document);
  if (!bootstrap) throw std::runtime_error(bootstrap.error().message);
  if (!save_profile_cache(db, *bootstrap, document, now)) throw std::runtime_error("the profile was not cached");
  return std::move(*bootstrap);
}

// Opens a shift for `cashier` with the float given, committed.
inline ShiftRow open_sale_shift(Connection& db, const Bootstrap& bootstrap, std::string_view cashier,
                                const Decimal& opening_float, Instant now) {
  Transaction transaction(db, TransactionKind::immediate);
  const auto device = require_registered_device(db);
  if (!device) throw std::runtime_error(device.error().message);
  auto shift = insert_shift(db, *device, bootstrap, cashier, opening_float, false, now);
  if (!shift) throw std::runtime_error(shift.error().message);
  transaction.commit();
  return std::move(*shift);
}

// The till's settings with a cash drawer on the network at 127.0.0.1:{port}.
inline std::string network_drawer(std::uint16_t port) {
  return fmt::format(R"({{"receiptWidth":80,"receiptLanguage":"en","autoPrint":false,"syncIntervalSeconds":30,)"
                     R"("cashDrawer":{{"enabled":true,"connection":"network","host":"127.0.0.1","port":{}}}}})",
                     port);
}

}  // namespace pos::testing
