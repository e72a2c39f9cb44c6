/*
 * Checks how a cashier record is read into a typed value and how the PIN hash inside the raw JSON
 * record is replaced by the form a till keeps. The second step maps JSON to JSON and depends on
 * the sealing code for plain hashes, so its results vary with whether a key is at hand. Both tests
 * are tables of inputs and expected outputs.
 */
#include "pos-core/src/records/staff/cashier_record.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/record.hpp"
#include "pos-core/src/records/staff/pin_hash.hpp"
#include "pos-core/tests/support/json_reads.hpp"

namespace pos {
namespace {

using testing::failure_message;
using testing::json;

TEST(CashierRecord, Reads) {
  // An absent `enabled` means true, while null, "no" and 0 mean false. Roles that are not strings
  // are dropped one by one, and a `roles` that is not an array gives an empty list instead of a
  // refusal.
  const struct {
    std::string_view text;
    bool enabled;
    std::vector<std::string> roles;
  } cases[] = {
      {R"({"name":"u"})", true, {}},
      {R"({"name":"u","enabled":null})", false, {}},
      {R"({"name":"u","enabled":"no"})", false, {}},
      {R"({"name":"u","enabled":0})", false, {}},
      {R"({"name":"u","enabled":"1"})", true, {}},
      {R"({"name":"u","roles":["Cashier",5,null]})", true, {"Cashier"}},
      {R"({"name":"u","roles":"Cashier"})", true, {}},
  };
  for (const auto& c : cases) {
    const auto value = read_cashier_record(json(c.text));
    // The same text is read once through a parsed JSON value and once directly, and both ways must
    // give equal records.
    const auto text = read_json_text(c.text, read_cashier_record);
    ASSERT_TRUE(value && text) << c.text;
    EXPECT_EQ(*value, *text) << c.text;
    EXPECT_EQ(value->enabled, c.enabled) << c.text;
    EXPECT_EQ(value->roles, c.roles) << c.text;
  }
  const auto full = read_cashier_record(
      json(R"({"name":"ali@x","full_name":"Ali","pin_hash":" ","modified":"2026-01-02 10:00:00"})"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->full_name, "Ali");
  // A blank hash counts as no hash at all.
  EXPECT_EQ(full->pin_hash, std::nullopt);
  EXPECT_EQ(full->modified, "2026-01-02 10:00:00");
  EXPECT_EQ(failure_message(read_cashier_record(json(R"({"full_name":"Ali"})"))), "missing field `name`");
}

TEST(CashierPinFromRecord, GivesTheTillsFormOfTheHash) {
  const PinKey key(std::vector<unsigned char>(32, 0x11));
  const std::string plain =
      "pbkdf2_sha256$120000$WlpaWlpaWlpaWlpaWlpaWg==$p6enp6enp6enp6enp6enp6enp6enp6enp6enp6enp6c=";
  const std::string short_digest = "pbkdf2_sha256$120000$WlpaWlpaWlpaWlpaWlpaWg==$AQEBAQEBAQEBAQEBAQEBAQ==";
  const std::string sealed =
      "tovira_pin1$0a1b2c3d$120000$WlpaWlpaWlpaWlpaWlpaWg==$p6enp6enp6enp6enp6enp6enp6enp6enp6enp6enp6c=";
  // Computed with the sealing function, so the table checks that the record step uses it; the
  // exact seal text is pinned in the PIN hash tests.
  const std::string resealed = pin_seal_digest(plain, key).value();
  // A sealed hash passes through trimmed, with or without a key. A plain one is sealed if there is
  // a key and becomes null if there is none, so it never comes out plain in these rows. A digest
  // too short to seal, a malformed text or a number also becomes null, and an absent member is
  // added as null. Input that is not an object comes back unchanged.
  const struct {
    std::string in;
    const PinKey* key;
    std::string out;
  } cases[] = {
      {R"({"name":"u"})", nullptr, R"({"name":"u","pin_hash":null})"},
      {R"({"name":"u"})", &key, R"({"name":"u","pin_hash":null})"},
      {R"({"name":"u","pin_hash":" )" + sealed + R"( "})", nullptr, R"({"name":"u","pin_hash":")" + sealed + R"("})"},
      {R"({"name":"u","pin_hash":" )" + sealed + R"( "})", &key, R"({"name":"u","pin_hash":")" + sealed + R"("})"},
      {R"({"name":"u","pin_hash":")" + plain + R"("})", nullptr, R"({"name":"u","pin_hash":null})"},
      {R"({"name":"u","pin_hash":" )" + plain + R"( "})", &key, R"({"name":"u","pin_hash":")" + resealed + R"("})"},
      {R"({"name":"u","pin_hash":")" + short_digest + R"("})", &key, R"({"name":"u","pin_hash":null})"},
      {R"({"pin_hash":"tovira_pin1$zz","name":"u"})", &key, R"({"pin_hash":null,"name":"u"})"},
      {R"({"name":"u","pin_hash":5})", &key, R"({"name":"u","pin_hash":null})"},
      {R"(["u"])", &key, R"(["u"])"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cashier_pin_from_record(json(c.in), c.key), json(c.out)) << c.in << (c.key ? " with key" : "");
  }
}

}  // namespace
}  // namespace pos
