#pragma once

// The pull's page as the back office answers "sync.pull_changes".

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/repo/sync/pull_entity.hpp"

namespace pos {

// Far more than one page a server hands out.
inline constexpr std::size_t kMaxPullPageEntries = 10'000;

// Every member may be absent; "records" and "tombstones" are capped.
JsonResult<PullPage> read_pull_page(const JsonValue& value);

}  // namespace pos
