/*
 * Checks the saving and listing of service providers on the till. save_provider_job validates the
 * input against the stored providers, writes a master record, marks it pending in rest_meta and
 * puts an event in the outbox; provider_list_job reads the records back together with that mark.
 * The outbox knows a provider by its provider_local_id, which has a test of its own.
 */
#include "restaurant-core/src/outlet_edit/providers.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "pos-core/src/repo/sync/outbox_queries.hpp"
#include "restaurant-core/tests/support/outlet_edit_till.hpp"

namespace restaurant {
namespace {

using ::testing::ElementsAre;
using testing::json;

AdminProviderInput input(std::string provider_name) {
  AdminProviderInput in;
  in.provider_name = std::move(provider_name);
  return in;
}

class ProviderSave : public ::testing::Test {
 protected:
  Result<std::string> save(const AdminProviderInput& in) {
    return save_provider_job(till.db, till.registry, in, "mona", till.clock);
  }

  // A save that goes through gives "saved " and the name, so a case that was wrongly accepted
  // cannot pass for a refusal.
  std::string refusal(const AdminProviderInput& in) {
    auto saved = save(in);
    return saved ? "saved " + *saved : saved.error().message;
  }

  testing::OutletEditTill till;
};

TEST_F(ProviderSave, ANewProviderIsKeptPendingAndQueuedUnderItsLocalId) {
  // The highest stored sort order is 10, so the new provider gets 11 and the one after it 12; the
  // count of providers plays no part.
  till.master("service_provider", R"({"name":"Careem","sort_order":3})");
  till.master("service_provider", R"({"name":"Talabat","sort_order":10})");
  AdminProviderInput in = input(" Rider Co ");
  in.commission_percent = "12.50";
  ASSERT_EQ(save(in), "Rider Co");

  const auto record = till.record("service_provider", "Rider Co");
  ASSERT_TRUE(record.has_value());
  // A percentage loses its trailing zero, 12.50 to 12.5, and an amount not given is 0. The price
  // list, which the input does not give, is named after the provider.
  EXPECT_EQ(pos::write_json(*record),
            R"({"price_list":"Rider Co Prices","name":"Rider Co","provider_name":"Rider Co","provider_name_ar":null,)"
            R"("commission_percent":"12.5","commission_type":"percent","commission_amount":"0","enabled":1,)"
            R"("sort_order":11})");
  EXPECT_EQ(till.meta("provider_pending:Rider Co"), "1");
  // The space rules out the name as an id, so the event is found under the hashed one.
  const auto event = pos::latest_outbox_event_state(till.db, "Tovira Service Provider", "P-4ae0ec2d6cdde7e7").value();
  ASSERT_TRUE(event.has_value());
  // Read while the outbox holds one row; after the second save below, this query would have two to
  // choose from.
  EXPECT_EQ(std::get<0>(*till.db.query_row<std::string>("SELECT label FROM sync_outbox")),
            "Service provider Rider Co · upsert");
  const auto payload = json(std::get<0>(*till.db.query_row<std::string>("SELECT payload_json FROM sync_outbox")));
  EXPECT_EQ(payload.find("approved_by")->as_string(), "mona");
  // The input had no name, and the payload passes that on, although the record is kept under Rider
  // Co.
  EXPECT_TRUE(payload.find("name")->is_null());
  EXPECT_EQ(payload.find("at")->as_string(), "2027-01-15T08:00:00Z");

  AdminProviderInput other = input("Rider-2");
  other.commission_type = "fixed";
  other.commission_amount = "2.500";
  ASSERT_EQ(save(other), "Rider-2");
  EXPECT_TRUE(pos::latest_outbox_event_state(till.db, "Tovira Service Provider", "Rider-2").value().has_value());
  // An amount is stored with two places, so 2.500 becomes 2.50, where a percentage would drop its
  // zeros.
  EXPECT_EQ(till.record("service_provider", "Rider-2")->find("commission_amount")->as_string(), "2.50");
  EXPECT_EQ(till.record("service_provider", "Rider-2")->find("sort_order")->as_int64(), 12);
}

TEST_F(ProviderSave, RefusesBeforeWritingAnything) {
  // The last cases but one clash with this record: careem with its provider name and careem-1 with
  // its name, both without regard to case.
  till.master("service_provider", R"({"name":"CAREEM-1","provider_name":"Careem"})");
  const auto with = [](std::string name, auto change) {
    AdminProviderInput in = input(std::move(name));
    change(in);
    return in;
  };
  struct Case {
    AdminProviderInput in;
    std::string message;
  };
  // The percentage is checked even when the type is fixed, as 150 shows. Its decimals are counted
  // as written, so 12.500 is refused though it equals 12.5, while an amount of 2.500 is accepted
  // in the test above.
  const std::vector<Case> cases = {
      {input(" "), "Enter the provider's name"},
      {input(std::string(134, 'a')), "A provider's name has at most 133 characters"},
      {with("Rider",
            [](AdminProviderInput& in) {
              // The optional starts empty and has to hold a text before += can add to it. The
              // result is 134 letters, one over the limit.
              in.provider_name_ar = "";
              for (int i = 0; i < 134; ++i) *in.provider_name_ar += "ع";
            }),
       "A provider's name has at most 133 characters"},
      {input("Rider <b>"), "A provider's name cannot have < or >"},
      {with("Rider", [](AdminProviderInput& in) { in.commission_percent = "ten"; }), "The commission is not a number"},
      {with("Rider",
            [](AdminProviderInput& in) {
              in.commission_type = "fixed";
              in.commission_percent = "150";
            }),
       "The commission must be 0 to 100"},
      {with("Rider", [](AdminProviderInput& in) { in.commission_percent = "12.500"; }),
       "The commission has at most 2 decimals"},
      {with("Rider", [](AdminProviderInput& in) { in.commission_type = "each"; }),
       "Choose a percentage or a fixed amount"},
      {with("Rider", [](AdminProviderInput& in) { in.commission_amount = "x"; }),
       "The commission per order is not a number"},
      {with("Rider", [](AdminProviderInput& in) { in.commission_amount = "-1"; }),
       "The commission per order cannot be less than 0"},
      {with("Rider", [](AdminProviderInput& in) { in.commission_amount = "2.505"; }),
       "The commission per order has at most 2 decimals"},
      {input("careem"), "Another service provider is called careem"},
      {input("careem-1"), "Another service provider is called careem-1"},
      {with("Rider", [](AdminProviderInput& in) { in.name = "Nobody"; }), "Service provider Nobody not found"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.in), c.message) << c.in.provider_name;
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM sync_outbox"), 0);
  // The one record is the provider stored at the start.
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM rest_master"), 1);
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM rest_meta WHERE key LIKE 'provider_pending:%'"), 0);
}

TEST_F(ProviderSave, AChangeKeepsWhatTheBackOfficeSentAndItsSortOrder) {
  till.master("service_provider",
              R"({"name":"CAREEM-1","provider_name":"Careem","price_list":"Careem List","shared":1,"sort_order":4,)"
              R"("enabled":0})");
  // The new provider name matches the stored one but for case. That is no clash, since it belongs
  // to the same record, which is found by its name once the blanks are trimmed.
  AdminProviderInput in = input("CAREEM");
  in.name = " CAREEM-1 ";
  ASSERT_EQ(save(in), "CAREEM-1");
  const auto record = till.record("service_provider", "CAREEM-1");
  EXPECT_EQ(record->find("price_list")->as_string(), "Careem List");
  EXPECT_EQ(record->find("shared")->as_int64(), 1);
  EXPECT_EQ(record->find("sort_order")->as_int64(), 4);
  // The input leaves enabled unset, so the provider stays off; a new one would be on.
  EXPECT_EQ(record->find("enabled")->as_int64(), 0);
  EXPECT_EQ(record->find("provider_name")->as_string(), "CAREEM");
}

TEST_F(ProviderSave, AnOlderBackOfficeTakesNoProvidersFromTheTill) {
  const std::string message =
      "Update tovira_restaurant on ERPNext to 0.5.1 to add providers from the till, or add them in ERPNext "
      "(Tovira Service Provider)";
  // 6 is too low, a missing version counts as too old, and the text 7.5 is refused although it is
  // above 7. Below, the text 7 passes with blanks around it.
  for (const std::string_view settings : {R"({"schema_version":6})", R"({})", R"({"schema_version":"7.5"})"}) {
    till.set_outlet(settings);
    EXPECT_EQ(refusal(input("Rider")), message) << settings;
  }
  till.set_outlet(R"({"schema_version":" 7 "})");
  EXPECT_EQ(refusal(input("Rider")), "saved Rider");
}

TEST(ProviderLocalId, AnEditableNameIsItsOwnIdElseItsHash) {
  EXPECT_EQ(provider_local_id("Rider-2"), "Rider-2");
  EXPECT_EQ(provider_local_id("Rider Co"), "P-4ae0ec2d6cdde7e7");
  // The hashed id is 18 bytes of letters, digits and a hyphen, so it keeps to the rule for
  // editable codes itself.
  EXPECT_THAT(provider_local_id("كريم"), ::testing::MatchesRegex("P-[0-9a-f]{16}"));
}

TEST(ProviderList, ShowsCommissionTextsAndWhetherTheBackOfficeHasAnswered) {
  testing::OutletEditTill till;
  till.master("service_provider",
              R"({"name":"B","commission_percent":12.5,"commission_type":" fixed ","commission_amount":"2.5",)"
              R"("sort_order":1})");
  // Here enabled is the text 0 and reads as off; where it is missing, as in B and C, the provider
  // is on.
  till.master("service_provider", R"({"name":"A","sort_order":1,"enabled":"0"})");
  till.master("service_provider", R"({"name":"C","sort_order":0})");
  ASSERT_TRUE(rest_meta_set(till.db, "provider_pending:A", "1"));
  // B has no mark to clear, and clearing it has to succeed all the same.
  ASSERT_TRUE(rest_meta_clear(till.db, "provider_pending:B"));
  // Ordered by sort order, then name: C has 0, and A comes before B at 1 although it was stored
  // later. A missing provider name falls back to the record's name.
  EXPECT_EQ(pos::write_json(provider_list_json(provider_list_job(till.db).value())),
            R"([{"name":"C","providerName":"C","providerNameAr":null,"priceList":"","enabled":true,"sortOrder":0,)"
            R"("commissionPercent":"0","commissionType":"percent","commissionAmount":"0.00","pending":false},)"
            R"({"name":"A","providerName":"A","providerNameAr":null,"priceList":"","enabled":false,"sortOrder":1,)"
            R"("commissionPercent":"0","commissionType":"percent","commissionAmount":"0.00","pending":true},)"
            R"({"name":"B","providerName":"B","providerNameAr":null,"priceList":"","enabled":true,"sortOrder":1,)"
            R"("commissionPercent":"12.5","commissionType":"fixed","commissionAmount":"2.50","pending":false}])");
}

}  // namespace
}  // namespace restaurant
