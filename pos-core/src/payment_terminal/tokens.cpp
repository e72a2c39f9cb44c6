#include "pos-core/src/payment_terminal/tokens.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "pos-core/src/json/lenient.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"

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
  if (!value || !value->is_string() || trim(value->as_string()).empty()) return std::nullopt;
  return value->as_string();
}

std::vector<std::string> cached_terminal_names(Database& database) {
  std::vector<std::string> names;
  const auto cached = database.run([](Connection& connection) { return Bootstrap::load_cached(connection); });
  if (!cached || !*cached) return names;
  for (const BootstrapPaymentTerminal& terminal : (*cached)->payment_terminals) {
    const std::string_view name = trim(terminal.name);
    if (!name.empty()) names.emplace_back(name);
  }
  return names;
}

// Writes only a token the store does not hold already; a failed read counts
// as none held.
bool keep_token(SecretStore& secrets, const std::string& name, const std::string& token) {
  const std::string entry = payment_terminal_entry(name);
  const auto held = secrets.get_secret(entry);
  if (held && *held == token) return true;
  const auto written = secrets.set_secret(entry, token);
  if (!written) {
    log_warn(fmt::format("payment terminal secret not stored: {}", written.error().message), {{"terminal", name}});
  }
  return written.has_value();
}

TerminalNames keep_tokens(SecretStore& secrets, const std::vector<TerminalToken>& pairs,
                          const std::vector<std::string>& current, const std::vector<std::string>& previous) {
  TerminalNames stored;
  // A name given twice ends as its last pair left it.
  for (const TerminalToken& pair : pairs) {
    if (!pair.token) forget_terminal_tokens(std::span(&pair.name, 1), secrets);
    if (pair.token && keep_token(secrets, pair.name, *pair.token)) {
      stored.insert(pair.name);
    } else {
      stored.erase(pair.name);
    }
  }
  std::vector<std::string> gone;
  for (const std::string& name : previous) {
    if (std::find(current.begin(), current.end(), name) == current.end()) gone.push_back(name);
  }
  forget_terminal_tokens(gone, secrets);
  return stored;
}

}  // namespace

std::vector<TerminalToken> take_terminal_tokens(std::span<BootstrapPaymentTerminal> terminals, JsonValue& profile) {
  std::vector<TerminalToken> pairs;
  for_each_terminal(profile, [&](JsonValue& terminal) {
    if (!terminal.is_object()) return;
    std::optional<std::string> token;
    for_each_config(terminal, false, [&](JsonValue& config) {
      token = usable_token(config.remove(kToken));
      config.remove(kTokenStored);
    });
    const auto name = element_name(terminal);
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
    if (!name || !stored.contains(*name)) return;
    for_each_config(terminal, false, [](JsonValue& config) {
      if (config.is_object()) config.set(kTokenStored, true);
    });
  });
  for (BootstrapPaymentTerminal& terminal : terminals) {
    if (terminal.config.is_object() && stored.contains(trim(terminal.name))) terminal.config.set(kTokenStored, true);
  }
}

void store_terminal_tokens(Database& database, SecretStore& secrets, Bootstrap& bootstrap) {
  JsonValue document = bootstrap.document.value();
  const std::vector<TerminalToken> pairs = take_terminal_tokens(bootstrap.payment_terminals, document);
  std::vector<std::string> current;
  for (const BootstrapPaymentTerminal& terminal : bootstrap.payment_terminals) {
    const std::string_view name = trim(terminal.name);
    if (!name.empty()) current.emplace_back(name);
  }
  const std::vector<std::string> previous = cached_terminal_names(database);
  TerminalNames stored;
  try {
    stored = keep_tokens(secrets, pairs, current, previous);
  } catch (const std::exception&) {
    // The tokens have left the profile already; it only goes unmarked.
  }
  mark_terminal_tokens_stored(bootstrap.payment_terminals, document, stored);
  bootstrap.document = BootstrapDocument(std::move(document));
}

JsonValue restore_terminal_tokens(JsonValue profile, SecretStore& secrets) {
  for_each_terminal(profile, [&](JsonValue& terminal) {
    JsonValue* config = nullptr;
    bool marked = false;
    for_each_config(terminal, false, [&](JsonValue& each) {
      const auto flag = each.remove(kTokenStored);
      config = each.is_object() ? &each : nullptr;
      marked = flag == JsonValue(true);
    });
    const auto name = element_name(terminal);
    if (config == nullptr || !marked || !name || name->empty()) return;
    auto held = secrets.get_secret(payment_terminal_entry(*name));
    if (held && *held) config->set(kToken, std::move(**held));
  });
  return profile;
}

void forget_terminal_tokens(std::span<const std::string> terminal_names, SecretStore& secrets) {
  for (const std::string& name : terminal_names) {
    const auto removed = secrets.delete_secret(payment_terminal_entry(name));
    if (!removed) {
      log_warn("payment terminal token not removed", {{"terminal", trim(name)}, {"error", removed.error().message}});
    }
  }
}

JsonValue without_security_tokens(JsonValue profile) {
  for_each_terminal(profile, [](JsonValue& terminal) {
    for_each_config(terminal, true, [](JsonValue& config) { config.remove(kToken); });
  });
  return profile;
}

}  // namespace pos
