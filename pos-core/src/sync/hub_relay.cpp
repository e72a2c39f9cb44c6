/*
 * Turns a page the hub has pulled into records its terminals can pull in turn. Batch and stock
 * pages are reduced to their item codes, and the relay is refreshed once per code; other entities
 * are relayed record by record under their own key. Tombstones come last, whatever the entity. The
 * first failing write ends the page with its error, and the connection's caller decides what
 * becomes of the writes before it.
 */
#include "pos-core/src/sync/hub_relay.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/number_text.hpp"
#include "pos-core/src/records/masters/stock_record.hpp"
#include "pos-core/src/records/staff/cashier_record.hpp"
#include "pos-core/src/repo/branch/hub_relay_log.hpp"
#include "pos-core/src/repo/page_record.hpp"

namespace pos {

namespace {

// The item codes of a stock or batch page, sorted and each once.
template <class Reader>
Result<std::vector<std::string>> page_item_codes(std::string_view entity, const PullPage& page, Reader reader,
                                                 bool trimmed) {
  std::vector<std::string> codes;
  codes.reserve(page.records.size());
  for (const JsonValue& value : page.records) {
    auto record = reader(value);
    if (!record) return std::unexpected(invalid_page_record(entity, record.error().message));
    // Batch codes are trimmed and stock codes kept as read: "A1" and "A1 " give one code on a
    // batch page but two on a stock page.
    codes.push_back(trimmed ? std::string(trim(record->item_code)) : std::move(record->item_code));
  }
  // Sorting has to come first, since std::unique drops only equal neighbours.
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  return codes;
}

// The name a record is relayed under: a trimmed text or a number's decimal
// text; none for any other value or a blank one.
std::optional<std::string> relay_key(const JsonValue* key) {
  if (key == nullptr) return std::nullopt;
  std::string text;
  if (key->is_string()) {
    text = trim(key->as_string());
  } else if (key->is_number()) {
    canonical_number(*key, text);
  }
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

Result<void> relay_pulled_page(Connection& connection, std::string_view entity, const PullPage& page, Instant now,
                               const PinKey* pin_key) {
  if (entity == "batch") {
    TRY_ASSIGN(const auto codes, page_item_codes(entity, page, read_batch_record, true));
    TRY(relay_item_batches(connection, codes, now));
  } else if (entity == "stock") {
    TRY_ASSIGN(const auto codes, page_item_codes(entity, page, read_stock_record, false));
    TRY(stock_for_item(connection, codes, now));
  } else {
    const std::string_view key_member = entity == "item" ? "item_code" : "name";
    for (const JsonValue& record : page.records) {
      // Here a record that is no object or has no usable key is skipped and the page goes on,
      // whereas one unreadable stock or batch record fails its whole page.
      if (!record.is_object()) continue;
      const auto key = relay_key(record.find(key_member));
      if (!key) continue;
      if (entity == "cashier") {
        // A cashier is not relayed as pulled: the record is rebuilt with the PIN key, which may be
        // null, and that version is stored.
        const JsonValue relayed = cashier_pin_from_record(record, pin_key);
        TRY(put_relay_record(connection, entity, *key, &relayed, now));
      } else {
        TRY(put_relay_record(connection, entity, *key, &record, now));
      }
    }
  }
  for (const std::string& tombstone : page.tombstones) {
    const std::string_view name = trim(tombstone);
    if (name.empty()) continue;
    // A null record in place of a body marks the name as deleted.
    TRY(put_relay_record(connection, entity, name, nullptr, now));
  }
  return {};
}

// The start cursor plays no part: a page is relayed the same way wherever the pull began.
Result<void> HubPageRelay::relay(Connection& connection, std::string_view entity, const PullPage& page, Instant now,
                                 std::optional<std::string_view> /*start_cursor*/, const PinKey* pin_key) const {
  return relay_pulled_page(connection, entity, page, now, pin_key);
}

}  // namespace pos
