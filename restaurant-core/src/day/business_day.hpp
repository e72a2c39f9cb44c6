#pragma once

// The outlet's business day: when it starts, which business date an instant
// belongs to, whether billing needs an opened day, and the reason a cashier
// gives for the opening cash. Pure rules over the restaurant settings and the
// cached outlet profile.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

// Seconds after local midnight from the settings' "business_day_start": hours,
// or hours and minutes, separated by ":" (a third piece is not read). 0 when
// the settings are no object, the value is no text, or it does not read as a
// time of day.
std::uint32_t business_day_start(const pos::JsonValue& settings);

// The settings' "day_open_required" is JSON true.
bool day_open_required(const pos::JsonValue& settings);

// The local date, or the day before while the local time of day is earlier
// than the day start. At the day start itself the new date has begun.
std::chrono::year_month_day business_date_from_local(std::chrono::local_seconds local, std::uint32_t start_seconds);

// The business date of the instant at the outlet: its wall clock in the
// profile's site zone (the computer's zone when it names none).
std::chrono::year_month_day local_date_time(const pos::Bootstrap& profile, pos::Instant instant,
                                            std::uint32_t start_seconds);

// The business date of a stored time: the trimmed text read as an RFC 3339
// date-time; none when it does not read.
std::optional<std::chrono::year_month_day> business_date_of_text(const pos::Bootstrap& profile, std::string_view stored,
                                                                 std::uint32_t start_seconds);

// "YYYY-MM-DD".
std::string date_text(std::chrono::year_month_day date);

// A "%Y-%m-%d" date as day, month and year joined by `separator`
// ("%d/%m/%Y" on reports, "%d-%m-%Y" in messages); any other text, and a
// date that is not real, unchanged.
std::string display_date(std::string_view date, char separator = '/');

// The business-day opening's refusals: "Day already opened for {name} on
// {date}" for the day being opened, and "The day of {date} is still open on
// {name}: close it in Day Close first" for an earlier one; dates as in messages.
std::string day_already_open_message(std::string_view name, std::string_view date);
std::string day_still_open_message(std::string_view name, std::string_view date);

// The restaurant settings: the cached profile's "restaurant" object, or null.
pos::JsonValue restaurant_settings(const pos::Bootstrap& profile);

// The settings of the cached profile; null without a profile or settings.
Result<pos::JsonValue> load_restaurant_settings_or_null(pos::Connection& db);

// The settings' "service_provider_mode" trimmed; none when no text or blank.
std::optional<std::string> service_provider_mode(const pos::JsonValue& settings);

// The refusal of a bill or an expense while the outlet requires an opened
// day and none is open.
inline constexpr std::string_view kOpenTheDayFirst = "Open the day first: enter the opening cash on Day Open";

// An amount a user typed: the text trimmed and read as a plain signed
// decimal, or in exponent form when it holds an "e" or "E"; validation
// "{label}: not an amount" otherwise.
Result<pos::Decimal> amount_from_text(std::string_view text, std::string_view label);

inline constexpr std::size_t kOpeningReasonMin = 3;
inline constexpr std::size_t kOpeningReasonMax = 140;

// The reason with each run of white space made one space and the ends cut;
// validation "Give the reason for the opening cash (3 to 140 characters)"
// unless 3 to 140 characters (not bytes) remain. None counts as empty.
Result<std::string> normalize_opening_cash_reason(std::optional<std::string_view> reason);

}  // namespace restaurant
