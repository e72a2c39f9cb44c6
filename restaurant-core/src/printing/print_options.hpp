#pragma once

// How this till prints kitchen tickets, bills and receipts and what it shows
// after a payment; stored as JSON under the metadata key "print_options".

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

enum class KotMode : std::uint8_t { auto_, manual, off };
enum class PrintMode : std::uint8_t { always, ask, never };
enum class AfterPay : std::uint8_t { order, floor };

inline constexpr std::array<std::string_view, 3> kKotModeNames = {"auto", "manual", "off"};
inline constexpr std::array<std::string_view, 3> kPrintModeNames = {"always", "ask", "never"};
inline constexpr std::array<std::string_view, 2> kAfterPayNames = {"order", "floor"};

struct PrintOptions {
  KotMode kotMode = KotMode::auto_;
  std::uint8_t kotCopies = 1;
  bool kotOnBillPrinter = false;
  PrintMode billMode = PrintMode::always;
  PrintMode receiptMode = PrintMode::always;
  std::uint8_t receiptCopies = 1;
  AfterPay afterPay = AfterPay::order;

  // Validation "Kitchen ticket copies: 1 to 3", then "Receipt copies: 1 to 2".
  static Result<void> validate(const PrintOptions& options);

  // The stored options; the defaults when none are stored, and the defaults
  // with a warning when the stored ones do not read or do not validate. Only
  // a database failure is an error.
  static Result<PrintOptions> load(pos::Connection& db);
  // Checked first: nothing is stored when the copies are out of range.
  Result<void> store(pos::Connection& db) const;

  bool operator==(const PrintOptions&) const = default;
};

// Every key optional (defaulted); an object or an array in field order.
pos::JsonResult<PrintOptions> read_print_options(const pos::JsonValue& value);

// All seven keys, in field order.
pos::JsonValue print_options_value(const PrintOptions& options);

}  // namespace restaurant
