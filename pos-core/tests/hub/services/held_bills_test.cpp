/*
 * Checks how the hub holds, lists, resumes and deletes bills for the branch, calling the service
 * functions directly on a temporary database with no HTTP in between. Small builders make a bill
 * and its request parameters, and the fixture sends holds as the paired device "dev-2"; tests that
 * need another device call the service themselves. Time is passed in as an argument, so stamps and
 * the two minutes for a repeated resume can be tested exactly. Tests look at the returned value
 * and also at the stored rows and the audit log, because a refused or repeated request must leave
 * both unchanged. A last test covers the reading of the invoice filter.
 */
#include "pos-core/src/hub/services/held_bills.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/repo/branch/branch_held_bill.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using namespace std::chrono_literals;

// A fixed time lets stamps be compared as exact text and lets a test step to a single millisecond
// past a limit.
const Instant kNow = Instant{} + 20000 * 24h + 10h;  // 2024-10-04T10:00:00Z

CartLineInput tea() {
  return {.batch_no = std::nullopt,
          .item_code = "TEA",
          .qty = "1",
          .uom = "Nos",
          .rate = std::nullopt,
          .discount_percentage = "0",
          .notes = std::nullopt,
          .parent_line_no = std::nullopt};
}

// Several values are wrong on purpose, so a test can see that the hub sets them itself: a line
// count of 0 for two lines, a time in 2000, a till name from the request and a customer name with
// spaces around it.
HeldBill sent(std::string local_id, std::string label = "") {
  return {.local_id = std::move(local_id),
          .label = std::move(label),
          .customer_local_id = std::nullopt,
          .customer_name = " Sara ",
          .cart = {.lines = {tea(), tea()}, .discount = std::nullopt, .tax_template = std::nullopt},
          .line_count = 0,
          .total = "7.00",
          .held_at = "2000-01-01T00:00:00.000Z",
          .till_name = "Named in the request"};
}

// `auto_label` sits beside the bill and not inside it, so it is part of the request and not of
// what is stored.
JsonValue hold_params(const HeldBill& bill, bool auto_label = false) {
  JsonValue params = JsonValue::object();
  params.set("bill", held_bill_json(bill));
  params.set("auto_label", auto_label);
  return params;
}

// Takes a JSON value instead of a string so that a test can also send an id of the wrong type,
// such as the number 7.
JsonValue id_params(JsonValue id) {
  JsonValue params = JsonValue::object();
  params.set("local_id", std::move(id));
  return params;
}

// Resume and delete return the same type as hold, so "(held)" here just means success, whichever
// of the three was called.
std::string message(const Result<HeldBill>& result) { return result ? "(held)" : result.error().message; }

class HubHeldBillsTest : public ::testing::Test {
 protected:
  // Registers "dev-2" as "Till 2", the name the hub gives to its holds. The other devices used in
  // the tests are not registered.
  HubHeldBillsTest() {
    db.execute(
        "INSERT INTO hub_terminal (terminal_id, name, secret_salt, secret_hash, device_id, paired_at, updated_at) "
        "VALUES ('term-2', 'Till 2', 's', 'h', 'dev-2', ?1, ?1)",
        format_utc_millis(kNow));
  }

  Result<HeldBill> hold(const HeldBill& bill, bool auto_label = false, Instant at = kNow) {
    return hold_branch_bill(db, hold_params(bill, auto_label), "dev-2", at);
  }
  // Labels come in the order of the list, latest hold first. Many tests hold several bills at the
  // same `kNow`, so they also rely on the later insert coming first when the times are equal.
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    const auto listed = list_branch_held_bills(db);
    for (const HeldBill& bill : listed.value()) out.push_back(bill.label);
    return out;
  }
  std::int64_t count(const char* sql) { return std::get<0>(db.query_row<std::int64_t>(sql).value()); }

  // The directory must be declared before the connection: the connection's path is built from it,
  // and as members are destroyed in reverse, the database closes before its directory goes.
  testing::TempDir dir;
  Connection db = testing::open_core_database(dir / "hub.db", kNow);
};

TEST_F(HubHeldBillsTest, TheHubCountsStampsAndNamesTheHolder) {
  const auto held = hold(sent("hb-1", " Table 4 "));
  ASSERT_TRUE(held) << held.error().message;
  EXPECT_EQ(held->label, "Table 4");
  EXPECT_EQ(held->customer_name, "Sara");
  EXPECT_EQ(held->line_count, 2u);
  EXPECT_EQ(held->held_at, format_utc_millis(kNow));
  EXPECT_EQ(held->till_name, "Till 2");
  // The answer must equal what was stored, so a till that reads the bill later sees the same
  // label, count and time.
  EXPECT_EQ(held_bill_by_local_id(db, "hb-1")->value(), *held);
  const auto holder = db.query_row<std::string, std::string>(
      "SELECT held_by_device, held_by_name FROM branch_held_bill WHERE local_id = 'hb-1'");
  EXPECT_EQ(holder, std::make_tuple(std::string("dev-2"), std::string("Till 2")));

  const auto audit = db.query_row<std::string, std::string, std::string, std::string>(
      "SELECT event_type, entity_type, entity_id, detail_json FROM audit_event");
  ASSERT_TRUE(audit);
  // The audit entry carries the cleaned values, the trimmed label and the count of 2, not those in
  // the request.
  EXPECT_EQ(*audit, std::make_tuple(std::string("bill_held"), std::string("Held Bill"), std::string("hb-1"),
                                    std::string(R"({"label":"Table 4","lines":2,"total":"7.00","device":"dev-2"})")));

  // A device the registry does not know holds without a name.
  const auto stranger = hold_branch_bill(db, hold_params(sent("hb-2", "Bar")), "dev-9", kNow);
  ASSERT_TRUE(stranger) << stranger.error().message;
  EXPECT_EQ(stranger->till_name, std::nullopt);
}

// A number is tried from the count of held bills plus one and raised while a held bill has that
// label, ignoring case. A label the till chose itself is not checked in this way.
TEST_F(HubHeldBillsTest, BlankLabelsAreNamedAfterTheFirstFreeHoldNumber) {
  ASSERT_TRUE(hold(sent("a")));
  ASSERT_TRUE(hold(sent("b", "   ")));
  EXPECT_EQ(labels(), (std::vector<std::string>{"Hold 2", "Hold 1"}));

  ASSERT_TRUE(hold(sent("c", "hold 4")));                     // the till's own label
  // Three bills are held, so the number tried first is 4. "hold 4" already has it in lower case,
  // and this bill becomes "Hold 5" in place of "Kept".
  ASSERT_TRUE(hold(sent("d", "Kept"), /*auto_label=*/true));  // named all the same
  ASSERT_TRUE(hold(sent("e", "Hold 5")));                     // stored although taken
  ASSERT_TRUE(hold(sent("f")));
  EXPECT_EQ(labels(), (std::vector<std::string>{"Hold 6", "Hold 5", "Hold 5", "hold 4", "Hold 2", "Hold 1"}));
  // Leaves five bills, so the next number tried is 6. "Hold 6" is taken and the bill is named
  // "Hold 7"; the "Hold 1" that just came free is not used again.
  ASSERT_TRUE(resume_branch_bill(db, id_params("a"), "dev-2", kNow));
  ASSERT_TRUE(hold(sent("g")));
  EXPECT_EQ(labels().front(), "Hold 7");  // from the count plus one, never a label already held
}

// Two cases break two rules at once and fix the order of the checks: an empty cart is reported
// before a bad id, and an oversized cart before a long label.
TEST_F(HubHeldBillsTest, RefusalsComeInOrderAndStoreNothing) {
  // Starts each case from a bill that would be accepted, so the refusal comes from the change
  // alone.
  const auto changed = [](auto change) {
    HeldBill bill = sent("hb-x", "Label");
    change(bill);
    return bill;
  };
  CartLineInput padded = tea();
  padded.notes = "";
  // Measured with empty notes rather than none, so the field's own text is already counted and
  // each added "n" makes the cart one byte longer.
  const std::size_t base =
      cart_input_text({.lines = {padded}, .discount = std::nullopt, .tax_template = std::nullopt}).size();
  // Brings the cart to `kMaxHeldCartBytes` plus one, the smallest size that must be refused.
  padded.notes = std::string(kMaxHeldCartBytes + 1 - base, 'n');

  struct Case {
    HeldBill bill;
    const char* message;
  };
  const Case cases[] = {
      {changed([](HeldBill& b) {
         b.cart.lines.clear();
         b.local_id = "bad_id";
       }),
       "Cart is empty"},
      {changed([](HeldBill& b) { b.local_id = "bad_id"; }), "Invalid held bill id"},
      {changed([](HeldBill& b) { b.local_id = "two words"; }), "Invalid held bill id"},
      {changed([](HeldBill& b) { b.local_id = " hb-1"; }), "Invalid held bill id"},
      {changed([](HeldBill& b) { b.local_id = ""; }), "Invalid held bill id"},
      {changed([](HeldBill& b) { b.local_id = std::string(65, 'a'); }), "Invalid held bill id"},
      {changed([&](HeldBill& b) {
         b.cart.lines = {padded};
         b.label = std::string(61, 'x');
       }),
       "Cart is too large to hold"},
      {changed([](HeldBill& b) { b.label = std::string(61, 'x'); }), "Label is limited to 60 characters"},
      {changed([](HeldBill& b) { b.label = "Tab\x07le"; }), "Label contains invalid characters"},
      {changed([](HeldBill& b) { b.customer_name = std::string(141, 'c'); }), "Customer is limited to 140 characters"},
      {changed([](HeldBill& b) { b.customer_name = "Sa\rra"; }), "Customer contains invalid characters"},
  };
  // The ids show that, unlike labels, they are not trimmed: a leading space is refused just like
  // an underscore, an inner space, an empty text or 65 characters.
  for (const Case& c : cases) EXPECT_EQ(message(hold(c.bill)), c.message) << c.bill.local_id;
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_held_bill"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event"), 0);

  // The bill is a plain string here, which fails while the request is being read, before the
  // checks above apply.
  JsonValue not_a_bill = JsonValue::object();
  not_a_bill.set("bill", "hb-1");
  EXPECT_EQ(message(hold_branch_bill(db, not_a_bill, "dev-2", kNow)),
            "Invalid held bill: invalid type: string \"hb-1\", expected struct HeldBill");
}

// The accepting side of the limits: a cart of exactly the largest size and an id of 64 characters.
// The label loses its outer tab and space but keeps the line break inside, so not every control
// character is refused.
TEST_F(HubHeldBillsTest, TheLargestCartAndTheLongestIdAreHeld) {
  CartLineInput padded = tea();
  padded.notes = "";
  const std::size_t base =
      cart_input_text({.lines = {padded}, .discount = std::nullopt, .tax_template = std::nullopt}).size();
  padded.notes = std::string(kMaxHeldCartBytes - base, 'n');
  HeldBill bill = sent(std::string(64, 'a'), "\tTab\nled ");
  bill.cart.lines = {padded};
  // Confirms that the padding hit the limit exactly; a smaller cart would pass without testing the
  // bound.
  ASSERT_EQ(cart_input_text(bill.cart).size(), kMaxHeldCartBytes);
  const auto held = hold(bill);
  ASSERT_TRUE(held) << held.error().message;
  EXPECT_EQ(held->label, "Tab\nled");
}

TEST_F(HubHeldBillsTest, FiftyBillsAtMostAndEachIdOnce) {
  for (int i = 1; i <= kMaxHeldBills; ++i) ASSERT_TRUE(hold(sent("hb-" + std::to_string(i)))) << i;
  // Sends from "dev-3" because "dev-2" repeating its own id would be answered as a retry and not
  // refused.
  const auto hold_elsewhere = [&](std::string id) {
    return hold_branch_bill(db, hold_params(sent(std::move(id))), "dev-3", kNow);
  };
  EXPECT_EQ(message(hold(sent("hb-51"))), "Up to 50 bills can be held; resume or delete one first");
  // With 50 bills held, the limit is reported even for an id that is already held. Once a place is
  // free, the same request gets the duplicate message instead.
  EXPECT_EQ(message(hold_elsewhere("hb-1")), "Up to 50 bills can be held; resume or delete one first");
  ASSERT_TRUE(delete_branch_bill(db, id_params("hb-50"), "dev-2", kNow));
  EXPECT_EQ(message(hold_elsewhere("hb-1")), "This bill is already held");
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_held_bill"), 49);
  // The refused holds added no entry, and deleting "hb-50" did not remove the entry of its hold,
  // so there are 50 entries for 49 bills.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'bill_held'"), 50);
}

TEST_F(HubHeldBillsTest, ResumeAndDeleteTakeTheBillOffTheHub) {
  ASSERT_TRUE(hold(sent("hb-1", "One"), false, kNow));
  ASSERT_TRUE(hold(sent("hb-2", "Two"), false, kNow + 1s));
  EXPECT_EQ(labels(), (std::vector<std::string>{"Two", "One"}));

  // "dev-3" takes a bill that "dev-2" held: a bill belongs to the branch, not to the till that put
  // it there.
  const auto resumed = resume_branch_bill(db, id_params("hb-1"), "dev-3", kNow + 2s);
  ASSERT_TRUE(resumed) << resumed.error().message;
  EXPECT_EQ(resumed->label, "One");
  EXPECT_EQ(resumed->cart.lines.size(), 2u);
  // Asked by "dev-4", since "dev-3" would get the bill again as a repeat of its own resume.
  EXPECT_EQ(message(resume_branch_bill(db, id_params("hb-1"), "dev-4", kNow)), "Held bill not found");
  EXPECT_EQ(resume_branch_bill(db, id_params("hb-1"), "dev-4", kNow).error().kind, CoreErrorKind::not_found);
  // A delete by the device that just resumed the bill is not treated as a repeat; the bill is no
  // longer there to delete.
  EXPECT_EQ(message(delete_branch_bill(db, id_params("hb-1"), "dev-3", kNow)), "Held bill not found");
  const auto deleted = delete_branch_bill(db, id_params("hb-2"), "dev-3", kNow + 3s);
  ASSERT_TRUE(deleted) << deleted.error().message;
  EXPECT_EQ(labels(), std::vector<std::string>{});

  const auto audits = db.query<std::string, std::string, std::string>(
      "SELECT event_type, entity_id, detail_json FROM audit_event WHERE event_type != 'bill_held' ORDER BY id");
  // The device in each entry is the one that took the bill away, not the "dev-2" that held it.
  EXPECT_EQ(audits,
            (std::vector<std::tuple<std::string, std::string, std::string>>{
                {"held_bill_resumed", "hb-1", R"({"label":"One","lines":2,"total":"7.00","device":"dev-3"})"},
                {"held_bill_deleted", "hb-2", R"({"label":"Two","lines":2,"total":"7.00","device":"dev-3"})"}}));

  struct Case {
    JsonValue params;
    const char* message;
  };
  // An absent id and one that is not text count as no id; a text of the wrong form is invalid.
  // Resume and delete must give the same messages.
  const Case cases[] = {
      {JsonValue::object(), "held bill id is required"},
      {id_params(7), "held bill id is required"},
      {id_params("hb_1"), "Invalid held bill id"},
      {id_params(std::string(65, 'a')), "Invalid held bill id"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(message(delete_branch_bill(db, c.params, "dev-3", kNow)), c.message);
    EXPECT_EQ(message(resume_branch_bill(db, c.params, "dev-3", kNow)), c.message);
  }
}

// A till that lost the answer asks again: the same answer, nothing changed
// a second time. Another till asking for the same bill is still refused.
TEST_F(HubHeldBillsTest, AHoldOrResumeRepeatedByItsDeviceAnswersAsTheFirstDid) {
  std::vector<HeldBill> holds;
  for (int i = 0; i < 3; ++i) {
    // The repeats differ in time and ask for an automatic label, yet the answer stays the same as
    // the first. A repeat is thus recognised before a label or a stamp is made.
    const auto held = hold(sent("hb-1", "Table 4"), /*auto_label=*/i > 0, kNow + std::chrono::seconds(i));
    ASSERT_TRUE(held) << held.error().message;
    holds.push_back(*held);
  }
  EXPECT_EQ(holds[1], holds[0]);
  EXPECT_EQ(holds[2], holds[0]);
  EXPECT_EQ(labels(), std::vector<std::string>{"Table 4"});
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'bill_held'"), 1);
  EXPECT_EQ(message(hold_branch_bill(db, hold_params(sent("hb-1")), "dev-3", kNow)), "This bill is already held");

  std::vector<HeldBill> resumes;
  for (int i = 0; i < 3; ++i) {
    // Resumes at 5, 6 and 7 seconds; the first takes the bill and the other two are answered from
    // the take kept for the device.
    const auto resumed = resume_branch_bill(db, id_params("hb-1"), "dev-2", kNow + std::chrono::seconds(5 + i));
    ASSERT_TRUE(resumed) << resumed.error().message;
    resumes.push_back(*resumed);
  }
  EXPECT_EQ(resumes[0], holds[0]);
  EXPECT_EQ(resumes[1], holds[0]);
  EXPECT_EQ(resumes[2], holds[0]);
  EXPECT_EQ(labels(), std::vector<std::string>{});
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'held_bill_resumed'"), 1);
  EXPECT_EQ(message(resume_branch_bill(db, id_params("hb-1"), "dev-3", kNow)), "Held bill not found");
  // Two minutes after the take, the retry is a take of a bill no longer held.
  const Instant taken = kNow + std::chrono::seconds(5);
  // The limit is inclusive and runs from the first take at 5 seconds. Had the repeat at 7 seconds
  // renewed it, the next request, one millisecond later, would still be answered.
  EXPECT_EQ(message(resume_branch_bill(db, id_params("hb-1"), "dev-2", taken + 2min)), "(held)");
  EXPECT_EQ(message(resume_branch_bill(db, id_params("hb-1"), "dev-2", taken + 2min + 1ms)), "Held bill not found");

  // Only the device's last take is kept: after another, the first is gone.
  ASSERT_TRUE(hold(sent("hb-2", "Bar")));
  // A delete counts as a take too and replaces the kept "hb-1". The resume after it is asked at
  // `kNow`, so it is refused for that reason and not for its age.
  ASSERT_TRUE(delete_branch_bill(db, id_params("hb-2"), "dev-2", kNow));
  EXPECT_EQ(message(resume_branch_bill(db, id_params("hb-1"), "dev-2", kNow)), "Held bill not found");
  // One row remains, that of "dev-2"; the refused requests of "dev-3" kept nothing.
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_held_bill_taken"), 1);
}

TEST(HubInvoiceFilter, AFilterThatDoesNotReadIsRefused) {
  const auto params = [](const char* text) { return parse_json(text).value(); };
  // A limit of 0 is a valid number and is passed on as 0, not replaced by a default.
  EXPECT_EQ(invoice_filter_param(params(R"({"filter":{"kind":"all","limit":0}})"))->limit, 0u);
  // A fraction is refused rather than rounded, and an absent filter is read as null and refused
  // too, so there is no filter by default.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"filter":{"kind":"all","limit":2.5}})",
       "Invalid invoice filter: invalid type: floating point `2.5`, expected u32"},
      {R"({})", "Invalid invoice filter: invalid type: null, expected struct InvoiceFilter"},
  };
  for (const auto& [text, expected] : refused) {
    const auto read = invoice_filter_param(params(text));
    ASSERT_FALSE(read) << text;
    // Compares with a validation error and not just with its text, so the kind of the error counts
    // as well.
    EXPECT_EQ(read.error(), CoreError::validation(expected));
  }
}

}  // namespace
}  // namespace pos
