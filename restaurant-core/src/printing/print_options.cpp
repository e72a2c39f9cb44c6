#include "restaurant-core/src/printing/print_options.hpp"

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/records/payload_enum.hpp"
#include "restaurant-core/src/masters.hpp"

namespace restaurant {
namespace {

constexpr std::string_view kStoredKey = "print_options";

constexpr std::uint8_t kMaxKotCopies = 3;
constexpr std::uint8_t kMaxReceiptCopies = 2;

template <class E, std::size_t N>
auto enum_reader(const std::array<std::string_view, N>& names) {
  return [&names](const pos::JsonValue& v) { return pos::read_payload_enum<E>(v, names); };
}

}  // namespace

Result<void> PrintOptions::validate(const PrintOptions& options) {
  if (options.kotCopies < 1 || options.kotCopies > kMaxKotCopies) {
    return std::unexpected(
        RestaurantError(ErrorCode::validation, fmt::format("Kitchen ticket copies: 1 to {}", kMaxKotCopies)));
  }
  if (options.receiptCopies < 1 || options.receiptCopies > kMaxReceiptCopies) {
    return std::unexpected(
        RestaurantError(ErrorCode::validation, fmt::format("Receipt copies: 1 to {}", kMaxReceiptCopies)));
  }
  return {};
}

Result<PrintOptions> PrintOptions::load(pos::Connection& db) {
  TRY_ASSIGN(const std::optional<std::string> stored, rest_meta_get(db, kStoredKey));
  if (!stored) return PrintOptions{};
  const pos::JsonResult<pos::JsonValue> json = pos::parse_json(*stored);
  pos::JsonResult<PrintOptions> options =
      json ? read_print_options(*json) : pos::JsonResult<PrintOptions>(std::unexpected(json.error()));
  if (!options || !validate(*options)) {
    // Half-read options are not trusted: the whole set falls back.
    pos::log_warn("print options not read: printing as by default");
    return PrintOptions{};
  }
  return *options;
}

Result<void> PrintOptions::store(pos::Connection& db) const {
  TRY(validate(*this));
  return rest_meta_set(db, kStoredKey, pos::write_json(print_options_value(*this)));
}

pos::JsonResult<PrintOptions> read_print_options(const pos::JsonValue& value) {
  PrintOptions out;
  TRY(pos::read_record(value, {.expecting = "struct PrintOptions"},
                       pos::defaulted("kotMode", out.kotMode, enum_reader<KotMode>(kKotModeNames)),
                       pos::defaulted("kotCopies", out.kotCopies),
                       pos::defaulted("kotOnBillPrinter", out.kotOnBillPrinter),
                       pos::defaulted("billMode", out.billMode, enum_reader<PrintMode>(kPrintModeNames)),
                       pos::defaulted("receiptMode", out.receiptMode, enum_reader<PrintMode>(kPrintModeNames)),
                       pos::defaulted("receiptCopies", out.receiptCopies),
                       pos::defaulted("afterPay", out.afterPay, enum_reader<AfterPay>(kAfterPayNames))));
  return out;
}

pos::JsonValue print_options_value(const PrintOptions& options) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("kotMode", kKotModeNames[static_cast<std::size_t>(options.kotMode)]);
  out.set("kotCopies", static_cast<unsigned>(options.kotCopies));
  out.set("kotOnBillPrinter", options.kotOnBillPrinter);
  out.set("billMode", kPrintModeNames[static_cast<std::size_t>(options.billMode)]);
  out.set("receiptMode", kPrintModeNames[static_cast<std::size_t>(options.receiptMode)]);
  out.set("receiptCopies", static_cast<unsigned>(options.receiptCopies));
  out.set("afterPay", kAfterPayNames[static_cast<std::size_t>(options.afterPay)]);
  return out;
}

}  // namespace restaurant
