/*
 * Builds the errors that refuse a pulled record, both through `page_error` so they share one kind.
 */
#include "pos-core/src/repo/page_record.hpp"

#include <fmt/format.h>

namespace pos {

CoreError page_error(std::string message) { return CoreError::database(std::move(message)); }

CoreError invalid_page_record(std::string_view entity, std::string_view reason) {
  return page_error(fmt::format("invalid {} record: {}", entity, reason));
}

}  // namespace pos
