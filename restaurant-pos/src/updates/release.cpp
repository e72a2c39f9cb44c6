/*
 * Turns the update server's JSON answer into a Release, or into nothing when the offered version
 * is not newer. read_release compares versions through version_above before it looks for a
 * package, so an answer without a newer version need not name one. The package members are then
 * taken from the top level or from this platform's entry, and the version, notes and date from the
 * top level in both cases.
 */
#include "restaurant-pos/src/updates/release.hpp"

#include <charconv>
#include <cstdint>
#include <vector>

#include <fmt/core.h>

#include "pos-core/src/erp/server_url.hpp"
#include "pos-core/src/json/parse.hpp"

namespace tovira {

namespace {

// Each part must be digits to its end and fit 64 bits. "1.10" gives {1, 10}, while "", "1..2",
// "v1", "1.2-beta" and an overflowing part give none.
std::optional<std::vector<std::uint64_t>> version_parts(std::string_view text) {
  std::vector<std::uint64_t> parts;
  for (;;) {
    const auto dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || error != std::errc() || end != part.data() + part.size()) return std::nullopt;
    parts.push_back(value);
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

UpdaterFailure invalid(std::string text) { return {UpdaterFailureKind::invalid_response, std::move(text)}; }

// Treats a member of another type like a missing one. The pointer refers into `object` and is
// valid only as long as that value is.
const std::string* text_member(const pos::JsonValue& object, std::string_view key) {
  const pos::JsonValue* member = object.find(key);
  return member != nullptr && member->is_string() ? &member->as_string() : nullptr;
}

}  // namespace

std::optional<bool> version_above(std::string_view offered, std::string_view running) {
  const auto a = version_parts(offered);
  const auto b = version_parts(running);
  if (!a || !b) return std::nullopt;
  // The first differing part decides: "1.10" is above "1.9" because 10 > 9, and "1.2" equals
  // "1.2.0" because the missing part reads as 0.
  for (std::size_t i = 0; i < std::max(a->size(), b->size()); ++i) {
    const std::uint64_t x = i < a->size() ? (*a)[i] : 0;
    const std::uint64_t y = i < b->size() ? (*b)[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

UpdaterResult<std::optional<Release>> read_release(std::string_view body, std::string_view running) {
  auto parsed = pos::parse_json(body);
  if (!parsed) return std::unexpected(invalid(fmt::format("the update answer is no JSON: {}", parsed.error().text())));
  // The pointers taken below refer into `raw`, so it must stay alive and unchanged until the
  // Release has copied their texts.
  pos::JsonValue raw = std::move(*parsed);
  if (!raw.is_object()) return std::unexpected(invalid("the update answer is not an object"));
  const std::string* version = text_member(raw, "version");
  if (version == nullptr) return std::unexpected(invalid("the update answer has no version"));
  const auto above = version_above(*version, running);
  if (!above) return std::unexpected(invalid(fmt::format("the version \"{}\" cannot be compared", *version)));
  if (!*above) return std::nullopt;

  const pos::JsonValue* package = &raw;
  // The mere presence of a top-level "url" selects the direct form. If it is not a string, the
  // answer is refused below and "platforms" is not consulted.
  if (raw.find("url") == nullptr) {
    const pos::JsonValue* platforms = raw.find("platforms");
    if (platforms == nullptr || !platforms->is_object()) {
      return std::unexpected(invalid("the update answer names no package"));
    }
    package = platforms->find(fmt::format("{}-{}", kUpdateTarget, kUpdateArch));
    if (package == nullptr || !package->is_object()) {
      return std::unexpected(UpdaterFailure{UpdaterFailureKind::no_platform, "no package for this platform"});
    }
  }
  const std::string* url = text_member(*package, "url");
  if (url == nullptr || !pos::parse_url(*url)) return std::unexpected(invalid("the package URL cannot be read"));
  const std::string* signature = text_member(*package, "signature");
  // A missing signature is reported as bad_signature rather than invalid_response, so the user is
  // told the update was rejected.
  if (signature == nullptr) {
    return std::unexpected(UpdaterFailure{UpdaterFailureKind::bad_signature, "the package has no signature"});
  }
  const std::string* notes = text_member(raw, "notes");
  const std::string* pub_date = text_member(raw, "pub_date");
  return Release{.version = *version,
                 .notes = notes != nullptr ? std::optional<std::string>(*notes) : std::nullopt,
                 .pub_date = pub_date != nullptr ? std::optional<std::string>(*pub_date) : std::nullopt,
                 .url = *url,
                 .signature = *signature};
}

}  // namespace tovira
