/*
 * Reads the one settings row, id 1, and hands out its fingerprint in upper case, so callers meet a
 * single form however it was stored.
 */
#include "pos-core/src/repo/branch/hub_config.hpp"

#include <tuple>

#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/db/guard.hpp"

namespace pos {

Result<std::optional<HubConfigRow>> load_hub_config(Connection& connection) {
  return sqlite_guarded([&]() -> std::optional<HubConfigRow> {
    auto row = connection.query_row<std::int64_t, std::string, std::string>(
        "SELECT port, cert_pem, fingerprint FROM hub_config WHERE id = 1");
    // A missing row is an ordinary answer, an empty optional, and not an error.
    if (!row) return std::nullopt;
    auto& [port, cert_pem, fingerprint] = *row;
    // Older rows kept the digest in lower case.
    for (char& c : fingerprint) c = ascii_upper(c);
    return HubConfigRow{static_cast<std::uint16_t>(port), std::move(cert_pem), std::move(fingerprint)};
  });
}

}  // namespace pos
