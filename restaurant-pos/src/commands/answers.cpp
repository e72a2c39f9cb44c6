/*
 * Writes a handler's result as JSON text: plain values with their keys sorted, records in the
 * order they were built.
 */
#include <utility>

#include "pos-core/src/json/write.hpp"
#include "restaurant-pos/src/commands/handlers.hpp"

namespace tovira::commands {

std::string value_answer(pos::JsonValue value) { return pos::write_json(pos::with_sorted_keys(std::move(value))); }

std::string record_answer(const pos::JsonValue& value) { return pos::write_json(value); }

std::string null_answer() { return "null"; }

}  // namespace tovira::commands
