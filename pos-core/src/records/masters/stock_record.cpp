/*
 * Turns pulled stock and batch objects into records, and brings date text to one fixed form. The
 * record readers keep batch dates as sent and do not check them, so a date that must be compared
 * goes through normalize_date first. That function eats its text from the front with two small
 * helpers, which advance the view on success and leave it untouched on failure.
 */
#include "pos-core/src/records/masters/stock_record.hpp"

#include <charconv>
#include <chrono>

#include <fmt/core.h>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/lenient.hpp"
#include "pos-core/src/json/record.hpp"

namespace pos {

namespace {

// Digits only, at least one, read into `out`; the rest of the text stays in `text`.
bool take_number(std::string_view& text, std::size_t max_digits, int& out) {
  std::size_t digits = 0;
  while (digits < text.size() && digits < max_digits && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0) return false;
  // The callers' limits of 4 and 2 digits fit an int, so the conversion result needs no check.
  std::from_chars(text.data(), text.data() + digits, out);
  text.remove_prefix(digits);
  return true;
}

bool take_dash(std::string_view& text) {
  if (text.empty() || text.front() != '-') return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

JsonResult<StockRecord> read_stock_record(const JsonValue& value) {
  StockRecord out;
  // `name` and `item_code` must be present; a missing warehouse stays empty and missing quantities
  // stay 0.
  TRY(read_record(value, {.expecting = "struct StockRecord"}, field("name", out.name, lenient_text_or_empty),
                  field("item_code", out.item_code, lenient_text_or_empty),
                  defaulted("warehouse", out.warehouse, lenient_text_or_empty),
                  defaulted("actual_qty", out.actual_qty, decimal_or_zero),
                  defaulted("reserved_qty", out.reserved_qty, decimal_or_zero),
                  field("modified", out.modified, lenient_text)));
  return out;
}

JsonResult<BatchRecord> read_batch_record(const JsonValue& value) {
  BatchRecord out;
  TRY(read_record(value, {.expecting = "struct BatchRecord"}, field("name", out.name, lenient_text_or_empty),
                  field("item_code", out.item_code, lenient_text_or_empty),
                  field("expiry_date", out.expiry_date, lenient_text),
                  field("manufacturing_date", out.manufacturing_date, lenient_text),
                  defaulted("disabled", out.disabled, lenient_flag), defaulted("qty", out.qty, decimal_or_zero),
                  field("modified", out.modified, lenient_text)));
  return out;
}

std::optional<std::string> normalize_date(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view date = trim(*text);
  // Only the date part of a timestamp; a cut inside a UTF-8 sequence cannot read as a date.
  if (date.size() > 10) date = date.substr(0, 10);
  int year = 0, month = 0, day = 0;
  // The last test refuses leftovers: in "2024-01-5x" the x remains after the day, so the result is
  // none.
  if (!take_number(date, 4, year) || !take_dash(date) || !take_number(date, 2, month) || !take_dash(date) ||
      !take_number(date, 2, day) || !date.empty()) {
    return std::nullopt;
  }
  const std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                        std::chrono::day(static_cast<unsigned>(day))};
  // Digits and dashes alone do not make a date: 2023-02-29 gets this far and is refused here,
  // while "2024-1-5" passes and comes out as "2024-01-05".
  if (!ymd.ok()) return std::nullopt;
  return fmt::format("{:04}-{:02}-{:02}", year, month, day);
}

}  // namespace pos
