/*
 * Checks how JSON answers about sign-in, capabilities, customer credit, open invoices and
 * workspaces become records, and the message given when one is refused. `read_both` runs a reader
 * over a parsed value and over the raw text and requires the same outcome, and `refusal` builds on
 * it to yield just the message. Some tests call a reader directly on a parsed value instead. The
 * cases also mark the line between members read leniently, where odd input turns into a default,
 * and those where it fails the whole record.
 */
#include "pos-core/src/records/erp/erp_answer.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/json/write.hpp"

namespace pos {
namespace {

// Meant for texts that are valid JSON, as a parse failure is not handled here. Repeated members
// survive parsing, which is why readers given a parsed value can still report duplicates.
JsonValue json(std::string_view text) { return parse_json(text).value(); }

// Builds expected amounts from text, so that no binary floating point value gets in between.
Decimal dec(std::string_view text) { return Decimal::parse(text).value(); }

// Reads the text both as a parsed value and as text; the two must agree, a
// failure by its bare message. Gives the value form's result.
template <class Reader>
auto read_both(std::string_view text, Reader reader) {
  const auto from_value = reader(json(text));
  const auto from_text = read_json_text(text, reader);
  // EXPECT is used throughout because ASSERT macros need a function returning void, and this one
  // returns the result. The branches below therefore have to cope with the two forms disagreeing.
  EXPECT_EQ(from_value.has_value(), from_text.has_value()) << text;
  if (from_value && from_text) {
    EXPECT_EQ(*from_value, *from_text) << text;
  } else if (!from_value && !from_text) {
    EXPECT_EQ(from_value.error().message, from_text.error().message) << text;
    // Only the text form knows a position, so its full text is the bare message followed by " at
    // line " and the place, while `message` itself stays the same in both forms.
    EXPECT_TRUE(from_text.error().text().starts_with(from_text.error().message + " at line ")) << text;
  }
  return from_value;
}

// A successful read gives a fixed phrase instead of touching error(), so a case that wrongly
// succeeds shows up as an ordinary mismatch of strings.
template <class Reader>
std::string refusal(std::string_view text, Reader reader) {
  const auto read = read_both(text, reader);
  return read ? std::string("(read without failure)") : read.error().message;
}

TEST(ReadLoginResult, OptionalMembersMayBeAbsentRequiredOnesMayNot) {
  // The unknown `extra` is ignored, and the three members left out come back as empty optionals.
  EXPECT_EQ(read_login_result(json(R"({"user":"u@x","api_key":"k","api_secret":"s","extra":1})")),
            (LoginResult{"u@x", std::nullopt, "k", "s", std::nullopt, std::nullopt}));
  // In the array form position decides the member, so all six elements must be present, even for
  // the optional members. The four-element case below is refused for that reason.
  EXPECT_EQ(read_login_result(json(R"(["u","U","k","s","device","seal"])")),
            (LoginResult{"u", "U", "k", "s", "device", "seal"}));
  // The two wrong-type cases differ on purpose: a number for `user` is quoted in the message,
  // while one for `api_key` is named only by its kind.
  const struct {
    std::string_view text;
    std::string_view message;
  } refused[] = {
      {R"({"user":"u","api_key":"k"})", "missing field `api_secret`"},
      {R"({"user":"u","api_key":"k","api_secret":"s","api_key":"k2"})", "duplicate field `api_key`"},
      {R"({"user":"u","api_key":5,"api_secret":"s"})", "invalid type: integer, expected a string"},
      {R"({"user":5,"api_key":"k","api_secret":"s"})", "invalid type: integer `5`, expected a string"},
      {R"(["u","U","k","s"])", "invalid length 4, expected struct LoginResult with 6 elements"},
  };
  for (const auto& c : refused) {
    const auto result = read_login_result(json(c.text));
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error().message, c.message) << c.text;
  }
}

TEST(ReadRekeyResult, ReadsTheDeviceKey) {
  EXPECT_EQ(read_rekey_result(json(R"({"user":"u","api_key":"k","api_secret":"s","key_kind":"device"})")),
            (RekeyResult{"u", "k", "s", "device", std::nullopt}));
  // `api_secret` is required here as well; only `key_kind` and the last member may be missing.
  EXPECT_EQ(read_rekey_result(json(R"({"user":"u","api_key":"k"})")).error().message, "missing field `api_secret`");
}

TEST(ReadCapabilities, ReadsLenientlyAroundARequiredUser) {
  // `user` alone is enough, and everything else must equal a default-built Capabilities.
  EXPECT_EQ(read_capabilities(json(R"({"user":"sync@x"})")), (Capabilities{.user = "sync@x"}));
  EXPECT_EQ(read_capabilities(json(R"({"protocol_version":1})")).error().message, "missing field `user`");
  // Odd values are converted or dropped, never refused. For the version, 2.9 is cut to 2, true
  // counts as 1, " 7 " is trimmed to 7 and "seven" falls back to 0. For the app version, the
  // number 15 becomes the text "15" and a blank string counts as absent. Feature flags take "yes",
  // 1 and true as on and 0 as off.
  const struct {
    std::string_view members;
    std::int64_t protocol_version;
    std::optional<std::string> app_version;
    Features features;
  } cases[] = {
      {R"("protocol_version":2.9)", 2, std::nullopt, {}},
      {R"("protocol_version":true)", 1, std::nullopt, {}},
      {R"("protocol_version":" 7 ")", 7, std::nullopt, {}},
      {R"("protocol_version":"seven")", 0, std::nullopt, {}},
      {R"("app_version":15)", 0, "15", {}},
      {R"("app_version":"   ")", 0, std::nullopt, {}},
      {R"("features":{"sales":"yes","returns":0,"fawtara":1,"verify_page":true})",
       0,
       std::nullopt,
       {.sales = true, .fawtara = true, .verify_page = true}},
      {R"("features":null)", 0, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    // Each case supplies members without braces, which are placed after a valid `user` so that the
    // required member is not what decides the outcome.
    const auto read = read_capabilities(json(std::string(R"({"user":"u",)") + std::string(c.members) + "}"));
    ASSERT_TRUE(read) << c.members << ": " << read.error().text();
    EXPECT_EQ(read->protocol_version, c.protocol_version) << c.members;
    EXPECT_EQ(read->app_version, c.app_version) << c.members;
    EXPECT_EQ(read->features, c.features) << c.members;
  }
}

TEST(ReadSignInAnswers, SecretsAreNeverQuotedInRefusals) {
  // The wrong values carry recognisable marks, 918273645 and zq81, in several places: as a number,
  // inside a nested map or list, and as a member name. A message that quotes any part of the value
  // would contain one of them.
  const struct {
    std::string_view member, value, kind;
  } cases[] = {
      {"api_secret", "918273645", "integer"},      {"api_secret", "918273645.5", "floating point"},
      {"api_secret", R"({"v":"zq81-kx"})", "map"}, {"api_secret", R"(["zq81-kx"])", "sequence"},
      {"api_key", "918273645", "integer"},         {"pin_seal_key", R"({"918273645":1})", "map"},
  };
  for (const auto& c : cases) {
    // Starts from a complete, valid answer, so the member replaced next is the only thing wrong
    // with it. `set` has to replace rather than append, otherwise the refusal would be about a
    // duplicate.
    JsonValue login = json(R"({"user":"u","api_key":"k","api_secret":"s","pin_seal_key":"p"})");
    login.set(c.member, json(c.value));
    JsonValue rekey = json(R"({"user":"u","api_key":"k","api_secret":"s","pin_seal_key":"p"})");
    rekey.set(c.member, json(c.value));
    const std::string message = fmt::format("invalid type: {}, expected a string", c.kind);
    // Written back to text because `refusal` takes text and reads it in both forms.
    const std::string login_text = write_json(login);
    const std::string rekey_text = write_json(rekey);
    // Covers the bare message from both readers and also the full text of a text read, since the
    // position added there must not bring the value with it.
    for (const std::string& error : {refusal(login_text, read_login_result), refusal(rekey_text, read_rekey_result),
                                     read_json_text(login_text, read_login_result).error().text()}) {
      EXPECT_TRUE(error.starts_with(message)) << c.member << " " << c.value << ": " << error;
      EXPECT_EQ(error.find("918273645"), std::string::npos) << error;
      EXPECT_EQ(error.find("zq81"), std::string::npos) << error;
    }
  }
  // A null in an optional position reads the same as an absent member.
  EXPECT_EQ(read_rekey_result(json(R"(["u","k","s","device",null])")),
            (RekeyResult{"u", "k", "s", "device", std::nullopt}));
}

TEST(ReadCreditStatusRecord, MissingAndNullMembersTakeTheirDefaults) {
  // No member is required here: an empty object gives the default record, and the next check shows
  // that nulls do the same.
  EXPECT_EQ(read_both("{}", read_credit_status_record), CreditStatusRecord{});
  EXPECT_EQ(read_both(R"({"outstanding":null,"credit_limit":null,"credit_enabled":null,"credit_days":null})",
                      read_credit_status_record),
            CreditStatusRecord{});
  // Amounts may come as strings or numbers, so "500" and 120.5 both become decimals, and the
  // number 1 turns `credit_enabled` on.
  EXPECT_EQ(
      read_both(R"({"credit_limit":"500","outstanding":120.5,"as_of":"2026-03-01 10:00:00",)"
                R"("credit_enabled":1,"overdue":"20.25","oldest_unpaid":"2026-01-15","credit_days":30,"x":[]})",
                read_credit_status_record),
      (CreditStatusRecord{dec("500"), dec("120.5"), "2026-03-01 10:00:00", true, dec("20.25"), "2026-01-15", 30}));
  // The array form follows the struct's member order. Zero in second place is a real amount of 0,
  // whereas the nulls leave their members empty.
  EXPECT_EQ(read_both(R"(["500",0,null,false,null,null,7])", read_credit_status_record),
            (CreditStatusRecord{dec("500"), dec("0"), std::nullopt, false, std::nullopt, std::nullopt, 7}));
}

TEST(ReadCreditStatusRecord, LenientMembers) {
  // 4294967295 is the largest u32 and is kept. One more, a number beyond 64 bits and -1 are all
  // read as absent instead of wrapping round or failing. For the flag, "yes" is true and "Y" is
  // false, while a list is absent. A blank date is absent, yet " 2026-03-01 " keeps its spaces.
  const struct {
    std::string_view members;
    std::optional<std::uint32_t> credit_days;
    std::optional<bool> credit_enabled;
    std::optional<std::string> as_of;
  } cases[] = {
      {R"("credit_days":0)", 0, std::nullopt, std::nullopt},
      {R"("credit_days":4294967295)", 4294967295U, std::nullopt, std::nullopt},
      {R"("credit_days":4294967296)", std::nullopt, std::nullopt, std::nullopt},
      {R"("credit_days":184467440737095516160)", std::nullopt, std::nullopt, std::nullopt},
      {R"("credit_days":-1)", std::nullopt, std::nullopt, std::nullopt},
      {R"("credit_enabled":"yes")", std::nullopt, true, std::nullopt},
      {R"("credit_enabled":"Y")", std::nullopt, false, std::nullopt},
      {R"("credit_enabled":0)", std::nullopt, false, std::nullopt},
      {R"("credit_enabled":[true])", std::nullopt, std::nullopt, std::nullopt},
      {R"("as_of":"   ")", std::nullopt, std::nullopt, std::nullopt},
      {R"("as_of":{"t":1})", std::nullopt, std::nullopt, std::nullopt},
      {R"("as_of":20260301)", std::nullopt, std::nullopt, "20260301"},
      {R"("as_of":" 2026-03-01 ")", std::nullopt, std::nullopt, " 2026-03-01 "},
  };
  for (const auto& c : cases) {
    // Doubled braces are literal braces to fmt, so "credit_days":0 becomes {"credit_days":0}.
    const auto read = read_both(fmt::format("{{{}}}", c.members), read_credit_status_record);
    ASSERT_TRUE(read) << c.members << ": " << read.error().message;
    EXPECT_EQ(read->credit_days, c.credit_days) << c.members;
    EXPECT_EQ(read->credit_enabled, c.credit_enabled) << c.members;
    EXPECT_EQ(read->as_of, c.as_of) << c.members;
  }
}

TEST(ReadCreditStatusRecord, Refusals) {
  // The leniency has limits: a whole number out of range for `credit_days` is dropped, but a
  // fraction such as 30.5 or the string "30" fails the record. The array form needs all seven
  // elements although every member is optional.
  const struct {
    std::string_view text, message;
  } cases[] = {
      {R"({"outstanding":"lots"})", R"(invalid decimal: "lots")"},
      {R"({"credit_limit":[1]})", "invalid decimal: [1]"},
      {R"({"credit_days":30.5})", "invalid type: floating point `30.5`, expected u32"},
      {R"({"credit_days":"30"})", R"(invalid type: string "30", expected u32)"},
      {R"({"outstanding":1,"outstanding":2})", "duplicate field `outstanding`"},
      {R"([null,0,null,null,null,null])", "invalid length 6, expected struct CreditStatusRecord with 7 elements"},
      {R"("ok")", R"(invalid type: string "ok", expected struct CreditStatusRecord)"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.text, read_credit_status_record), c.message) << c.text;
}

TEST(ReadOpenInvoicesAnswer, ReadsTheAnswerAndItsRows) {
  EXPECT_EQ(read_both("{}", read_open_invoices_answer), OpenInvoicesAnswer{});
  // A null list of invoices is taken as an empty one, so the result equals the default answer.
  EXPECT_EQ(read_both(R"({"invoices":null,"customer":null,"outstanding":null})", read_open_invoices_answer),
            OpenInvoicesAnswer{});
  // Mixes the accepted spellings in one answer: amounts as strings and numbers, `more` as the
  // string "1", and `pending` as "yes".
  const auto read = read_both(R"({"customer":"CUST-1","outstanding":"45.10","advance":5,"as_of":"2026-03-01",)"
                              R"("more":"1","offline":true,"invoices":[{"name":"SINV-1","outstanding":"40.1"},)"
                              R"({"local_id":"l-2","pending":"yes","grand_total":5}]})",
                              read_open_invoices_answer);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->customer, "CUST-1");
  // "45.10" was read and must equal 45.1, so a trailing zero makes no difference to this
  // comparison.
  EXPECT_EQ(read->outstanding, dec("45.1"));
  EXPECT_EQ(read->advance, dec("5"));
  EXPECT_EQ(read->as_of, "2026-03-01");
  EXPECT_TRUE(read->more);
  EXPECT_TRUE(read->offline);
  // The expected rows set only what the text gave, leaving the other members at their defaults.
  OpenInvoiceRow first;
  first.name = "SINV-1";
  first.outstanding = dec("40.1");
  OpenInvoiceRow second;
  second.local_id = "l-2";
  second.grand_total = dec("5");
  second.pending = true;
  EXPECT_EQ(read->invoices, (std::vector<OpenInvoiceRow>{first, second}));
  EXPECT_EQ(read_both(R"(["C",1,2,null,false,null,false])", read_open_invoices_answer),
            (OpenInvoicesAnswer{.customer = "C", .outstanding = dec("1"), .advance = dec("2")}));
}

TEST(ReadOpenInvoicesAnswer, Refusals) {
  // Builds an answer holding n empty rows. An empty object is a valid row, so the number of rows
  // is all that can cause a refusal.
  const auto rows = [](std::size_t n) {
    std::string text = R"({"invoices":[)";
    for (std::size_t i = 0; i < n; ++i) text += i == 0 ? "{}" : ",{}";
    return text + "]}";
  };
  // Exactly the maximum is still accepted; the first case below adds one row, 1001 against a limit
  // of 1000, and is refused.
  EXPECT_EQ(read_both(rows(kMaxOpenInvoiceRows), read_open_invoices_answer)->invoices.size(), kMaxOpenInvoiceRows);
  // A single unreadable row fails the whole answer, with the row's own message passed up
  // unchanged.
  const struct {
    std::string text;
    std::string_view message;
  } cases[] = {
      {rows(kMaxOpenInvoiceRows + 1), "invalid length 1001, expected at most 1000 open invoices"},
      {R"({"invoices":{}})", "invalid type: map, expected a sequence"},
      {R"({"invoices":[{"outstanding":"x"}]})", R"(invalid decimal: "x")"},
      {R"({"invoices":[5]})", "invalid type: integer `5`, expected struct OpenInvoiceRow"},
      {R"({"advance":true,"advance":1})", "duplicate field `advance`"},
      {R"(["C",1,2,null,false,null])", "invalid length 6, expected struct OpenInvoicesAnswer with 7 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.text, read_open_invoices_answer), c.message) << c.text;
}

TEST(Workspace, WrittenInMemberOrderAndReadBack) {
  // The quotation marks in the name check that the writer escapes them and that reading the text
  // back restores them.
  const Workspace site{"https://erp.example.com", "Main \"Hall\""};
  const std::string text = workspace_json(site);
  EXPECT_EQ(text, R"({"url":"https://erp.example.com","name":"Main \"Hall\""})");
  EXPECT_EQ(read_both(text, read_workspace), site);
  EXPECT_EQ(read_both(R"(["https://a","A"])", read_workspace), (Workspace{"https://a", "A"}));
  // Both members are required and must be strings, so a null name is an error here, not an absent
  // value.
  const struct {
    std::string_view text, message;
  } refused[] = {
      {R"({"url":"https://a"})", "missing field `name`"},
      {R"({"url":5,"name":"A"})", "invalid type: integer `5`, expected a string"},
      {R"({"url":"https://a","name":null})", "invalid type: null, expected a string"},
      {R"({"url":"a","name":"A","url":"b"})", "duplicate field `url`"},
      {R"(["https://a"])", "invalid length 1, expected struct Workspace with 2 elements"},
      {"null", "invalid type: null, expected struct Workspace"},
  };
  for (const auto& c : refused) EXPECT_EQ(refusal(c.text, read_workspace), c.message) << c.text;
}

}  // namespace
}  // namespace pos
