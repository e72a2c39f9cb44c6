#pragma once

// Turning the rows of the expense list into the views the interface shows,
// stopping at the first row whose view cannot be built.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <utility>

#include "pos-core/src/base/error.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

// Builds the view of one row: a view, none for a row the list leaves out, or
// the core's failure. The builder holds the connection, the outlet profile
// and the expense host it needs.
template <class Row, class View>
using ExpenseViewBuilder = std::function<pos::Result<std::optional<View>>(const Row&)>;

template <class Row, class View>
class ExpenseViewRows {
 public:
  ExpenseViewRows(std::span<const Row> rows, ExpenseViewBuilder<Row, View> build)
      : rows_(rows), build_(std::move(build)) {}

  // The next row's view, skipping rows that give none; none at the end of the
  // rows or once a row failed. A failure ends the list and is kept in error():
  // the list then answers that error and drops the views it had.
  std::optional<View> next_expense_view() {
    while (!error_ && next_ < rows_.size()) {
      auto view = build_(rows_[next_++]);
      if (!view) {
        error_ = RestaurantError::from_core(view.error());
        return std::nullopt;
      }
      if (*view) return std::move(**view);
    }
    return std::nullopt;
  }

  const std::optional<RestaurantError>& error() const { return error_; }

 private:
  std::span<const Row> rows_;
  ExpenseViewBuilder<Row, View> build_;
  std::size_t next_ = 0;
  std::optional<RestaurantError> error_;
};

}  // namespace restaurant
