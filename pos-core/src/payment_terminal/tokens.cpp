/*
 * Moves terminal tokens between an outlet profile and the secret store. Storing takes the tokens
 * out of the profile first, then writes or deletes secrets, and last marks the terminals whose
 * token is held. Restoring starts from those marks and fills the tokens back in. All three public
 * functions must name a terminal alike, because the name is the key of its secret.
 */
#include "pos-core/src/payment_terminal/tokens.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"

namespace pos {
namespace {

// A failed read and an empty cache both give no names, so no terminal counts as gone and no secret
// is deleted on that account.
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
      // Undoes an earlier pair's insert: for (A, token) then (A, none) the secret is deleted, and
      // A must not be marked.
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

void store_terminal_tokens(Database& database, SecretStore& secrets, Bootstrap& bootstrap) {
  JsonValue document = bootstrap.document.value();
  const std::vector<TerminalToken> pairs = take_terminal_tokens(bootstrap.payment_terminals, document);
  std::vector<std::string> current;
  for (const BootstrapPaymentTerminal& terminal : bootstrap.payment_terminals) {
    const std::string_view name = trim(terminal.name);
    if (!name.empty()) current.emplace_back(name);
  }
  // The cache must still hold the former profile here. Had the new one been saved first, both name
  // lists would agree and no departed terminal would be found.
  const std::vector<std::string> previous = cached_terminal_names(database);
  TerminalNames stored;
  try {
    // An exception skips this assignment, so `stored` stays empty and no terminal is marked, even
    // if some tokens were written before it.
    stored = keep_tokens(secrets, pairs, current, previous);
  } catch (const std::exception&) {
    // The tokens have left the profile already; it only goes unmarked.
  }
  mark_terminal_tokens_stored(bootstrap.payment_terminals, document, stored);
  bootstrap.document = BootstrapDocument(std::move(document));
}

JsonValue restore_terminal_tokens(JsonValue profile, SecretStore& secrets) {
  for (const MarkedTerminal& terminal : take_stored_marks(profile)) {
    auto held = secrets.get_secret(payment_terminal_entry(terminal.name));
    // The outer test is for a failed read, the inner for an absent entry. In both cases the
    // terminal is left without a token.
    if (held && *held) terminal.config->set("security_token", std::move(**held));
  }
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

}  // namespace pos
