#include "restaurant-core/src/service/expenses/bill_photo_pass.hpp"

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/base/base64.hpp"
#include "pos-core/src/erp/client.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/tests/support/https_server.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/gateway/hub_extension.hpp"
#include "restaurant-core/src/service/expenses/expense_service.hpp"
#include "restaurant-core/tests/support/day_till.hpp"

namespace restaurant {
namespace {

using pos::testing::ScriptedReply;

constexpr std::string_view kPath = "/api/method/tovira_restaurant.api.expenses.attach_photo";

std::string jpeg_text(char fill) {
  std::string bytes(64, fill);
  bytes[0] = static_cast<char>(0xFF);
  bytes[1] = static_cast<char>(0xD8);
  bytes[2] = static_cast<char>(0xFF);
  return pos::encode_base64({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

class PhotoTill : public testing::DayTill {
 public:
  PhotoTill() : DayTill(R"({"day_open_required":false,"expenses":{"enabled":true}})") {
    till.on_database([](pos::Connection& db) {
      db.execute(
          "INSERT INTO rest_master (entity, name, record_json, disabled, sort_order, updated_at) VALUES "
          "('expense_category', 'GAS', '{\"id\":\"GAS\",\"name\":\"GAS\",\"title\":\"Gas\"}', 0, 0, 'x')");
    });
  }

  // A new expense with a photo, booked by ERPNext when `booked`.
  std::string add(char fill, bool booked) {
    pos::ExpenseInput in;
    in.mode_of_payment = "Cash";
    in.lines = {{.category = "GAS", .description = std::nullopt, .amount = "5"}};
    in.photo = jpeg_text(fill);
    const auto view = expense_add(service, in, std::nullopt);
    if (!view) throw std::runtime_error(view.error().message);
    if (booked) {
      till.on_database([&](pos::Connection& db) {
        db.execute("UPDATE rest_expense SET erp_name = 'PE-' || local_id WHERE local_id = ?1", view->local_id);
      });
    }
    return view->local_id;
  }

  std::string photo(const std::string& id) {
    return texts(fmt::format("SELECT photo_state || '|' || photo_attempts || '|' || COALESCE(photo_error, '-') "
                             "FROM rest_expense WHERE local_id = '{}'",
                             id))
        .at(0);
  }

  void link_to(const pos::testing::TestHttpsServer& site, const pos::testing::TestCertificate& certificate) {
    const pos::ErpConnector connector(
        pos::MethodPrefixes{.default_prefix = "tovira_pos_api.api.", .further = {std::string(kRestaurantMethodPrefix)}},
        pos::TlsConfig{.ca_file = certificate.cert_file});
    auto client = connector.connect(site.base_url(), "till-key", "till-secret");
    if (!client) throw std::runtime_error(client.error().message);
    till.app().set_erp_link(std::move(*client));
  }
};

TEST(BillPhotoPass, SendsBookedPhotosAndRecordsWhatTheSiteAnswers) {
  pos::testing::TempDir certs;
  const auto certificate = pos::testing::TestCertificate::make(certs.path());
  pos::testing::TestHttpsServer site(certificate);
  PhotoTill till;
  const std::string sent = till.add('a', true);
  const std::string refused = till.add('b', true);
  const std::string server_error = till.add('c', true);
  const std::string unbooked = till.add('d', false);
  const std::string forbidden = till.add('e', true);
  std::atomic<int> calls = 0;
  site.on(std::string(kPath), [&](const pos::testing::RecordedRequest& request) {
    ++calls;
    const pos::JsonValue body = pos::parse_json(request.body).value();
    const std::string id = body.find("local_id")->as_string();
    if (id == sent) return ScriptedReply::json(200, R"({"message":{"file":"/files/bill.jpg"}})");
    if (id == refused) return ScriptedReply::json(417, R"({"exception":"The photo is not wanted"})");
    if (id == forbidden) return ScriptedReply::json(403, R"({"exception":"Not permitted"})");
    return ScriptedReply::json(500, R"({"exception":"Down"})");
  });
  // With no server set up yet the photos wait and no attempt counts.
  send_bill_photos(till.service);
  EXPECT_EQ(till.photo(sent), "pending|0|-");
  till.link_to(site, certificate);
  {
    const pos::testing::LogCapture quiet;
    send_bill_photos(till.service);
  }
  EXPECT_EQ(calls.load(), 4) << "the unbooked expense's photo waits";
  const pos::JsonValue first = pos::parse_json(site.requests().at(0).body).value();
  std::vector<std::string> keys;
  for (const auto& [key, value] : first.members()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"device_id", "local_id", "photo", "sha256"}));
  EXPECT_EQ(till.photo(sent).substr(0, 7), "sent|0|");
  EXPECT_EQ(till.photo(refused).substr(0, 9), "failed|1|");
  EXPECT_EQ(till.photo(forbidden).substr(0, 9), "failed|1|");
  EXPECT_EQ(till.photo(server_error).substr(0, 10), "pending|1|");
  EXPECT_EQ(till.photo(unbooked), "pending|0|-");

  // The 20th failure gives up.
  till.till.on_database([&](pos::Connection& db) {
    db.execute("UPDATE rest_expense SET photo_attempts = 19 WHERE local_id = ?1", server_error);
  });
  {
    const pos::testing::LogCapture quiet;
    send_bill_photos(till.service);
  }
  EXPECT_EQ(till.photo(server_error).substr(0, 10), "failed|20|");
}

TEST(BillPhotoPass, ATerminalSendsThroughItsHubAndWaitsWhileItIsAway) {
  PhotoTill till;
  const std::string id = till.add('a', true);
  auto& hub = *till.till.stand_ins.hub;
  hub.role = pos::DeviceRole::terminal;
  send_bill_photos(till.service);
  ASSERT_EQ(hub.calls.size(), 1u);
  EXPECT_EQ(hub.calls[0].request, "expense_photo");
  EXPECT_EQ(till.photo(id), "pending|0|-") << "nothing counted while the hub is away";

  hub.handler = [](std::string_view, const pos::JsonValue&) -> Result<HubReply> {
    return HubReply::answered(pos::parse_json(R"({"file":"/files/bill.jpg"})").value());
  };
  send_bill_photos(till.service);
  EXPECT_EQ(till.photo(id).substr(0, 5), "sent|");
}

}  // namespace
}  // namespace restaurant
