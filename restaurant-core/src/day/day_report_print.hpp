#pragma once

// The paper forms of a shift's report and of the sales report's sections,
// in English and, when the company has Arabic texts, in Arabic too. Only
// arranges texts: it reads nothing and cannot fail.

#include <cstdint>
#include <string>
#include <string_view>

#include "pos-core/src/escpos/layout.hpp"
#include "pos-core/src/receipt/print_company.hpp"
#include "restaurant-core/src/printing/print_labels.hpp"
#include "restaurant-core/src/records/reports/report.hpp"
#include "restaurant-core/src/records/reports/sales_range_report.hpp"
#include "restaurant-core/src/records/reports/sales_report_view.hpp"

namespace restaurant {

// Both texts with " ({count})" appended; an absent Arabic text stays absent.
BilingualText with_count(BilingualText label, std::uint32_t count);

pos::PrintLayout day_report_print_layout(const SalesReportView& report, const pos::PrintCompany& heading);

// One section of the sales report over business dates.
pos::PrintLayout sales_report_print_layout(const SalesRangeReport& report, SalesReportKind kind,
                                           const pos::PrintCompany& heading);

}  // namespace restaurant
