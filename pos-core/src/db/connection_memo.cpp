#include "pos-core/src/db/connection_memo.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>

#include <sqlite3.h>

#include "pos-core/src/db/guard.hpp"

namespace pos {

namespace {

// The addresses of the connection's handle and of the kind.
using Key = std::pair<std::uintptr_t, std::uintptr_t>;

Key key_of(const void* handle, const void* kind) {
  return {reinterpret_cast<std::uintptr_t>(handle), reinterpret_cast<std::uintptr_t>(kind)};
}

struct Memos {
  std::mutex mutex;
  std::map<Key, std::shared_ptr<const void>> values;
};

// Never destroyed: a connection may close while the program exits.
Memos& memos() {
  static Memos* const kept = new Memos;
  return *kept;
}

}  // namespace

std::shared_ptr<const void> kept_for_connection(const Connection& connection, const void* kind) {
  Memos& kept = memos();
  const std::lock_guard lock(kept.mutex);
  const auto found = kept.values.find(key_of(connection.handle(), kind));
  return found == kept.values.end() ? nullptr : found->second;
}

void keep_for_connection(const Connection& connection, const void* kind, std::shared_ptr<const void> value) {
  Memos& kept = memos();
  const std::lock_guard lock(kept.mutex);
  kept.values.insert_or_assign(key_of(connection.handle(), kind), std::move(value));
}

namespace detail {

void forget_connection(const void* handle) {
  Memos& kept = memos();
  std::map<Key, std::shared_ptr<const void>> dropped;
  {
    const std::lock_guard lock(kept.mutex);
    auto from = kept.values.lower_bound(key_of(handle, nullptr));
    while (from != kept.values.end() && from->first.first == key_of(handle, nullptr).first) {
      dropped.insert(kept.values.extract(from++));
    }
  }
  // The values go outside the lock: a value's own destructor may keep or
  // drop another.
}

}  // namespace detail

Result<DataMark> data_mark(Connection& connection) {
  // Plain statements: the pragmas' table forms cost several times more.
  return sqlite_guarded([&] {
    const auto number = [&](std::string_view sql) {
      return std::get<0>(connection.query_row<std::int64_t>(sql).value());
    };
    return DataMark{.changed = sqlite3_total_changes64(connection.handle()),
                    .others = number("PRAGMA data_version"),
                    .schema = number("PRAGMA schema_version")};
  });
}

bool keepable_between(const Connection& connection, const DataMark& before, const DataMark& after) {
  return after == before && !connection.in_transaction();
}

}  // namespace pos
