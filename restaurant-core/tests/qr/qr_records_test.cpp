/*
 * Pins down how QR requests, decisions and line edits are read from JSON and written back, and how
 * a rejection reason is tidied. Records are lenient where the back office varies its form, as in
 * numbers and amounts, and strict elsewhere, where one bad member refuses the whole record. Line
 * edits follow stricter rules for their values but accept a repeated key. The round trips matter
 * because the written text must read back to an equal value.
 */
#include "restaurant-core/src/qr/qr_records.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/record.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "restaurant-core/src/records/value_readers.hpp"

namespace restaurant {
namespace {

using pos::testing::failure_message;
using pos::testing::json;

// The members follow the name directly, so a text that isn't empty has to begin with a comma.
pos::JsonResult<QrRecord> record(const std::string& members) {
  return read_qr_record(json(R"({"name":"QR-1")" + members + "}"));
}

TEST(QrRecords, ReadTheBackOfficesVaryingNumbersAndTexts) {
  // A request number may come as text: it is trimmed and must then be a whole integer, so " 42 "
  // reads as 42 but "4 2" does not. What can't be read becomes 0 and is no error. That includes
  // 5.0, which is a floating point value in JSON, and 9223372036854775808, one more than a signed
  // 64-bit integer holds.
  const struct {
    const char* request_no;
    std::int64_t read;
  } numbers[] = {{R"(" 42 ")", 42}, {R"("4 2")", 0}, {R"("4a")", 0}, {R"("-")", 0}, {"12.7", 0},
                 {"5.0", 0},        {"-3", -3},      {"true", 0},    {"null", 0},   {"9223372036854775808", 0}};
  for (const auto& c : numbers) {
    const auto read = record(std::string(R"(,"request_no":)") + c.request_no);
    ASSERT_TRUE(read) << c.request_no << ": " << read.error().message;
    EXPECT_EQ(read->request_no, c.read) << c.request_no;
  }
  // Quantities are kept as text. A JSON number is written out anew, so 12.50 loses its last zero
  // while 5.0 keeps its own; a JSON string stays exactly as sent, spaces and zeros included. Null
  // becomes an empty text, and arrays and objects become compact JSON.
  const struct {
    const char* qty;
    const char* read;
  } texts[] = {{"2", "2"},
               {"2.5", "2.5"},
               {"12.50", "12.5"},
               {"5.0", "5.0"},
               {"null", ""},
               {"true", "true"},
               {R"("1.500")", "1.500"},
               {R"(" 3 ")", " 3 "},
               {"[1, 2]", "[1,2]"},
               {R"({"a" : 1})", R"({"a":1})"}};
  for (const auto& c : texts) {
    const auto read = record(std::string(R"(,"lines":[{"item_code":"TEA","qty":)") + c.qty + "}]");
    ASSERT_TRUE(read) << c.qty << ": " << read.error().message;
    EXPECT_EQ(read->lines.at(0).qty, c.read) << c.qty;
  }
}

TEST(QrRecords, RefuseTheWholeRecordForAStrictMemberOfTheWrongForm) {
  // Unlike a quantity, a table given as a number is refused, and so is null for the lines. A fault
  // in the second line fails the record, not just that line. The empty array is read as the
  // positional form and fails for its length.
  const struct {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({"name":"QR-1","lines":null})", "invalid type: null, expected a sequence"},
      {R"({"name":"QR-1","table":7})", "invalid type: integer `7`, expected a string"},
      {R"({"name":"QR-1","name":"QR-2"})", "duplicate field `name`"},
      {R"({"name":"QR-1","lines":[{"item_code":"TEA"},{"qty":1}]})", "missing field `item_code`"},
      {R"({"name":"QR-1","lines":[{"item_code":"TEA","modifiers":{}}]})", "invalid type: map, expected a sequence"},
      {R"({"kind":"order"})", "missing field `name`"},
      {"[]", "invalid length 0, expected struct QrRecord with 19 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_message(read_qr_record(json(c.json))), c.message) << c.json;
}

TEST(QrRecords, ReadDefaultsAndTheArrayForm) {
  // A null optional member and an unknown one leave no trace: the result equals a record with
  // nothing but its name.
  const auto bare = read_qr_record(json(R"({"name":"QR-1","table":null,"extra":{"x":1}})"));
  ASSERT_TRUE(bare);
  QrRecord named;
  named.name = "QR-1";
  EXPECT_EQ(*bare, named);

  // In the array form the position decides the member, and members past the end keep their
  // defaults.
  const auto short_array = read_qr_record(json(R"(["R1","order","pending",5])"));
  ASSERT_TRUE(short_array) << short_array.error().message;
  QrRecord four;
  four.name = "R1";
  four.kind = "order";
  four.status = "pending";
  four.request_no = 5;
  EXPECT_EQ(*short_array, four);

  // Modifiers are taken over as they come, whatever their JSON type.
  const auto line = read_qr_record_line(json(R"({"item_code":"TEA","modifiers":["plain",7,{"group":"Size"}]})"));
  ASSERT_TRUE(line);
  EXPECT_EQ(line->modifiers, (std::vector<pos::JsonValue>{json(R"("plain")"), json("7"), json(R"({"group":"Size"})")}));
}

TEST(QrRecords, ReadBackFromTheirWrittenForms) {
  // The input mixes order and types on purpose. Writing settles both: members come out in a fixed
  // order, the text "7" as a number, the quantity 3 and the subtotal 4.5 as texts, and unset
  // members as null. Amounts that came as text, such as "4.500", keep their zeros.
  const auto read = read_qr_record(
      json(R"({"modified":"2026-12-01 10:00:00.5","name":"QR-9","kind":"order","status":"pending","request_no":"7",)"
           R"("table":"T4","lines":[{"line_no":1,"item_code":"TEA","qty":3,"rate":"1.50","amount":4.5,)"
           R"("modifiers":[{"group":"Size","option":"L"}],"notes":"hot"}],"subtotal":4.5,"total":"4.500"})"));
  ASSERT_TRUE(read) << read.error().message;
  const std::string written = write_qr_record(*read);
  EXPECT_EQ(written,
            R"({"name":"QR-9","kind":"order","status":"pending","request_no":7,"table":"T4","table_label":null,)"
            R"("guest_name":null,"guest_phone":null,"language":null,"lines":[{"line_no":1,"item_code":"TEA",)"
            R"("item_name":null,"item_name_ar":null,"qty":"3","uom":null,"rate":"1.50","amount":"4.5",)"
            R"("modifiers":[{"group":"Size","option":"L"}],"notes":"hot"}],"subtotal":"4.5","total":"4.500",)"
            R"("created_at":null,"expires_at":null,"decided_at":null,"decided_by":null,"reject_reason":null,)"
            R"("order_local_id":null,"modified":"2026-12-01 10:00:00.5"})");
  EXPECT_EQ(pos::read_json_text(written, read_qr_record).value(), *read);

  const QrDecision decision{.status = "approved",
                            .by = "ali@outlet",
                            .at = "2026-12-01T10:00:00.000Z",
                            .order_local_id = "qr-QR-9",
                            .line_ids = {"qr-QR-9-1"},
                            .reason = std::nullopt};
  const std::string decision_text = write_qr_decision(decision);
  EXPECT_EQ(decision_text,
            R"({"status":"approved","by":"ali@outlet","at":"2026-12-01T10:00:00.000Z","order_local_id":"qr-QR-9",)"
            R"("line_ids":["qr-QR-9-1"],"reason":null})");
  EXPECT_EQ(pos::read_json_text(decision_text, read_qr_decision).value(), decision);
  // A status alone is not enough: a decision without its time is refused.
  EXPECT_EQ(failure_message(read_qr_decision(json(R"({"status":"done"})"))), "missing field `at`");
}

TEST(QrRecords, ReadLineEditsStrictlyWithTheLastValueOfARepeatedKey) {
  // Null means that no edits were given, which stays distinct from a list.
  EXPECT_EQ(read_qr_line_edits(json("null")).value(), std::nullopt);
  // The second qty wins here, whereas a repeated name makes read_qr_record fail. The pair [1,"0"]
  // is the positional form of an edit.
  EXPECT_EQ(read_qr_line_edits(json(R"([{"lineNo":2,"qty":"1","qty":"3"},[1,"0"]])")).value(),
            (std::vector<QrLineEdit>{{2, "3"}, {1, "0"}}));
  // The types are not interchangeable: the line number must be a JSON integer and the quantity a
  // string, so neither "2" nor 2.5 passes for the first, nor 1 for the second.
  const struct {
    const char* json;
    const char* message;
  } refused[] = {
      {R"([{"lineNo":"2","qty":"1"}])", R"(invalid type: string "2", expected i64)"},
      {R"([{"lineNo":2.5,"qty":"1"}])", "invalid type: floating point `2.5`, expected i64"},
      {R"([{"lineNo":2,"qty":1}])", "invalid type: integer `1`, expected a string"},
      {R"([{"lineNo":2}])", "missing field `qty`"},
  };
  for (const auto& c : refused) EXPECT_EQ(failure_message(read_qr_line_edits(json(c.json))), c.message) << c.json;
}

TEST(QrRecords, NormaliseTheReasonAGuestIsGiven) {
  // Each run of blanks, here with a tab and a no-break space in it, shrinks to one space, and both
  // ends are trimmed.
  EXPECT_EQ(normalize_reject_reason("  Out of\t\u00a0 fish \n").value(), "Out of fish");
  // This letter takes two bytes in UTF-8, so the text has 280 bytes but 140 characters: the limit
  // has to count characters.
  const std::string arabic_140 = [] {
    std::string text;
    for (int i = 0; i < 140; ++i) text += "\u0633";
    return text;
  }();
  EXPECT_EQ(normalize_reject_reason(arabic_140).value(), arabic_140);
  const RestaurantError refused(ErrorCode::validation, "Give the guest a reason of 3 to 140 characters");
  // The length is taken after tidying: " a  " is four characters as typed but one once trimmed, so
  // it is too short.
  for (const std::string& typed : {std::string("ab"), std::string(" a  "), std::string(141, 'x'), std::string()}) {
    EXPECT_EQ(normalize_reject_reason(typed), std::unexpected(refused)) << typed.size();
  }
}

}  // namespace
}  // namespace restaurant
