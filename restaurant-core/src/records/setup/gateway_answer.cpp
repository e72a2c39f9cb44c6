/*
 * Sorts the sign-in gateway's HTTP answer into one of five outcomes and decides whether a site
 * address it names may be used. Status, "ok" and "code" must agree before an answer counts as a
 * site or a refusal; whatever does not fit becomes GatewayUnreachable. Reading a site answer only
 * checks its form, so accept_gateway_site is a separate step that compares hosts.
 */
#include "restaurant-core/src/records/setup/gateway_answer.hpp"

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/utf8.hpp"
#include "restaurant-core/src/records/setup/site_address.hpp"

namespace restaurant {

namespace {

// Joins several lambdas into one callable, so std::visit picks the one for the alternative held.
// An alternative added to GatewayAnswer without a lambda here does not compile.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

std::optional<bool> json_bool(const pos::JsonValue* value) {
  if (value == nullptr || !value->is_bool()) return std::nullopt;
  return value->as_bool();
}

// The result views text held by the JSON value, so it must not outlive that value.
std::optional<std::string_view> json_text(const pos::JsonValue* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return std::string_view(value->as_string());
}

// "ok" and "code" of an object body; neither for any other JSON type.
struct AnswerMarks {
  std::optional<bool> ok;
  std::optional<std::string_view> code;
};

// A body that is no object leaves both marks empty, so it matches neither the site answer nor a
// refusal.
AnswerMarks answer_marks(const pos::JsonValue& body) {
  if (!body.is_object()) return {};
  return {json_bool(body.find("ok")), json_text(body.find("code"))};
}

std::optional<GatewaySite> named_site(const pos::JsonValue& body) {
  const auto address = json_text(body.find("site_url"));
  if (!address) return std::nullopt;
  auto url = normalize_site_url(*address);
  if (!url) return std::nullopt;
  auto name = clean_display_text(body.find("site_name"), kGatewaySiteNameMax);
  if (!name) return std::nullopt;
  return GatewaySite{std::move(*url), std::move(*name)};
}

}  // namespace

std::string_view gateway_answer_name(const GatewayAnswer& answer) {
  return std::visit(Overloaded{
                        [](const GatewaySite&) { return std::string_view("Site"); },
                        [](const GatewayMany&) { return std::string_view("Many"); },
                        [](const GatewaySlowDown&) { return std::string_view("SlowDown"); },
                        [](const GatewayAuth&) { return std::string_view("Auth"); },
                        [](const GatewayUnreachable&) { return std::string_view("Unreachable"); },
                    },
                    answer);
}

GatewayAnswer read_gateway_answer(std::uint16_t status, const std::optional<pos::JsonValue>& body) {
  if (!body) return GatewayUnreachable{};
  const AnswerMarks marks = answer_marks(*body);
  // An absent "ok" equals neither true nor false, so it passes this test no more than the one for
  // refusals below.
  if (status == 200 && marks.ok == true) {
    if (auto site = named_site(*body)) return std::move(*site);
    pos::log_warn("sign-in gateway: a site answer without a usable site");
    return GatewayUnreachable{};
  }
  // Status and code must both match: a 401 with a code other than "auth" is logged and read as
  // unreachable, not as a refused sign-in.
  if (marks.ok == false) {
    if (status == 401 && marks.code == "auth") return GatewayAuth{};
    if (status == 409 && marks.code == "many") return GatewayMany{};
    if (status == 429 && marks.code == "slow_down") return GatewaySlowDown{};
  }
  pos::log_info("sign-in gateway: no usable answer",
                {{"status", fmt::to_string(status)}, {"code", marks.code.value_or(std::string_view())}});
  return GatewayUnreachable{};
}

std::optional<std::string> clean_display_text(const pos::JsonValue* value, std::size_t max_chars) {
  const auto text = json_text(value);
  if (!text) return std::nullopt;
  const std::string_view trimmed = pos::trim(*text);
  // Refusing "://" keeps a web address from being shown as a name.
  if (trimmed.empty() || trimmed.find("://") != std::string_view::npos) return std::nullopt;
  if (!pos::is_plain_text_within(trimmed, max_chars)) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> accept_gateway_site(std::string_view gateway_host, std::string_view named_address,
                                               std::span<const std::string> directory_addresses) {
  auto normal = normalize_site_url(named_address);
  if (!normal) return std::nullopt;
  const auto host = site_host(*normal);
  if (!host) return std::nullopt;
  // A subdomain needs at least one character before the dot.
  const bool in_gateway_domain =
      !gateway_host.empty() &&
      (*host == gateway_host || (host->size() > gateway_host.size() + 1 && host->ends_with(gateway_host) &&
                                 (*host)[host->size() - gateway_host.size() - 1] == '.'));
  // With gateway_host "example.com" (11 characters), "a.example.com" (13) has a dot at index 13 -
  // 11 - 1 = 1 and is accepted. "badexample.com" (14) has "d" at index 2, so it still needs a
  // match in the directory.
  if (in_gateway_domain) return std::move(*normal);
  for (const auto& address : directory_addresses) {
    // Only hosts are compared, and what is returned is the gateway's address in normal form, not
    // the directory's entry. A directory address without a host matches nothing.
    if (site_host(address) == *host) return std::move(*normal);
  }
  return std::nullopt;
}

}  // namespace restaurant
