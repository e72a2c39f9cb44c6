/*
 * Connects the dispatcher's channel interface to the extension channel, adding the event intake to
 * commands and the shared reads to long polls.
 */
#include "pos-core/src/hub/services/push_channel.hpp"

#include "pos-core/src/app/seams/hub_extension.hpp"

namespace pos {

HubResult<JsonValue> ExtensionPushChannel::call_extension_method(const HubExtension& extension, std::string_view rest,
                                                                 const JsonValue& params, const HubCaller& caller,
                                                                 PosApp& app) {
  return dispatch_hub_command(app, extension.name(), rest, params, caller, intake_.get());
}

HubMethodOutcome ExtensionPushChannel::poll_hub_events(const HubEventsQuery& query, const HubCallerCheck& check,
                                                       PosApp& app) {
  // `check` is handed over without being run here; a refused caller is therefore reported through
  // the poll's own outcome.
  return open_hub_poll(
      app,
      {.extension = query.ext, .after = query.after, .topics = query.topics, .limit = query.limit, .wait = query.wait},
      check, reads_);
}

}  // namespace pos
