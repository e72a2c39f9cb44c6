#pragma once

// Printing a House Account bill's cancel slip again, marked as a reprint:
// from what this till kept of the cancel, else rebuilt from the return
// against the bill. Reads only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/records/sales/invoice_view.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/credit/credit_cancel_view.hpp"
#include "restaurant-core/src/service/credit/credit_cancel_store.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

// The kept cancel a return's own record gives when nothing was kept: amounts
// at the profile's precision, the date in the outlet's zone.
KeptCancel rebuilt_kept_cancel(const pos::InvoiceView& returned, std::string_view return_local_id, std::string_view key,
                               const std::optional<CancelBillRow>& bill, const std::optional<std::string>& approver,
                               const pos::Bootstrap& profile);

Result<PrintOutcome> print_credit_cancel(const RestaurantService& service, std::string_view bill_key);

}  // namespace restaurant
