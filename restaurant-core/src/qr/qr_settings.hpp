#pragma once

// The outlet's QR settings: the "qr" object of the cached outlet profile's
// restaurant part, read afresh at every use so a new profile counts at once.
// The read runs inside a database job and only reads.

#include <cstdint>
#include <optional>
#include <string>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

struct QrSettings {
  bool enabled = false;                  // set up: the feed is polled
  bool accepting = false;                // taking QR orders now
  std::optional<std::string> watch_key;  // the feed's key: a secret, never logged
  std::optional<std::uint64_t> poll_seconds;
  std::optional<std::string> feed_method;
  std::optional<std::int64_t> expire_minutes;
  std::optional<std::int64_t> max_qty;
  std::optional<std::int64_t> max_lines;

  bool operator==(const QrSettings&) const = default;
};

// An object whose members keep their types strictly; other keys skipped, a
// key given twice refused.
pos::JsonResult<QrSettings> read_qr_settings_object(const pos::JsonValue& value);

// None without a profile, a restaurant part, a "qr" object, or when that
// object does not read (QR ordering then counts as off); only a failed read of
// the profile is an error.
Result<std::optional<QrSettings>> read_qr_settings(pos::Connection& db);

}  // namespace restaurant
