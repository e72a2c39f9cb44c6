/*
 * Writes the rows that the day and sales reports read, skipping the selling code, so that a test
 * can state exact amounts. A test class derives from ReportInvoices, adds invoices, and ties
 * payments, items and orders to them by local id. No total is worked out or checked across these
 * rows; the caller must make them agree where a report relies on it.
 */
#pragma once

// Invoices, payments, lines, orders and audit events written straight into a
// restaurant database, as the day and sales reports read them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/tests/support/outlet_fixture.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant::testing {

// A fragment of members without outer braces, ready to be joined into the profile's JSON.
constexpr std::string_view kPayments =
    R"("payment_methods":[{"mode_of_payment":"Cash","type":"Cash","default":1},)"
    R"({"mode_of_payment":"Card","type":"Bank"},{"mode_of_payment":"Talabat Pay","type":"Bank"}])";

// The defaults describe a sale at noon on the fixture's day in shift S1, so a test names just the
// fields it cares about. At the default precision of 2, a `rounded_minor` of 1250 is 12.50.
struct Invoice {
  std::string local_id;
  std::int64_t rounded_minor = 0;
  std::int64_t net_minor = 0;
  bool is_return = false;
  std::string posting_date = "2026-12-26";
  std::string posting_time = "12:00:00";
  std::int64_t precision = 2;
  // For a return, the local id of the invoice it reverses.
  std::optional<std::string> against{};
  // These pointers are not owned; string literals suit them, as they outlive the row's insertion.
  const char* sync_state = "pending";
  const char* shift = "S1";
  const char* cashier = "u";
};

// A restaurant database at 2026-12-26 with a cached outlet profile (UTC by
// default) and writers of the invoice, order and audit rows the reports read.
class ReportInvoices {
 public:
  ReportInvoices() {
    db_.execute_batch("PRAGMA foreign_keys = OFF");
    profile("");
  }

  void profile(std::string_view restaurant, std::int64_t precision = 2, std::string_view zone = "UTC") {
    std::string more(kPayments);
    // An empty argument leaves the "restaurant" member out altogether, which differs from passing
    // null.
    if (!restaurant.empty()) more += fmt::format(R"(,"restaurant":{})", restaurant);
    cache_outlet_profile(db_, outlet_profile_json("Main Street POS", precision, more));
    // An UPDATE changes only rows that exist, so it has to follow the caching of the profile.
    db_.execute("UPDATE profile_cache SET site_timezone = ?1", zone);
  }

  void invoice(const Invoice& in) {
    // The local id is used three times: as the key, in the offline number ("A1" gives "N-A1") and
    // as created_at, so sorting by creation time sorts by id as text. Just the net and rounded
    // totals come from the caller; grand total, taxes and paid amount stay 0.
    db_.execute(
        "INSERT INTO sales_invoice (local_id, offline_number, is_return, return_against_local_id, pos_profile, "
        "company, customer_name, posting_date, posting_time, currency, currency_precision, total_qty, total_minor, "
        "net_total_minor, total_taxes_minor, grand_total_minor, rounding_adjustment_minor, rounded_total_minor, "
        "paid_amount_minor, change_amount_minor, tax_breakdown_json, cashier, sync_state, created_at, updated_at, "
        "shift_local_id) VALUES (?1, 'N-' || ?1, ?2, ?3, 'P', 'C', 'Guest', ?4, ?5, 'JOD', ?6, '1', 0, ?7, 0, 0, 0, "
        "?8, 0, 0, '[]', ?11, ?9, ?1, 'x', ?10)",
        in.local_id, in.is_return, in.against, in.posting_date, in.posting_time, in.precision, in.net_minor,
        in.rounded_minor, in.sync_state, in.shift, in.cashier);
  }

  // The tendered amount is 0 whatever was paid, so `amount_minor` alone carries the money.
  void payment(std::string_view invoice, std::int64_t idx, std::string_view mode, std::int64_t amount_minor) {
    db_.execute(
        "INSERT INTO sales_invoice_payment (invoice_local_id, idx, mode_of_payment, payment_type, amount_minor, "
        "tendered_minor) VALUES (?1, ?2, ?3, 'x', ?4, 0)",
        invoice, idx, mode, amount_minor);
  }

  void item(std::string_view invoice, std::int64_t line, std::string_view code, std::string_view qty,
            std::int64_t list_minor, std::int64_t rate_minor, std::int64_t amount_minor,
            std::string_view discount = "0") {
    // The amount is stored as given, both as gross and as net, with no tax. For two at 500 the
    // caller passes 1000 itself; a discount does not lower it either.
    db_.execute(
        "INSERT INTO sales_invoice_item (invoice_local_id, line_no, item_code, item_name, qty, uom, "
        "conversion_factor, price_list_rate_minor, discount_percentage, rate_minor, amount_minor, net_amount_minor, "
        "tax_amount_minor, tax_rate) VALUES (?1, ?2, ?3, 'Name ' || ?3, ?4, 'Nos', '1', ?5, ?6, ?7, ?8, ?8, 0, '0')",
        invoice, line, code, qty, list_minor, discount, rate_minor, amount_minor);
  }

  // Stores a paid order without lines, enough for reports that group by order type or platform.
  void order(std::string_view local_id, std::string_view order_type, std::optional<std::string> platform,
             std::string_view source = "pos") {
    OrderState state;
    state.local_id = std::string(local_id);
    state.status = "paid";
    state.source = std::string(source);
    state.order_type = std::string(order_type);
    state.source_platform = std::move(platform);
    // A failed ASSERT_TRUE marks the test as failed but returns from this method only, so the
    // caller's next statements still run.
    ASSERT_TRUE(save_order_state(db_, state, std::chrono::sys_days{std::chrono::year{2026} / 12 / 26}));
  }

  // Joins an invoice to an order by their ids, with an empty list of lines.
  void link(std::string_view invoice, std::string_view order_id) {
    db_.execute(
        "INSERT INTO rest_invoice_lines (invoice_local_id, order_local_id, lines_json, created_at) "
        "VALUES (?1, ?2, '[]', 'x')",
        invoice, order_id);
  }

  // Each event belongs to shift S1, the default shift of Invoice. `at` is stored as given, so its
  // format must match what the report compares it with.
  void audit(std::string_view type, std::string_view detail, std::string_view at) {
    db_.execute(
        "INSERT INTO audit_event (event_type, entity_type, entity_id, detail_json, created_at) "
        "VALUES (?1, 'Tovira POS Shift', 'S1', ?2, ?3)",
        type, detail, at);
  }

 protected:
  // Must stay above `db_`, whose initializer opens a file in this folder.
  pos::testing::TempDir dir_;
  pos::Connection db_ = open_restaurant_database(
      dir_ / "tovira-restaurant.db", std::chrono::sys_days{std::chrono::year{2026} / 12 / 26} + std::chrono::hours{10});
};

}  // namespace restaurant::testing
