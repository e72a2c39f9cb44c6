#pragma once

// Sealing the cashier PIN hashes of the database again under the till's PIN
// key: the cashier records a branch master relays to its terminals, and the
// hashes of the cashier table. Both run on the caller's connection, each in a
// transaction of its own.

#include <cstddef>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/records/staff/pin_hash.hpp"

namespace pos {

// Every relayed cashier record (not a tombstone) put in the till's form under
// `key` (`cashier_pin_from_record`: a plain hash sealed, or null without a key
// or when it cannot be sealed), written back to its place in the log where
// that changes it. Text that is not JSON is left alone. Gives the rows written.
Result<std::size_t> reseal_relayed_cashiers(Connection& connection, const PinKey* key);

struct StoredPinReseal {
  std::size_t sealed = 0;           // plain hashes sealed under the key
  std::size_t under_other_key = 0;  // sealed hashes the key cannot check

  bool operator==(const StoredPinReseal&) const = default;
};

// Each cashier's plain hash sealed under `key`, with the source digest of the
// text read, unless the row's hash changed since it was read; and the count of
// sealed hashes that are not under `key` (all of them without one). Text that
// is not a PIN hash, and plain hashes without a key, stay as they are.
Result<StoredPinReseal> reseal_stored_pin_hashes(Connection& connection, const PinKey* key);

}  // namespace pos
