#pragma once

// The printed receipt of a payment on a House Account: what the customer
// owed, what was received and how, the bills it cleared, what stayed on the
// account and what remains. Where the back office's allocation and the
// till's plan disagree, the balances are not printed: the customer is sent
// to the statement instead.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "pos-core/src/escpos/layout.hpp"
#include "pos-core/src/receipt/print_company.hpp"
#include "pos-core/src/service/receipts.hpp"

namespace restaurant {

struct CreditSlipContext {
  pos::PrintCompany company;
  std::string date;                                 // as printed
  std::map<std::string, std::string> bill_numbers;  // bill key to offline number
  std::uint32_t precision = 2;                      // 0..6
};

// The offline number of the bill when known; else the local id of a "local:"
// key; else the key.
std::string bill_display_name(const std::map<std::string, std::string>& numbers, std::string_view key);

pos::PrintLayout credit_receipt_slip(const pos::CreditReceiptView& receipt, std::string_view customer_name,
                                     const CreditSlipContext& context);

}  // namespace restaurant
