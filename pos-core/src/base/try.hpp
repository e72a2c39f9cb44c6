#pragma once

// Early return for std::expected results, in any function whose own result is
// a std::expected with an error type the failing error converts to.
//
//   TRY(write_row(db, row));
//   TRY_ASSIGN(auto total, invoice_total(lines));
//
// TRY_ASSIGN expands to several statements, not one: it cannot be the body of
// an unbraced if, else or loop, and its left side is declared in the
// enclosing scope.

#include <expected>
#include <utility>

#define POS_TRY_CONCAT_INNER(a, b) a##b
#define POS_TRY_CONCAT(a, b) POS_TRY_CONCAT_INNER(a, b)

#define POS_TRY_IMPL(tmp, expr)                               \
  do {                                                        \
    auto&& tmp = (expr);                                      \
    if (!tmp) return std::unexpected(std::move(tmp).error()); \
  } while (false)

#define TRY(expr) POS_TRY_IMPL(POS_TRY_CONCAT(pos_try_result_, __COUNTER__), expr)

#define POS_TRY_ASSIGN_IMPL(tmp, lhs, expr)                 \
  auto&& tmp = (expr);                                      \
  if (!tmp) return std::unexpected(std::move(tmp).error()); \
  lhs = std::move(tmp).value()

#define TRY_ASSIGN(lhs, expr) POS_TRY_ASSIGN_IMPL(POS_TRY_CONCAT(pos_try_result_, __COUNTER__), lhs, expr)
