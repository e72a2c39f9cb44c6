/*
 * Keeps the running state of a split bill in one `rest_bill` row and answers questions about the
 * shares already taken. Recording a share loads the row, changes it in memory and writes the whole
 * row back as the last step of one database job, so a refusal before that step leaves the stored
 * bill as it was. The payment list mixes two kinds of JSON entries, told apart by their members,
 * and each reader picks out its own kind. The checks at the end write nothing: they compare a new
 * share with what the earlier shares left behind.
 */
#include "restaurant-core/src/bills/bill_progress.hpp"

#include <algorithm>
#include <utility>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "restaurant-core/src/records/value_helpers.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {
namespace {

constexpr std::string_view kOneHouseAccount =
    "An equal split is one bill: it goes on one customer's House Account only";
constexpr std::string_view kProviderOrPaid =
    "An order is completed for its provider or paid, not both: finish it the way its first part went";

// The pointer leads into `entry` and is good only while that entry lives unchanged. A value that
// is no object, an absent key and a member that is not a string all give null, so callers need a
// single test.
const std::string* text_member(const pos::JsonValue& entry, std::string_view key) {
  if (!entry.is_object()) return nullptr;
  const pos::JsonValue* member = entry.find(key);
  return member && member->is_string() ? &member->as_string() : nullptr;
}

bool is_payment_entry(const pos::JsonValue& entry) { return text_member(entry, "mode_of_payment") != nullptr; }

// Both members must be text. equal_split_house_account relies on this when it dereferences
// text_member without testing for null.
bool is_house_account_entry(const pos::JsonValue& entry) {
  return text_member(entry, "on_account") && text_member(entry, "customer_local_id");
}

// The member names and the amount as text are what is_payment_entry and earlier_share_payments
// read back, so writer and readers must change together.
pos::JsonValue payment_entry(const SettlePayment& payment) {
  pos::JsonValue entry = pos::JsonValue::object();
  entry.set("mode_of_payment", payment.mode_of_payment);
  entry.set("amount", payment.amount.to_string());
  entry.set("reference", pos::json_or_null(payment.reference));
  return entry;
}

pos::JsonValue house_account_entry(const HouseAccountShare& share) {
  pos::JsonValue entry = pos::JsonValue::object();
  entry.set("on_account", share.amount.to_string());
  entry.set("customer_local_id", share.customer_local_id);
  return entry;
}

}  // namespace

Result<void> save_order_bill(pos::Connection& db, std::string_view order_local_id, const BillProgress& progress,
                             pos::Instant now) {
  pos::JsonValue paid = pos::JsonValue::object();
  for (const auto& [part_id, invoice] : progress.paid) paid.set(part_id, invoice);
  pos::JsonValue payments = pos::JsonValue::array();
  for (const pos::JsonValue& entry : progress.payments) payments.push_back(entry);
  // On conflict the row's request, paid parts, sum and payments are all replaced, not merged, so
  // `progress` must hold the complete state and not just what is new.
  return store_guarded([&] {
    db.execute(
        "INSERT INTO rest_bill (order_local_id, request_json, paid_json, paid_amount, payments_json, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(order_local_id) DO UPDATE SET "
        "request_json = excluded.request_json, paid_json = excluded.paid_json, paid_amount = excluded.paid_amount, "
        "payments_json = excluded.payments_json, updated_at = excluded.updated_at",
        order_local_id, pos::write_json(progress.request), pos::write_json(paid), progress.paid_amount,
        pos::write_json(payments), pos::format_utc_millis(now));
  });
}

Result<void> record_equal_share(pos::Database& database, std::string_view order_local_id, std::string_view part_id,
                                const pos::JsonValue& request, std::span<const SettlePayment> payments,
                                const std::optional<HouseAccountShare>& house_account, const pos::Decimal& share_amount,
                                pos::Instant now) {
  auto ran = database.run([&](pos::Connection& db) -> Result<void> {
    // The row is read in the same job that writes it back, so the new sum and the longer payment
    // list are built on the progress this job sees.
    TRY_ASSIGN(auto stored, load_order_bill(db, order_local_id));
    BillProgress progress = stored ? std::move(*stored) : BillProgress{request, {}, "0", {}};
    progress.paid.insert_or_assign(std::string(part_id), std::string());
    // A stored sum that does not read is replaced by this share alone.
    auto paid_amount = parse_decimal_or_zero(progress.paid_amount).add(share_amount);
    if (!paid_amount) {
      return std::unexpected(RestaurantError(ErrorCode::validation, "The bill's paid amount is too large to add up"));
    }
    // With 50 stored and a share of 25 the text becomes that of 75; the next share reads it back
    // from there.
    progress.paid_amount = paid_amount->to_string();
    for (const SettlePayment& payment : payments) progress.payments.push_back(payment_entry(payment));
    if (house_account) progress.payments.push_back(house_account_entry(*house_account));
    return save_order_bill(db, order_local_id, progress, now);
  });
  return job_result(std::move(ran));
}

// Entries of 10 and 15 for one customer give that customer with 25; payment entries between them
// are passed over.
Result<std::optional<HouseAccountShare>> equal_split_house_account(std::span<const pos::JsonValue> entries) {
  std::optional<HouseAccountShare> share;
  for (const pos::JsonValue& entry : entries) {
    if (!is_house_account_entry(entry)) continue;
    const std::string& customer = *text_member(entry, "customer_local_id");
    // The customer is compared before the amount is parsed, so a second customer is refused with
    // this message even when the amount is unreadable too.
    if (share && share->customer_local_id != customer) {
      return std::unexpected(RestaurantError(ErrorCode::validation, kOneHouseAccount));
    }
    TRY_ASSIGN(const auto amount, parse_amount(*text_member(entry, "on_account"), "House Account"));
    if (!share) {
      share = HouseAccountShare{customer, amount};
      continue;
    }
    auto sum = share->amount.add(amount);
    if (!sum) return std::unexpected(RestaurantError(ErrorCode::validation, "The payments are too large to add up"));
    share->amount = *sum;
  }
  return share;
}

Result<std::vector<SettlePayment>> earlier_share_payments(std::span<const pos::JsonValue> entries) {
  std::vector<SettlePayment> payments;
  for (const pos::JsonValue& entry : entries) {
    const std::string* mode = text_member(entry, "mode_of_payment");
    if (!mode) continue;
    const std::string* amount_text = text_member(entry, "amount");
    // An entry without amount text is parsed as "0". The mode of payment goes along as the label,
    // as "House Account" does for the other kind of entry.
    TRY_ASSIGN(auto amount, parse_amount(amount_text ? std::string_view(*amount_text) : "0", *mode));
    const std::string* reference = text_member(entry, "reference");
    // A reference stored as null is not text, so it comes back as no reference.
    payments.push_back(SettlePayment{*mode, amount, reference ? std::optional(*reference) : std::nullopt});
  }
  return payments;
}

Result<void> check_one_house_account(const std::optional<HouseAccountShare>& earlier,
                                     std::string_view customer_local_id) {
  // Without an earlier House Account share there is nothing to match, and the customer is accepted
  // whoever it is.
  if (earlier && earlier->customer_local_id != customer_local_id) {
    return std::unexpected(RestaurantError(ErrorCode::validation, kOneHouseAccount));
  }
  return {};
}

Result<void> check_provider_or_paid(std::span<const pos::JsonValue> entries,
                                    const std::optional<std::string>& provider_mode, bool complete_for_provider) {
  // As long as no payment is stored, this test is skipped and the first share may go either way.
  if (std::ranges::any_of(entries, is_payment_entry)) {
    // One entry with the provider's mode is enough to count the bill as completed for the
    // provider. After a lone "Cash" entry and another provider mode this is false, so completing
    // for the provider is refused and paying goes on. Without a provider mode it is false as well.
    const bool by_provider = provider_mode && std::ranges::any_of(entries, [&](const pos::JsonValue& entry) {
                               const std::string* mode = text_member(entry, "mode_of_payment");
                               return mode && *mode == *provider_mode;
                             });
    if (by_provider != complete_for_provider) {
      return std::unexpected(RestaurantError(ErrorCode::validation, kProviderOrPaid));
    }
  }
  // House Account entries carry no mode of payment when written here, so the test above does not
  // see them and they need one of their own.
  if (complete_for_provider && std::ranges::any_of(entries, is_house_account_entry)) {
    return std::unexpected(RestaurantError(ErrorCode::validation, kProviderOrPaid));
  }
  return {};
}

}  // namespace restaurant
