/*
 * Rewrites stored cashier PIN hashes under the PIN key passed in, once for the relay log and once
 * for the cashier table. Each pass opens an immediate transaction, reads its rows into memory,
 * converts them one by one and commits at the end with a count. Rows that cannot be read or need
 * no change are skipped and do not fail the pass.
 */
#include "pos-core/src/repo/pin_reseal.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/records/staff/cashier_record.hpp"
#include "pos-core/src/repo/cashier.hpp"
#include "pos-core/src/repo/row_readers.hpp"

namespace pos {

Result<std::size_t> reseal_relayed_cashiers(Connection& connection, const PinKey* key) {
  return sqlite_guarded([&]() -> Result<std::size_t> {
    Transaction transaction(connection, TransactionKind::immediate);
    // The rows are collected first and the statement ends with its block, so no SELECT is still
    // stepping over hub_relay_log while the loop updates it.
    std::vector<std::pair<std::int64_t, std::string>> rows;
    {
      auto statement = connection.prepare(
          "SELECT seq, record_json FROM hub_relay_log "
          "WHERE entity = 'cashier' AND tombstone = 0 AND record_json IS NOT NULL ORDER BY seq");
      while (statement.step()) rows.push_back(read_live_relay_record(statement.row()));
    }
    std::size_t written = 0;
    for (const auto& [seq, text] : rows) {
      const auto record = parse_json(text);
      if (!record) continue;
      const JsonValue converted = cashier_pin_from_record(*record, key);
      // Compares parsed values, not text, so a record already in the right form is neither
      // rewritten nor counted, and a second run with the same key has nothing to do where the
      // conversion is stable.
      if (converted == *record) continue;
      connection.execute("UPDATE hub_relay_log SET record_json = ?2 WHERE seq = ?1", seq, write_json(converted));
      ++written;
    }
    transaction.commit();
    return written;
  });
}

Result<StoredPinReseal> reseal_stored_pin_hashes(Connection& connection, const PinKey* key) {
  return sqlite_guarded([&]() -> Result<StoredPinReseal> {
    Transaction transaction(connection, TransactionKind::immediate);
    const auto rows =
        connection.query<std::string, std::string>("SELECT user, pin_hash FROM cashier WHERE pin_hash IS NOT NULL");
    StoredPinReseal result;
    for (const auto& [user, stored] : rows) {
      const auto parsed = parse_pin_hash(stored);
      if (!parsed) continue;
      if (const auto* sealed = std::get_if<SealedPinHash>(&*parsed)) {
        // Without a key every sealed hash counts here; with one, only those whose key id differs.
        // Sealed hashes are never changed.
        if (key == nullptr || sealed->key_id != key->id()) ++result.under_other_key;
        continue;
      }
      if (key == nullptr) continue;
      const auto resealed = pin_seal_digest(stored, *key);
      if (!resealed) continue;
      // A hash pulled since the read is the newer one and stays.
      TRY_ASSIGN(const bool replaced,
                 replace_cashier_pin_hash(connection, user, stored, *resealed, pin_source_digest(*key, stored)));
      if (replaced) ++result.sealed;
    }
    transaction.commit();
    return result;
  });
}

}  // namespace pos
