/*
 * Checks that customer_row_to_view copies only part of a customer row.
 */
#include <optional>

#include <gtest/gtest.h>

#include "pos-core/src/repo/credit/customer.hpp"

namespace pos {
namespace {

TEST(CreditCustomerView, CarriesTheScreenFieldsOnly) {
  CustomerRow customer;
  customer.local_id = "c-1";
  customer.erp_name = "CUST-0001";
  customer.customer_name = "Rana Haddad";
  customer.mobile_no = "+962 79 000 0000";
  customer.email_id = "rana@example.test";
  customer.disabled = true;
  customer.sync_state = SyncState::synced;
  customer.credit_enabled = false;
  customer.modified_server = "2026-12-01 10:00:00";
  // Comparing the whole view shows what is left out: the email, the server's modified time and the
  // true disabled flag appear nowhere, and four optional fields stay empty because the row does
  // not fill them.
  EXPECT_EQ(customer_row_to_view(customer),
            (CreditCustomerView{"c-1", "Rana Haddad", "CUST-0001", "+962 79 000 0000", std::nullopt, std::nullopt,
                                false, SyncState::synced, std::nullopt, std::nullopt}));
}

}  // namespace
}  // namespace pos
