/*
 * Writes the list of servers, where it came from and when it was fetched as one JSON object for
 * the setup screen.
 */
#include "restaurant-pos/src/commands/directory_commands.hpp"

#include <utility>

#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "restaurant-pos/src/commands/handlers.hpp"

namespace tovira::commands {

// An empty `servers` still gives a "servers" member, holding an empty array.
std::string server_directory_answer(std::span<const restaurant::ServerEntry> servers, std::string_view source,
                                    const std::optional<std::string>& fetched_at) {
  pos::JsonValue list = pos::JsonValue::array();
  for (const restaurant::ServerEntry& server : servers) {
    pos::JsonValue entry = pos::JsonValue::object();
    entry.set("name", server.name);
    entry.set("url", server.url);
    list.push_back(std::move(entry));
  }
  // The setup screen's contract fixes this member order.
  pos::JsonValue out = pos::JsonValue::object();
  out.set("servers", std::move(list));
  out.set("source", source);
  // The member is written even without a time, as null, so the object has the same three members
  // in each answer.
  out.set("fetchedAt", pos::json_or_null(fetched_at));
  return record_answer(out);
}

}  // namespace tovira::commands
