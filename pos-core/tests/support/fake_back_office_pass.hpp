#pragma once

// Pieces of the fake back office besides the push: the site's refusal bodies
// as the client reads them, and the per-entity change streams that
// "sync.pull_changes" pages through with an opaque cursor.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/json/value.hpp"
#include "pos-core/src/json/write.hpp"

namespace pos::testing {

// The site's bodies, as a site built on Frappe writes them.
namespace office_body {

// A Frappe ValidationError, its message inside "_server_messages".
inline std::string validation(std::string_view message) {
  JsonValue entry = JsonValue::object();
  entry.set("message", message);
  entry.set("indicator", "red");
  JsonValue messages = JsonValue::array();
  messages.push_back(write_json(entry));
  JsonValue body = JsonValue::object();
  body.set("exc_type", "ValidationError");
  body.set("_server_messages", write_json(messages));
  return write_json(body);
}

inline std::string exception() {
  return R"({"exc_type":"QueryDeadlockError","exception":"Deadlock found when trying to get lock; try restarting transaction"})";
}

inline std::string not_authorised() {
  return R"({"exc_type":"AuthenticationError","message":"Invalid API key or secret"})";
}

// The 403 of a site that wants the till's user key exchanged for a device key.
inline std::string rekey_required() {
  return R"({"exc_type":"RekeyRequiredError","error":{"code":"rekey_required",)"
         R"("message":"Exchange this device's key before syncing"}})";
}

inline std::string rate_limited() { return R"({"message":"Too many requests"})"; }

// A method the site does not have: 404.
inline std::string method_missing(std::string_view qualified_method) {
  JsonValue body = JsonValue::object();
  body.set("exc_type", "DoesNotExistError");
  body.set("message", fmt::format("Failed to get method for command {}", qualified_method));
  return write_json(body);
}

inline std::string envelope(JsonValue message) {
  JsonValue body = JsonValue::object();
  body.set("message", std::move(message));
  return write_json(body);
}

}  // namespace office_body

// The largest page the site hands out, whatever "limit" asks for.
inline constexpr std::size_t kFakePullPageLimit = 500;

// One entity's change stream: records and tombstones in the order they were
// added. A cursor names a position in the stream; a page is the changes after
// it, records and tombstones each in stream order.
class FakeChangeStream {
 public:
  void add(std::vector<JsonValue> records, std::vector<std::string> tombstones) {
    for (auto& record : records) changes_.emplace_back(std::move(record));
    for (auto& name : tombstones) changes_.emplace_back(std::move(name));
  }

  // The page after `cursor` (none: from the start), or none when the cursor
  // is not one this stream handed out.
  std::optional<JsonValue> page(std::string_view entity, const std::optional<std::string>& cursor,
                                std::size_t limit) const {
    const auto start = cursor ? position(entity, *cursor) : std::optional<std::size_t>(0);
    if (!start) return std::nullopt;
    const std::size_t end = std::min(changes_.size(), *start + std::min(limit, kFakePullPageLimit));
    JsonValue records = JsonValue::array();
    JsonValue tombstones = JsonValue::array();
    for (std::size_t i = *start; i < end; ++i) {
      if (const auto* record = std::get_if<JsonValue>(&changes_[i])) {
        records.push_back(*record);
      } else {
        tombstones.push_back(std::get<std::string>(changes_[i]));
      }
    }
    JsonValue page = JsonValue::object();
    page.set("entity", entity);
    page.set("records", std::move(records));
    page.set("tombstones", std::move(tombstones));
    page.set("next_cursor", cursor_at(entity, end));
    page.set("has_more", end < changes_.size());
    return page;
  }

 private:
  // Bound to the entity, so a cursor of another entity is refused.
  static std::string cursor_at(std::string_view entity, std::size_t position) {
    return fmt::format("{}:{:06}", entity, position);
  }

  std::optional<std::size_t> position(std::string_view entity, std::string_view cursor) const {
    if (!cursor.starts_with(entity) || cursor.substr(entity.size()).size() < 2 || cursor[entity.size()] != ':') {
      return std::nullopt;
    }
    const std::string_view digits = cursor.substr(entity.size() + 1);
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size() || value > changes_.size()) return std::nullopt;
    return value;
  }

  std::vector<std::variant<JsonValue, std::string>> changes_;
};

}  // namespace pos::testing
