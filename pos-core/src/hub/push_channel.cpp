/*
 * Forwards an extension's method calls and event polls to the shared command dispatch and
 * long-poll code, adding the intake this channel holds. A poll subscribes first and starts only if
 * that succeeded.
 */
#include "pos-core/src/hub/push_channel.hpp"

#include "pos-core/src/app/hub_extension.hpp"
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
  // A refused subscription is itself the outcome, so no poll is started or parked for it.
  if (!subscription) return std::move(subscription.error());
  return start_hub_poll(app, std::move(*subscription), query.limit, query.wait);
}

}  // namespace pos
