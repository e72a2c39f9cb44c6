/*
 * Turns pricing arguments into database jobs and, for a change of channel, into an ordinary order
 * event. The job functions work on an open connection and load the outlet environment before they
 * price; the service functions run them through db_task and unwrap the answer with job_result.
 * Repricing has two stages: a job works out the update payload, then the service proves the
 * approver and submits that payload. A failure at any step ends the command with that error.
 */
#include "restaurant-core/src/service/orders/order_pricing.hpp"

#include <optional>
#include <utility>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/repo/device.hpp"
#include "restaurant-core/src/gateway/outlet_env_load.hpp"
#include "restaurant-core/src/service/orders/order_road.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {
namespace {

using pos::JsonValue;

// A job answers with the core's error only when it could not run; its own
// refusals travel inside.
RestaurantError argument_error(const pos::JsonError& error) { return {ErrorCode::validation, error.text()}; }

// A missing key, or arguments that are no object, give the default choice, while null and blank
// text both mean remove. So " abc " names "abc" and "   " removes the provider.
Result<ProviderChoice> read_provider_choice(const JsonValue& args) {
  const JsonValue* provider = args.is_object() ? args.find("provider") : nullptr;
  if (provider == nullptr) return ProviderChoice{};
  if (provider->is_null()) return ProviderChoice{.kind = ProviderChoice::Kind::remove, .name = {}};
  if (!provider->is_string()) {
    return std::unexpected(
        RestaurantError(ErrorCode::validation, "provider must be a service provider's name or null"));
  }
  const std::string_view name = pos::trim(provider->as_string());
  if (name.empty()) return ProviderChoice{.kind = ProviderChoice::Kind::remove, .name = {}};
  return ProviderChoice{.kind = ProviderChoice::Kind::name, .name = std::string(name)};
}

// The PIN stays beside the request, so the repricing job, which is handed the request alone, does
// not receive it.
struct SetPricingArgs {
  RepriceRequest request;
  std::optional<std::string> pin;
};

// The provider is read apart from the other fields because an optional string has one empty state,
// and here a missing key and a null must stay different.
Result<SetPricingArgs> read_set_pricing_args(const JsonValue& args) {
  SetPricingArgs out;
  TRY_ASSIGN(out.request.provider, read_provider_choice(args));
  std::optional<std::string> order_type;
  std::optional<std::string> approver;
  const auto read =
      pos::read_record(args, {.expecting = "struct SetPricingInput"}, pos::field("localId", out.request.local_id),
                       pos::field("orderType", order_type), pos::field("approvedBy", approver),
                       pos::field("pin", out.pin, pos::read_secret_string));
  if (!read) return std::unexpected(argument_error(read.error()));
  out.request.order_type = pos::trimmed_or_none(order_type);
  out.request.approver = pos::trimmed_or_none(approver);
  return out;
}

}  // namespace

Result<JsonValue> menu_prices_task(pos::Connection& db, const pos::Clock& clock, std::string_view order_type,
                                   std::optional<std::string> provider) {
  // One read transaction: the list shows one state of the tables, and its
  // thousands of statements share one lock instead of taking one each.
  SharedRead reading(db);
  TRY_ASSIGN(const OutletEnv env, load_outlet_env(db, std::nullopt, clock));
  TRY_ASSIGN(const MenuPrices context, build_menu_prices(db, env, env.settings, env.today));
  TRY_ASSIGN(JsonValue prices, menu_price_list(context, order_type, provider));
  // Reached only when the list was built; an error above returns earlier and leaves the read to
  // end as it goes out of scope.
  reading.finish();
  return prices;
}

Result<JsonValue> price_order_event_task(pos::Connection& db, const pos::Clock& clock, std::string_view operation,
                                         JsonValue payload) {
  TRY_ASSIGN(const OutletEnv env, load_outlet_env(db, std::nullopt, clock));
  return price_order_event_lines(db, env, operation, std::move(payload));
}

// An empty optional is a success that means there is nothing to change. Unlike the other two jobs,
// this one loads the environment for the acting user.
Result<std::optional<JsonValue>> reprice_order_task(pos::Connection& db, const pos::Clock& clock,
                                                    const std::optional<std::string>& acting_user,
                                                    const RepriceRequest& request) {
  TRY_ASSIGN(const OutletEnv env, load_outlet_env(db, acting_user, clock));
  return reprice_order(db, env, request);
}

Result<JsonValue> menu_prices(const RestaurantService& service, const JsonValue& args) {
  std::string order_type;
  std::optional<std::string> provider;
  const auto read = pos::read_record(args, {.expecting = "struct MenuPricesInput"}, pos::field("orderType", order_type),
                                     pos::field("provider", provider));
  if (!read) return std::unexpected(argument_error(read.error()));
  if (!is_priced_order_type(order_type)) return std::unexpected(order_type_refusal());
  // Blank means no provider filter here, whereas in order_set_pricing a blank provider means
  // removal.
  if (provider && pos::is_blank(*provider)) provider.reset();
  return job_result(service.app().db_task(
      [&](pos::Connection& db) { return menu_prices_task(db, service.clock(), order_type, provider); }));
}

// The payload is moved into the job, so the job can run once and the payload is gone if it fails.
Result<JsonValue> price_order_event(const RestaurantService& service, std::string_view operation, JsonValue payload) {
  return job_result(service.app().db_task(
      [&](pos::Connection& db) { return price_order_event_task(db, service.clock(), operation, std::move(payload)); }));
}

Result<OrderRecord> order_set_pricing(const RestaurantService& service, const JsonValue& args) {
  TRY_ASSIGN(const SetPricingArgs input, read_set_pricing_args(args));
  const RepriceRequest& request = input.request;
  TRY_ASSIGN(const auto acting_user, service.acting_user());
  // Loaded before repricing, because this copy is the answer when nothing changes.
  TRY_ASSIGN(OrderRecord loaded, service.order_by_local_id(request.local_id));
  TRY_ASSIGN(auto event, job_result(service.app().db_task([&](pos::Connection& db) {
               return reprice_order_task(db, service.clock(), acting_user, request);
             })));
  // Leaving here, before the PIN is looked at, means an unchanged order uses up no approval.
  if (!event) return loaded;

  // The approver's name goes into the price ops, so it is proven first.
  NamedApproverProof named;
  if (request.approver) {
    TRY_ASSIGN(named, service.named_approver_proof(*request.approver, input.pin.value_or(""), kApprovePriceChanges,
                                                   acting_user,
                                                   "Enter the manager's PIN again: the outlet hub has to check it"));
  }

  auto changed = service.submit_order_event(
      OrderEventCall{.operation = "update", .payload = std::move(*event), .proof = named.proof}, acting_user);
  // The approval was obtained for this one change, so a refused submission hands it back before
  // the error is returned.
  if (!changed) {
    service.give_back_approval(named);
    return std::unexpected(std::move(changed).error());
  }
  return first_order_of_result(std::move(*changed));
}

}  // namespace restaurant
