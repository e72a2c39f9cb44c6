/*
 * Works out which business date a moment belongs to and reads the restaurant settings that govern
 * the day. An instant is first turned into the outlet's wall clock, then compared with the day
 * start in seconds, and may fall back to the previous date. Settings readers accept a null value
 * and answer with a default, so a till without a profile or settings can pass its result straight
 * to them. Text typed by users is handled more strictly: an amount or reason that does not qualify
 * comes back as a validation error.
 */
#include "restaurant-core/src/day/business_day.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/rfc3339.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/time_zone.hpp"
#include "restaurant-core/src/masters.hpp"

namespace restaurant {

namespace {

// An optional "+" then decimal digits that fit 32 bits.
std::optional<std::uint32_t> read_unsigned(std::string_view text) {
  text = pos::trim(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit also keeps the 64-bit value from overflowing, however long the
    // text: it never exceeds 32 bits before the next multiplication.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// The returned view holds no copy of the zone name, so use it only while the profile lives.
std::optional<std::string_view> site_zone(const pos::Bootstrap& profile) {
  if (!profile.site_timezone) return std::nullopt;
  return *profile.site_timezone;
}

}  // namespace

std::uint32_t business_day_start(const pos::JsonValue& settings) {
  if (!settings.is_object()) return 0;
  const pos::JsonValue* value = settings.find("business_day_start");
  if (value == nullptr || !value->is_string()) return 0;
  const std::string_view text = pos::trim(value->as_string());
  const std::size_t colon = text.find(':');
  // Without a colon the length is npos and the whole text is read as hours: "6" gives 21600.
  const auto hours = read_unsigned(text.substr(0, colon));
  if (!hours || *hours >= 24) return 0;
  if (colon == std::string_view::npos) return *hours * 3600;
  std::string_view rest = text.substr(colon + 1);
  // Cuts off a third piece, so "04:30:15" gives 4 * 3600 + 30 * 60 = 16200. With nothing after the
  // colon, as in "5:", the minutes do not read and the result is 0.
  rest = rest.substr(0, rest.find(':'));
  const auto minutes = read_unsigned(rest);
  if (!minutes || *minutes >= 60) return 0;
  return *hours * 3600 + *minutes * 60;
}

bool day_open_required(const pos::JsonValue& settings) {
  if (!settings.is_object()) return false;
  const pos::JsonValue* value = settings.find("day_open_required");
  // Other JSON types do not count as true, so a number 1 or the text "true" leaves the day
  // optional.
  return value != nullptr && value->is_bool() && value->as_bool();
}

std::chrono::year_month_day business_date_from_local(std::chrono::local_seconds local, std::uint32_t start_seconds) {
  using namespace std::chrono;
  const local_days day = floor<days>(local);
  // With a start of 14400 (04:00), 03:59 on 1 March still belongs to the last day of February, and
  // 04:00 to 1 March. Subtracting from a day count rather than from the date's fields carries over
  // months and years.
  if (local - day < seconds{start_seconds}) return year_month_day{day - days{1}};
  return year_month_day{day};
}

std::chrono::year_month_day local_date_time(const pos::Bootstrap& profile, pos::Instant instant,
                                            std::uint32_t start_seconds) {
  return business_date_from_local(pos::local_wall_time(site_zone(profile), instant), start_seconds);
}

std::optional<std::chrono::year_month_day> business_date_of_text(const pos::Bootstrap& profile, std::string_view stored,
                                                                 std::uint32_t start_seconds) {
  const auto time = pos::parse_rfc3339(pos::trim(stored));
  if (!time) return std::nullopt;
  return local_date_time(profile, time->instant, start_seconds);
}

std::string date_text(std::chrono::year_month_day date) {
  // The zero padding matters beyond looks: day_close_entries compares these texts to find the
  // later date.
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()));
}

std::string display_date(std::string_view date, char separator) {
  const auto digits = [&](std::size_t from, std::size_t count) {
    return std::ranges::all_of(date.substr(from, count), [](char c) { return c >= '0' && c <= '9'; });
  };
  // The length is tested first so that the indexing and substr calls stay in range, and the digit
  // tests keep std::stoi from throwing further down.
  if (date.size() != 10 || date[4] != '-' || date[7] != '-' || !digits(0, 4) || !digits(5, 2) || !digits(8, 2)) {
    return std::string(date);
  }
  using namespace std::chrono;
  const year_month_day day{year{std::stoi(std::string(date.substr(0, 4)))},
                           month{static_cast<unsigned>(std::stoi(std::string(date.substr(5, 2))))},
                           std::chrono::day{static_cast<unsigned>(std::stoi(std::string(date.substr(8, 2))))}};
  // Digits alone do not make a date: "2023-02-30" gets this far and is returned unchanged, while
  // "2024-03-05" becomes "05/03/2024".
  if (!day.ok()) return std::string(date);
  return fmt::format("{1}{0}{2}{0}{3}", separator, date.substr(8, 2), date.substr(5, 2), date.substr(0, 4));
}

std::string day_already_open_message(std::string_view name, std::string_view date) {
  return fmt::format("Day already opened for {} on {}", name, display_date(date, '-'));
}

// Here the date comes before the name in the text, the reverse of the message above, although the
// parameters keep the same order.
std::string day_still_open_message(std::string_view name, std::string_view date) {
  return fmt::format("The day of {} is still open on {}: close it in Day Close first", display_date(date, '-'), name);
}

pos::JsonValue restaurant_settings(const pos::Bootstrap& profile) {
  const pos::JsonValue* settings = profile.extension("restaurant");
  if (settings == nullptr || !settings->is_object()) return pos::JsonValue();
  // Returns a copy, which load_restaurant_settings_or_null depends on: its profile is gone once it
  // returns.
  return *settings;
}

Result<pos::JsonValue> load_restaurant_settings_or_null(pos::Connection& db) {
  auto cached = pos::Bootstrap::load_cached(db);
  // A failed read is an error, while a till that has no cached profile yet is an ordinary case and
  // gives null.
  if (!cached) return std::unexpected(RestaurantError::from_core(cached.error()));
  if (!*cached) return pos::JsonValue();
  return restaurant_settings(**cached);
}

std::optional<std::string> service_provider_mode(const pos::JsonValue& settings) {
  if (!settings.is_object()) return std::nullopt;
  return json_text(settings.find("service_provider_mode"));
}

Result<pos::Decimal> amount_from_text(std::string_view text, std::string_view label) {
  const std::string_view trimmed = pos::trim(text);
  auto amount = pos::Decimal::parse(trimmed);
  // The exponent form is tried only after the plain one fails, so "1.5e3" is read as 1500.
  if (!amount && trimmed.find_first_of("eE") != std::string_view::npos)
    amount = pos::Decimal::parse_scientific(trimmed);
  if (!amount) return std::unexpected(RestaurantError(ErrorCode::validation, fmt::format("{}: not an amount", label)));
  return *amount;
}

Result<std::string> normalize_opening_cash_reason(std::optional<std::string_view> reason) {
  // One character past the longest is enough to refuse it.
  pos::CollapsedText cleaned = pos::collapse_white_space(reason.value_or(""), kOpeningReasonMax + 1);
  // Length is judged after collapsing: "  a   b " becomes "a b", which is 3 characters and just
  // enough. A missing reason has 0 and is refused.
  if (cleaned.characters < kOpeningReasonMin || cleaned.characters > kOpeningReasonMax) {
    return std::unexpected(
        RestaurantError(ErrorCode::validation, fmt::format("Give the reason for the opening cash ({} to {} characters)",
                                                           kOpeningReasonMin, kOpeningReasonMax)));
  }
  // A member of a local variable is not moved on return by itself, so the move is spelled out to
  // avoid copying the text.
  return std::move(cleaned.text);
}

}  // namespace restaurant
