#pragma once

// The branch hub keeps every master page it applies in its relay log, from
// which its terminals pull. Runs in the page's transaction: a failure rolls
// the page back with its apply.

#include <optional>
#include <string_view>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/records/staff/pin_hash.hpp"
#include "pos-core/src/repo/sync/pull_entity.hpp"

namespace pos {

// Stock and batch pages relay the hub's own figures for the items they name,
// net of the branch's unsynced sales; other entities relay each object record
// under its key ("item_code" for items, "name" otherwise), cashiers with their
// PIN hash sealed under `pin_key` or null, never the server's plain hash.
// Then each non-blank tombstone. Records without a usable key are skipped.
Result<void> relay_pulled_page(Connection& connection, std::string_view entity, const PullPage& page, Instant now,
                               const PinKey* pin_key);

// The relay the page job runs on the branch hub.
class HubPageRelay final : public PulledPageRelay {
 public:
  Result<void> relay(Connection& connection, std::string_view entity, const PullPage& page, Instant now,
                     std::optional<std::string_view> start_cursor, const PinKey* pin_key) const override;
};

}  // namespace pos
