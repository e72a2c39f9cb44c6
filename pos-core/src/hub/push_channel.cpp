#include "pos-core/src/hub/push_channel.hpp"

#include <fmt/format.h>

#include "pos-core/src/app/hub_extension.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/hub/push_stream.hpp"

namespace pos {

HubResult<JsonValue> ExtensionPushChannel::call_extension_method(const HubExtension& extension, std::string_view rest,
                                                                 const JsonValue& params, const HubCaller& caller,
                                                                 PosApp& app) {
  return dispatch_hub_command(app, extension.name(), rest, params, caller, intake_.get());
}

HubMethodOutcome ExtensionPushChannel::poll_hub_events(const HubEventsQuery& query, const HubCaller& caller,
                                                       PosApp& app) {
  auto subscription = subscribe_hub_topics(app, query.ext, query.after, query.topics, caller);
  if (!subscription) return std::move(subscription.error());
  return start_hub_poll(app, std::move(*subscription), query.limit, query.wait);
}

void announce_newest_push_event(PosApp& app) {
  auto newest = app.db_task([](Connection& connection) { return newest_push_seq(connection); });
  if (!newest) {
    // The streams still wake at their next tick or publication.
    log_warn(fmt::format("push sequence not read: {}", newest.error().message));
    return;
  }
  app.push_watch()->raise(*newest);
}

}  // namespace pos
