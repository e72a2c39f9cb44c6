/*
 * Follows a House Account tender through settling: the order and tender are checked, the
 * customer's switch is refreshed at pay time, the tender is joined with earlier shares for the
 * invoice, and the print lines are built. The fixture gives each of its tests a till on disk with
 * four customers and a cached outlet profile, which tests replace to turn the feature on or off.
 * The server, the refresh timer and the credit activity are scripted classes, so slow answers and
 * failures are set by the test and not by real waiting.
 */
#include "restaurant-core/src/service/settle/house_account_tender.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using testing::ServiceOnDisk;
using Text = std::optional<std::string>;

const pos::Instant kNow = sys_days{2026y / 12 / 21} + 9h;

// The outlet's profile: precision 2, walk-in customer "Walk-in", and the
// given members of its "credit" object (none: no "credit" at all).
std::string profile_json(std::optional<std::string_view> credit) {
  // The leading comma belongs to the optional piece, so the JSON stays valid without it. With
  // kCreditOn the tail becomes ,"credit":{"enabled":true} and with no value it is empty.
  return fmt::format(
      R"({{"device":{{"device_id":"DEV-0007"}},"profile":{{"name":"Main Street POS","company":"Tovira Foods",)"
      R"("currency":"JOD","currency_precision":2,"customer":"Walk-in"}},"company":{{"name":"Tovira Foods"}}{}}})",
      credit ? fmt::format(R"(,"credit":{{{}}})", *credit) : "");
}

// Bare members without the surrounding braces, which profile_json adds.
constexpr std::string_view kCreditOn = R"("enabled":true)";
// With customer_flag true the customer's own credit_enabled counts as well; without it the
// outlet's switch is enough.
constexpr std::string_view kCustomerFlagOn = R"("enabled":true,"customer_flag":true)";

// Holds the till and the helpers that change its profile and customers. Each test gets a new
// fixture, so rows added by one test are not seen by the next.
class HouseAccountTenderTest : public ::testing::Test {
 protected:
  HouseAccountTenderTest() {
    disk.set_up_outlet();
    use_profile(kCreditOn);
    // Each customer isolates one rule. Rana passes all checks, and Omar fails solely where the
    // customer's own switch counts. Dina and the walk-in customer have credit enabled, so a
    // refusal of theirs must come from being disabled or from being the profile's default
    // customer.
    add_customer("c-rana", "CUST-RANA", "Rana", false, true);
    add_customer("c-omar", "CUST-OMAR", "Omar", false, false);
    add_customer("c-dina", "CUST-DINA", "Dina", true, true);
    add_customer("c-walk", "Walk-in", "Walk In", false, true);
  }

  // The cached profile replaced; none leaves the till without one.
  void use_profile(std::optional<std::string_view> credit, bool cached = true) {
    // The old row is deleted first, so with cached = false the table is left empty and the checks
    // answer not_configured.
    disk.on_database([&](pos::Connection& db) {
      db.execute("DELETE FROM profile_cache");
      if (cached) testing::cache_outlet_profile(db, profile_json(credit));
    });
  }

  void add_customer(std::string_view local_id, Text erp_name, std::string_view name, bool disabled,
                    std::optional<bool> credit_enabled) {
    disk.on_database([&](pos::Connection& db) {
      // ?3 is used twice, so the lower-case name is derived from the same argument as the name and
      // the two cannot drift apart.
      db.execute(
          "INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, disabled, credit_enabled, "
          "sync_state, created_at, updated_at) VALUES (?1, ?2, ?3, lower(?3), ?4, ?5, 'synced', 'c', 'u')",
          local_id, erp_name, name, disabled, credit_enabled);
    });
  }

  // Reads the profile through the production check, so call it while a profile with credit enabled
  // is cached; use_profile(std::nullopt) makes this fail.
  pos::Bootstrap profile() {
    auto loaded = require_house_account_profile(disk.app());
    EXPECT_TRUE(loaded) << loaded.error().message;
    return *loaded;
  }

  // The key may be an ERP name or a local id; AnErpNameWinsOverTheSameTextAsALocalId fixes which
  // one is tried first.
  pos::CustomerRow customer(std::string_view key) { return find_customer_by_key(disk.app(), key).value(); }

  ServiceOnDisk disk{kNow};
};

// The checks in the settle flow's order, as far as the tender goes.
Result<CheckedCreditTender> check_tender(pos::PosApp& app, const CreditTender& tender, bool prepaid = false,
                                         bool complete_for_provider = false,
                                         const std::optional<HouseAccountShare>& earlier = std::nullopt) {
  OrderState order;
  order.prepaid = prepaid;
  // An order-level refusal returns here, before the tender is looked at. That is why a prepaid
  // order with the unreadable amount "x" is still refused as prepaid.
  TRY_ASSIGN(const pos::Bootstrap profile, check_house_account_order(app, order, complete_for_provider));
  // The 2 is the currency precision: "12.30" fits it, "12.345" does not.
  return check_credit_tender(app, profile, tender, 2, earlier);
}

TEST_F(HouseAccountTenderTest, RefusesInOrderWithTheCodes) {
  // The defaults describe a tender that would be accepted, so a row names just what departs from
  // that, plus the expected refusal.
  struct Case {
    const char* name;
    std::optional<std::string_view> credit = kCreditOn;
    bool cached = true;
    CreditTender tender{"CUST-RANA", "12.30"};
    bool prepaid = false;
    bool complete_for_provider = false;
    std::optional<HouseAccountShare> earlier{};
    ErrorCode code = ErrorCode::validation;
    std::string message;
  };
  // One character above the longest accepted key; AcceptedTenders uses 140.
  const std::string long_key(141, 'k');
  // Some rows carry two faults to fix which one is reported. "zero" and "decimals as typed" also
  // have an empty customer key, yet the amount is refused first. The walk-in customer is caught by
  // local id too, so the key has to be resolved to a customer before that comparison is complete.
  const Case cases[] = {
      {.name = "no profile",
       .cached = false,
       .code = ErrorCode::not_configured,
       .message = "Set up this till with an outlet first"},
      {.name = "credit missing",
       .credit = std::nullopt,
       .code = ErrorCode::credit_off,
       .message = "House Account is not switched on for this outlet"},
      {.name = "credit off",
       .credit = R"("enabled":false,"customer_flag":true)",
       .code = ErrorCode::credit_off,
       .message = "House Account is not switched on for this outlet"},
      {.name = "provider before prepaid",
       .prepaid = true,
       .complete_for_provider = true,
       .message = "An order a service provider completes cannot go on House Account"},
      {.name = "prepaid",
       .tender = {"", "x"},
       .prepaid = true,
       .message = "A prepaid QR order cannot go on House Account"},
      {.name = "zero", .tender = {"", "0.00"}, .message = "The House Account amount must be more than zero"},
      {.name = "negative", .tender = {"CUST-RANA", "-5"}, .message = "The House Account amount must be more than zero"},
      {.name = "decimals as typed",
       .tender = {"", " 12.345 "},
       .message = "The House Account amount 12.345 has more decimals than the currency"},
      {.name = "blank key", .tender = {" \t ", "5"}, .message = "House Account needs a named customer"},
      {.name = "walk-in key", .tender = {" Walk-in ", "5"}, .message = "House Account needs a named customer"},
      {.name = "walk-in by local id", .tender = {"c-walk", "5"}, .message = "House Account needs a named customer"},
      {.name = "key too long", .tender = {long_key, "5"}, .message = "The customer is not valid"},
      {.name = "unknown",
       .tender = {"CUST-NOBODY", "5"},
       .code = ErrorCode::not_found,
       .message = "Customer not found"},
      {.name = "disabled", .tender = {"CUST-DINA", "5"}, .message = "Dina is disabled"},
      {.name = "not enabled under the flag",
       .credit = kCustomerFlagOn,
       .tender = {"CUST-OMAR", "5"},
       .code = ErrorCode::customer_not_enabled,
       .message = "Omar is not enabled for House Account"},
      {.name = "other customer's shares",
       .earlier = HouseAccountShare{"c-omar", pos::Decimal::from_int(4)},
       .message = "An equal split is one bill: it goes on one customer's House Account only"},
  };
  for (const Case& c : cases) {
    // Set again for each row, so no row inherits the profile of the one before it.
    use_profile(c.credit, c.cached);
    const auto checked = check_tender(disk.app(), c.tender, c.prepaid, c.complete_for_provider, c.earlier);
    ASSERT_FALSE(checked) << c.name;
    EXPECT_EQ(checked.error(), RestaurantError(c.code, c.message)) << c.name;
  }

  // Set explicitly, so the check below does not depend on which row came last.
  use_profile(kCreditOn);
  const auto unreadable = check_tender(disk.app(), {"CUST-RANA", "12,50"});
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().code, ErrorCode::validation);
  // Only the start is compared; the wording after the colon is left open.
  EXPECT_TRUE(unreadable.error().message.starts_with("House Account is not a valid amount: "))
      << unreadable.error().message;
}

TEST_F(HouseAccountTenderTest, AcceptedTenders) {
  struct Case {
    std::optional<std::string_view> credit;
    CreditTender tender;
    std::optional<HouseAccountShare> earlier;
    std::string local_id;
    std::string amount;
  };
  const std::string wide_key(140, 'k');
  add_customer("c-wide", wide_key, "Wide", false, true);
  // The string "yes" for customer_flag does not count as true, so Omar passes although his own
  // switch is off. Keys are trimmed, and an earlier share is no obstacle when it belongs to the
  // same customer.
  const Case cases[] = {
      {kCreditOn, {"CUST-RANA", "12.30"}, std::nullopt, "c-rana", "12.30"},
      // Without the flag the customer's own switch is not asked for.
      {kCreditOn, {"  CUST-OMAR ", "7"}, std::nullopt, "c-omar", "7"},
      {R"("enabled":true,"customer_flag":"yes")", {"c-omar", "7"}, std::nullopt, "c-omar", "7"},
      {kCustomerFlagOn, {"c-rana", "0.5"}, HouseAccountShare{"c-rana", pos::Decimal::from_int(3)}, "c-rana", "0.5"},
      {kCreditOn, {wide_key, "1"}, std::nullopt, "c-wide", "1"},
  };
  for (const Case& c : cases) {
    use_profile(c.credit);
    const auto checked = check_tender(disk.app(), c.tender, false, false, c.earlier);
    ASSERT_TRUE(checked) << c.tender.customer_key << ": " << checked.error().message;
    EXPECT_EQ(checked->customer.local_id, c.local_id);
    // The amount is the tender alone with its decimals as typed: "0.5" is neither padded to "0.50"
    // nor added to the earlier share of 3.
    EXPECT_EQ(checked->amount.to_string(), c.amount);
  }
}

TEST_F(HouseAccountTenderTest, AnErpNameWinsOverTheSameTextAsALocalId) {
  // This row's local id equals the ERP name of the next one, so the key matches both rows and the
  // lookup has to choose. The row is inserted first, so insertion order would favour the wrong
  // one.
  add_customer("CUST-OMAR-2", std::nullopt, "Local Omar", false, true);
  add_customer("c-other", "CUST-OMAR-2", "Server Omar", false, true);
  EXPECT_EQ(customer("CUST-OMAR-2").customer_name, "Server Omar");
  // With no ERP name that matches, the same lookup falls back to the local id.
  EXPECT_EQ(customer("c-omar").customer_name, "Omar");
}

// A clock of the test's own: time passes only when the stand-in says so.
class ManualTimer final : public RefreshTimer {
 public:
  // Called on the thread that runs the fetch while answered_within polls on another, hence the
  // mutex.
  void advance(milliseconds by) {
    const std::lock_guard lock(mutex_);
    elapsed_ += by;
  }

  // Polls until the answer is ready or the manual time reaches the limit. The real 1 ms waits do
  // not count as elapsed time. Elapsed time is never reset, so the limit is measured from the
  // timer's construction, and each refresh needs a new timer.
  bool answered_within(const std::future<Result<CreditRefresh>>& answer, milliseconds limit) override {
    for (;;) {
      {
        // The lock is dropped before the wait below, so advance() is not held up by the poll.
        const std::lock_guard lock(mutex_);
        // Tested before the answer, so an answer that is ready once the limit is reached still
        // counts as late. Reaching the limit exactly is late too.
        if (elapsed_ >= limit) return false;
      }
      if (answer.wait_for(milliseconds(1)) == std::future_status::ready) return true;
    }
  }

 private:
  std::mutex mutex_;
  milliseconds elapsed_{0};
};

// A server that answers after `delay` on the manual timer; held ones then
// wait until released.
class ScriptedCreditStatus final : public CreditStatusSeam {
 public:
  ScriptedCreditStatus(std::shared_ptr<ManualTimer> timer, milliseconds delay, Result<CreditRefresh> answer,
                       bool held = false)
      : timer_(std::move(timer)), delay_(delay), answer_(std::move(answer)), held_(held) {
    // A promise hands out its future once, so it is taken here and kept for the test to wait on.
    answered = answering_.get_future();
  }

  // Moves the timer before blocking, so a held server can pass the caller's limit while its answer
  // is still outstanding. The promise can be set once, so one object serves one fetch.
  Result<CreditRefresh> fetch_credit_status(const pos::CustomerRow& customer) override {
    asked_for = customer.local_id;
    timer_->advance(delay_);
    std::unique_lock lock(mutex_);
    // The predicate also covers a release() that comes before this wait; a bare wait would miss
    // that notification and block for good.
    released_.wait(lock, [&] { return !held_; });
    answering_.set_value();
    return answer_;
  }

  void release() {
    const std::lock_guard lock(mutex_);
    held_ = false;
    released_.notify_all();
  }

  // Written by the fetching thread before it sets the promise; read it after waiting on
  // `answered`, which orders the two.
  std::string asked_for;
  std::future<void> answered;

 private:
  std::shared_ptr<ManualTimer> timer_;
  milliseconds delay_;
  Result<CreditRefresh> answer_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool held_;
  std::promise<void> answering_;
};

TEST_F(HouseAccountTenderTest, ALateRefreshIsNeitherAwaitedNorUsed) {
  use_profile(kCustomerFlagOn);
  // Read once and passed on, as the refresh needs a profile in which the customer's own switch
  // counts.
  const pos::Bootstrap flagged = profile();
  auto timer = std::make_shared<ManualTimer>();
  // Used, this answer would refuse Rana.
  auto server = std::make_shared<ScriptedCreditStatus>(timer, seconds(5), CreditRefresh{.credit_enabled = false},
                                                       /*held=*/true);
  const pos::testing::LogCapture logs;

  // Success here means that the stored state stands: Rana is enabled in the till, and the held
  // answer had no say.
  EXPECT_TRUE(refresh_at_pay_time(server, *timer, flagged, customer("c-rana")));
  // The server is still held at this point, which proves that the refresh returned without waiting
  // for it.
  EXPECT_EQ(server->answered.wait_for(seconds(0)), std::future_status::timeout);
  EXPECT_EQ(logs.lines(),
            std::vector<std::string>{"info House Account not refreshed at pay time: the server was slow"});

  // Lets the blocked fetch finish. Waiting for `answered` then makes asked_for readable on this
  // thread and shows that the right customer was asked about.
  server->release();
  server->answered.wait();
  EXPECT_EQ(server->asked_for, "c-rana");
}

TEST_F(HouseAccountTenderTest, ARefreshInTimeChecksTheCustomerAgain) {
  struct Case {
    const char* name;
    std::string customer;
    Result<CreditRefresh> answer;
    std::optional<RestaurantError> refusal;
    std::vector<std::string> logs;
  };
  // Only an applicable answer with the switch off refuses. An answer without a switch lets Omar
  // through although the till has him as not enabled, so the stored switch is not checked a second
  // time here. A failed server is logged and does not block the payment.
  const Case cases[] = {
      {"switched off",
       "c-rana",
       CreditRefresh{.credit_enabled = false},
       RestaurantError(ErrorCode::customer_not_enabled, "Rana is not enabled for House Account"),
       {}},
      {"switched on", "c-omar", CreditRefresh{.credit_enabled = true}, std::nullopt, {}},
      {"check does not apply",
       "c-rana",
       CreditRefresh{.check_applies = false, .credit_enabled = false},
       std::nullopt,
       {}},
      {"no switch in the answer", "c-omar", CreditRefresh{}, std::nullopt, {}},
      {"server failed",
       "c-rana",
       std::unexpected(RestaurantError(ErrorCode::offline, "The server is offline")),
       std::nullopt,
       {"info House Account not refreshed at pay time: The server is offline"}},
  };
  use_profile(kCustomerFlagOn);
  const pos::Bootstrap flagged = profile();
  for (const Case& c : cases) {
    // A new timer for each case, as one second would otherwise be added to the time left by the
    // case before. One second is within the refresh's limit, while the five seconds of the late
    // test are not.
    auto timer = std::make_shared<ManualTimer>();
    auto server = std::make_shared<ScriptedCreditStatus>(timer, seconds(1), c.answer);
    const pos::testing::LogCapture logs;
    const auto refreshed = refresh_at_pay_time(server, *timer, flagged, customer(c.customer));
    if (c.refusal) {
      ASSERT_FALSE(refreshed) << c.name;
      EXPECT_EQ(refreshed.error(), *c.refusal) << c.name;
    } else {
      EXPECT_TRUE(refreshed) << c.name << ": " << refreshed.error().message;
    }
    // Compared for the refused case as well: a refusal goes to the caller and leaves no log line.
    EXPECT_EQ(logs.lines(), c.logs) << c.name;
  }
}

TEST(InvoiceHouseAccount, TheTenderAndTheEarlierShares) {
  CheckedCreditTender tender;
  tender.customer.local_id = "c-rana";
  tender.amount = *pos::Decimal::parse("2.50");
  // Same customer as the tender; check_credit_tender refuses a differing one before the two are
  // joined.
  const HouseAccountShare earlier{"c-rana", *pos::Decimal::parse("7.25")};
  EXPECT_EQ(invoice_house_account(std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(invoice_house_account(tender, std::nullopt), (HouseAccountShare{"c-rana", *pos::Decimal::parse("2.50")}));
  EXPECT_EQ(invoice_house_account(std::nullopt, earlier), earlier);
  // Both parts become one share for the invoice: 2.50 + 7.25 = 9.75. The arrow opens the Result
  // and value() the optional inside it.
  EXPECT_EQ(invoice_house_account(tender, earlier)->value(),
            (HouseAccountShare{"c-rana", *pos::Decimal::parse("9.75")}));
}

// Returns whatever `answer` holds at the time of the call and notes who was asked about and with
// which precision, so a test can change the answer between calls.
class ScriptedActivity final : public CreditActivitySeam {
 public:
  Result<CreditActivity> recent_credit_activity(pos::Connection&, const pos::CustomerRow& customer,
                                                std::uint32_t precision) override {
    asked.push_back(fmt::format("{} at {}", customer.local_id, precision));
    return answer;
  }

  Result<CreditActivity> answer = CreditActivity{};
  std::vector<std::string> asked;
};

TEST_F(HouseAccountTenderTest, PrintLinesShowTheNewOutstandingOnlyWhileTheCachedOneHolds) {
  // Credit rows are keyed by the ERP name, not the local id. 4000 minor units are 40.00 at
  // precision 2.
  disk.on_database([](pos::Connection& db) {
    db.execute(
        "INSERT INTO customer_credit (customer_key, outstanding_minor, limit_minor, fetched_at, local_fetched_at) "
        "VALUES ('CUST-RANA', 4000, 90000, '2026-12-21T08:55:00.000Z', '2026-12-21T08:55:01.000Z')");
  });
  const pos::Bootstrap outlet = profile();
  const pos::Decimal amount = *pos::Decimal::parse("12.345");  // minor units round ties to even
  ScriptedActivity activity;

  // 12.345 is 1234.5 minor units, which rounds to 1234. Added to the cached 4000 that gives 5234,
  // printed as 52.34. The time 08:55 UTC is printed as 17:55, nine hours ahead.
  activity.answer = CreditActivity{.holds = true, .outstanding_minor = 4000};
  EXPECT_EQ(house_account_lines(disk.app(), activity, "c-rana", amount, outlet),
            (CreditPrint{"Rana", "12.34", "52.34", "2026-12-21 17:55"}));  // the outlet is in Tokyo
  EXPECT_EQ(activity.asked, std::vector<std::string>{"c-rana at 2"});

  // When the cached amount no longer holds, the new outstanding and its time are both left off;
  // the customer and the amount are still printed.
  activity.answer = CreditActivity{.holds = false, .outstanding_minor = 4000};
  EXPECT_EQ(house_account_lines(disk.app(), activity, "c-rana", amount, outlet), (CreditPrint{"Rana", "12.34"}));
  // No cached balance to add to.
  activity.answer = CreditActivity{.holds = true, .outstanding_minor = 0};
  EXPECT_EQ(house_account_lines(disk.app(), activity, "c-omar", amount, outlet), (CreditPrint{"Omar", "12.34"}));

  // These lines look the customer up by local id alone, so the ERP name that a tender may use is
  // not found here.
  EXPECT_EQ(house_account_lines(disk.app(), activity, "CUST-RANA", amount, outlet).error(),
            RestaurantError(ErrorCode::not_found, "Customer not found"));
  // Adding 1234 to the largest 64-bit value would overflow; the sum is refused instead of wrapping
  // round.
  activity.answer = CreditActivity{.holds = true, .outstanding_minor = std::numeric_limits<std::int64_t>::max()};
  EXPECT_EQ(house_account_lines(disk.app(), activity, "c-rana", amount, outlet).error(),
            RestaurantError(ErrorCode::validation, "amount out of range"));
}

TEST_F(HouseAccountTenderTest, PrintLinesNeverFailTheSettlement) {
  const pos::Bootstrap outlet = profile();
  ScriptedActivity activity;
  const HouseAccountShare shares{"c-omar", pos::Decimal::from_int(3)};

  // No profile is passed, so the current one is read from the till. The whole amount 3 is printed
  // with the currency's two decimals.
  EXPECT_EQ(credit_print_for_invoice(disk.app(), activity, shares, std::nullopt), (CreditPrint{"Omar", "3.00"}));

  // Earlier shares alone take the profile as it is now.
  use_profile(std::nullopt);
  {
    const pos::testing::LogCapture logs;
    // The error ends as a warning in the log and an empty result, so the settlement carries on
    // without these lines.
    EXPECT_EQ(credit_print_for_invoice(disk.app(), activity, shares, std::nullopt), std::nullopt);
    EXPECT_EQ(logs.lines(), std::vector<std::string>{
                                "warning House Account print lines: House Account is not switched on for this outlet"});
  }
  // The tender's profile is not read again.
  EXPECT_EQ(credit_print_for_invoice(disk.app(), activity, shares, outlet), (CreditPrint{"Omar", "3.00"}));
  {
    const pos::testing::LogCapture logs;
    // A failing activity lookup takes the same way out, even though the profile is supplied and
    // the customer exists.
    activity.answer = std::unexpected(RestaurantError(ErrorCode::internal, "database error: busy"));
    EXPECT_EQ(credit_print_for_invoice(disk.app(), activity, shares, outlet), std::nullopt);
    EXPECT_EQ(logs.lines(), std::vector<std::string>{"warning House Account print lines: database error: busy"});
  }
}

}  // namespace
}  // namespace restaurant
