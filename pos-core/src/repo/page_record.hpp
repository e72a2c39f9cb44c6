#pragma once

// Refusing a record of a pulled page. Every refusal is a database error, so
// the page's transaction is rolled back and the cursor stays where it was.

#include <string>
#include <string_view>
#include <utility>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

CoreError page_error(std::string message);

// "invalid {entity} record: {reason}".
CoreError invalid_page_record(std::string_view entity, std::string_view reason);

// The record read by `reader`; refused when it does not read, and as
// "{entity} record without name" when its `name` is blank.
template <class Record, class Reader>
Result<Record> read_named_page_record(std::string_view entity, const JsonValue& value, Reader reader) {
  auto record = reader(value);
  if (!record) return std::unexpected(invalid_page_record(entity, record.error().message));
  if (is_blank(record->name)) return std::unexpected(page_error(std::string(entity) + " record without name"));
  return std::move(*record);
}

}  // namespace pos
