#pragma once

// The search a till sends for the branch's invoice list.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/sync_state.hpp"

namespace pos {

enum class InvoiceKind : std::uint8_t { all, sales, returns };
enum class InvoiceScope : std::uint8_t { till, branch };

inline constexpr std::array<std::string_view, 3> kInvoiceKindNames = {"all", "sales", "returns"};
inline constexpr std::array<std::string_view, 2> kInvoiceScopeNames = {"till", "branch"};

struct InvoiceFilter {
  std::optional<InvoiceScope> scope;  // read and checked; the hub lists the whole branch
  std::optional<std::string> query;
  InvoiceKind kind = InvoiceKind::all;
  std::optional<SyncState> sync_state;
  std::uint32_t limit = 0;

  bool operator==(const InvoiceFilter&) const = default;
};

JsonResult<InvoiceFilter> read_invoice_filter(const JsonValue& value);

// The number of invoices the filter lists at most: its limit held to 1..500.
std::uint32_t invoice_filter_limit(const InvoiceFilter& filter);

}  // namespace pos
