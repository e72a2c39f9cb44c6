/*
 * Answers which servers a till may connect to. The command takes the optional directory URL and
 * the known sites from the service, has the directory refreshed, and passes the outcome to
 * server_directory_answer, which only builds JSON and so can be used without a service.
 */
#include "restaurant-pos/src/commands/setup/directory_commands.hpp"

#include <utility>

#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "restaurant-core/src/gateway/directory.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-pos/src/commands/handlers.hpp"

namespace tovira::commands {

std::string server_directory_answer(std::span<const restaurant::ServerEntry> servers, std::string_view source,
                                    const std::optional<std::string>& fetched_at) {
  pos::JsonValue list = pos::JsonValue::array();
  for (const restaurant::ServerEntry& server : servers) {
    // Made anew on each pass because it is moved into the list at the end of it.
    pos::JsonValue entry = pos::JsonValue::object();
    entry.set("name", server.name);
    entry.set("url", server.url);
    list.push_back(std::move(entry));
  }
  // The setup screen's contract fixes this member order.
  pos::JsonValue out = pos::JsonValue::object();
  out.set("servers", std::move(list));
  out.set("source", source);
  // Written even when there is no time, as null, so the member is present in every answer.
  out.set("fetchedAt", pos::json_or_null(fetched_at));
  return record_answer(out);
}

Answer server_directory(const CommandInput& input) {
  const restaurant::RestaurantService& service = input.service();
  // Holds the source for the whole call below, which gets a pointer into it; declared inside the
  // if, it would be gone by then. With no URL configured it stays empty and the call gets nullptr.
  std::optional<restaurant::DirectorySource> source;
  if (const auto& url = service.server_directory_url()) source = restaurant::DirectorySource{.url = *url};
  TRY_ASSIGN(const restaurant::ServerDirectory directory,
             restaurant::refresh_server_directory(service.app(), service.known_sites(), source ? &*source : nullptr));
  return server_directory_answer(directory.servers, restaurant::directory_origin_name(directory.source),
                                 directory.fetched_at);
}

}  // namespace tovira::commands
