#pragma once

// Reading the back office's HTTP answers: the result envelope, the readable
// detail of a refusal, the error kind its status gives, and Retry-After.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/erp/error.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

// The standard reason phrase of a status ("Not Found"); empty for one without.
std::string_view http_reason_phrase(std::uint16_t status);

// Whole seconds from a Retry-After value: an unsigned decimal integer with at
// most one leading "+", once trimmed; none for a date or anything else.
std::optional<std::uint64_t> parse_retry_after(std::string_view value);

// True when the header value holds only visible ASCII, spaces and tabs.
bool is_visible_header_text(std::string_view value);

// A method call's answer: the result of a 2xx, else the error its status and
// body give.
ErpResult<JsonValue> read_call_answer(std::uint16_t status, std::string_view body,
                                      std::optional<std::uint64_t> retry_after);

}  // namespace pos
