#pragma once

// The push channel the hub's dispatcher hands "hub.events" and extension
// methods: the extension channel's own commands, subscriptions and long poll.

#include <memory>
#include <string_view>

#include "pos-core/src/hub/push/extension_channel.hpp"
#include "pos-core/src/hub/push/push_stream.hpp"
#include "pos-core/src/hub/services/service.hpp"

namespace pos {

class ExtensionPushChannel final : public HubPushChannel {
 public:
  // `intake` null: commands cannot record a till's change (503). The long
  // polls read through `reads`, which the live streams may share.
  explicit ExtensionPushChannel(std::shared_ptr<HubEventIntake> intake,
                                std::shared_ptr<SharedPushReads> reads = std::make_shared<SharedPushReads>())
      : intake_(std::move(intake)), reads_(std::move(reads)) {}

  HubResult<JsonValue> call_extension_method(const HubExtension& extension, std::string_view rest,
                                             const JsonValue& params, const HubCaller& caller, PosApp& app) override;
  HubMethodOutcome poll_hub_events(const HubEventsQuery& query, const HubCallerCheck& check, PosApp& app) override;

 private:
  std::shared_ptr<HubEventIntake> intake_;
  std::shared_ptr<SharedPushReads> reads_;
};

}  // namespace pos
