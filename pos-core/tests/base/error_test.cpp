/*
 * Pins the exact texts: database_error and io_error both build database errors, told apart only by
 * their prefix, and kind_name spells a kind as its enumerator is written.
 */
#include "pos-core/src/base/error.hpp"

#include <gtest/gtest.h>

namespace pos {
namespace {

TEST(CoreError, ConversionTexts) {
  EXPECT_EQ(database_error("disk I/O error"), CoreError::database("database error: disk I/O error"));
  EXPECT_EQ(io_error(std::make_error_code(std::errc::no_such_file_or_directory)),
            CoreError::database("io error: No such file or directory"));
  EXPECT_EQ(kind_name(CoreErrorKind::certificate_mismatch), "certificate_mismatch");
  EXPECT_EQ(kind_name(CoreErrorKind::advance_unconfirmed), "advance_unconfirmed");
}

}  // namespace
}  // namespace pos
