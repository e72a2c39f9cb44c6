/*
 * Walks the payment terminals in a profile's JSON to take out, mark or strip the token members of
 * their configs. The two walkers hand mutable references to a callback, so edits land directly in
 * the profile they are given. take_terminal_tokens has to run before mark_terminal_tokens_stored,
 * because it clears the flag as well as the token. The parsed records in `terminals` hold configs
 * of their own, so both functions edit them alongside the JSON.
 */
#include "pos-core/src/records/bootstrap/terminal_tokens.hpp"

#include <utility>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/json/lenient.hpp"

namespace pos {
namespace {

constexpr std::string_view kToken = "security_token";
constexpr std::string_view kTokenStored = "security_token_stored";
// Where config sits in the positional form of a terminal.
constexpr std::size_t kConfigPosition = 5;

template <class Edit>
void for_each_terminal(JsonValue& profile, Edit edit) {
  if (!profile.is_object()) return;
  for (auto& [key, member] : profile.members()) {
    // A repeated "payment_terminals" member is walked too, so a token cannot survive in an earlier
    // duplicate.
    if (key != "payment_terminals" || !member.is_array()) continue;
    for (JsonValue& terminal : member.items()) edit(terminal);
  }
}

// Every config of a terminal element, in order: each "config" member of the
// object form, a repeated one included, so that no copy keeps a token; the
// record reads the last. Of the positional form only with `positional`.
template <class Edit>
void for_each_config(JsonValue& terminal, bool positional, Edit edit) {
  if (terminal.is_object()) {
    for (auto& [key, member] : terminal.members()) {
      if (key == "config") edit(member);
    }
  } else if (positional && terminal.is_array() && terminal.items().size() > kConfigPosition) {
    edit(terminal.items()[kConfigPosition]);
  }
}

// The trimmed "name" of an object element, a number as its text; none for
// anything else.
std::optional<std::string> element_name(const JsonValue& terminal) {
  const JsonValue* name = terminal.find("name");
  if (name == nullptr || !(name->is_string() || name->is_number())) return std::nullopt;
  return std::string(trim(lenient_text_or_empty(*name)));
}

bool is_pine_labs_cloud(const JsonValue& terminal) {
  const JsonValue* provider = terminal.find("provider");
  return provider != nullptr && provider->is_string() &&
         normalize_terminal_kind(provider->as_string()) == TerminalKind::pine_labs_cloud;
}

std::optional<std::string> usable_token(const std::optional<JsonValue>& value) {
  // Trimming only decides whether the token is blank: " ab " is returned with its spaces, while "
  // " gives none.
  if (!value || !value->is_string() || trim(value->as_string()).empty()) return std::nullopt;
  return value->as_string();
}

}  // namespace

std::vector<TerminalToken> take_terminal_tokens(std::span<BootstrapPaymentTerminal> terminals, JsonValue& profile) {
  std::vector<TerminalToken> pairs;
  for_each_terminal(profile, [&](JsonValue& terminal) {
    if (!terminal.is_object()) return;
    std::optional<std::string> token;
    for_each_config(terminal, false, [&](JsonValue& config) {
      // Assigned anew for each config, so the last one decides: a first config with a token and a
      // second without give none, though the first token is removed all the same.
      token = usable_token(config.remove(kToken));
      config.remove(kTokenStored);
    });
    const auto name = element_name(terminal);
    // Tested only after the removal, so an unnamed terminal or one of another kind loses its token
    // without yielding a pair. A matching terminal without a usable token still yields one, with
    // `token` empty.
    if (name && !name->empty() && is_pine_labs_cloud(terminal)) pairs.push_back({*name, std::move(token)});
  });
  for (BootstrapPaymentTerminal& terminal : terminals) {
    terminal.config.remove(kToken);
    terminal.config.remove(kTokenStored);
  }
  return pairs;
}

void mark_terminal_tokens_stored(std::span<BootstrapPaymentTerminal> terminals, JsonValue& profile,
                                 const TerminalNames& stored) {
  for_each_terminal(profile, [&](JsonValue& terminal) {
    const auto name = element_name(terminal);
    // Names are compared trimmed, so `stored` has to hold trimmed names.
    if (!name || !stored.contains(*name)) return;
    for_each_config(terminal, false, [](JsonValue& config) {
      if (config.is_object()) config.set(kTokenStored, true);
    });
  });
  for (BootstrapPaymentTerminal& terminal : terminals) {
    if (terminal.config.is_object() && stored.contains(trim(terminal.name))) terminal.config.set(kTokenStored, true);
  }
}

std::vector<MarkedTerminal> take_stored_marks(JsonValue& profile) {
  std::vector<MarkedTerminal> marked;
  for_each_terminal(profile, [&](JsonValue& terminal) {
    JsonValue* config = nullptr;
    bool flagged = false;
    for_each_config(terminal, false, [&](JsonValue& each) {
      const auto flag = each.remove(kTokenStored);
      // Overwritten on each pass, so a last config that is not an object leaves null and the
      // terminal is not given. The pointer aims into `profile`, which must outlive the result.
      config = each.is_object() ? &each : nullptr;
      flagged = flag == JsonValue(true);
    });
    const auto name = element_name(terminal);
    if (config != nullptr && flagged && name && !name->empty()) marked.push_back({*name, config});
  });
  return marked;
}

// Works on its by-value parameter, so a caller that passes a copy keeps the tokens in its own
// profile.
JsonValue without_security_tokens(JsonValue profile) {
  for_each_terminal(profile, [](JsonValue& terminal) {
    for_each_config(terminal, true, [](JsonValue& config) { config.remove(kToken); });
  });
  return profile;
}

}  // namespace pos
