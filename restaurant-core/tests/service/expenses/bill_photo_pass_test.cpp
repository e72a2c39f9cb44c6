#include "restaurant-core/src/service/expenses/bill_photo_pass.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/base/base64.hpp"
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

// Makes 64 bytes that begin with FF D8 FF, the mark of a JPEG file, and encodes them as base64.
// The fill character makes each photo's content different.
std::string jpeg_text(char fill) {
  std::string bytes(64, fill);
  bytes[0] = static_cast<char>(0xFF);
  bytes[1] = static_cast<char>(0xD8);
  bytes[2] = static_cast<char>(0xFF);
  return pos::encode_base64({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

// A till with expenses switched on and a single category, GAS, which `add` needs for its expense
// line. The base class is built first, so `till` can already be used in the constructor's body.
class PhotoTill : public testing::DayTill {
 public:
  explicit PhotoTill(SetupLinks links = {})
      : DayTill(R"({"day_open_required":false,"expenses":{"enabled":true}})", std::move(links)) {
    till.on_database([](pos::Connection& db) {
      db.execute(
          "INSERT INTO rest_master (entity, name, record_json, disabled, sort_order, updated_at) VALUES "
          "('expense_category', 'GAS', '{\"id\":\"GAS\",\"name\":\"GAS\",\"title\":\"Gas\"}', 0, 0, 'x')");
    });
  }

  // A new expense with a photo, booked by ERPNext when `booked`.
  std::string add(char fill, bool booked) {
    // Errors are thrown here because the method returns the new id, and an ASSERT works only in a
    // function that returns nothing.
    pos::ExpenseInput in;
    in.mode_of_payment = "Cash";
    in.lines = {{.category = "GAS", .description = std::nullopt, .amount = "5"}};
    in.photo = jpeg_text(fill);
    const auto view = expense_add(service, in, std::nullopt);
    if (!view) throw std::runtime_error(view.error().message);
    if (booked) {
      till.on_database([&](pos::Connection& db) {
        // Filling in erp_name is what makes the expense count as booked. Without it the photo is
        // left waiting.
        db.execute("UPDATE rest_expense SET erp_name = 'PE-' || local_id WHERE local_id = ?1", view->local_id);
      });
    }
    return view->local_id;
  }

  std::string photo(const std::string& id) {
    // Reads as state, attempts and error, for example pending|0|- for a photo not yet tried.
    // COALESCE is needed because in SQLite joining text with NULL makes the whole result NULL.
    return texts(fmt::format("SELECT photo_state || '|' || photo_attempts || '|' || COALESCE(photo_error, '-') "
                             "FROM rest_expense WHERE local_id = '{}'",
                             id))
        .at(0);
  }

  // The device registered with `site` as its server, and its token kept.
  void register_with(const std::string& site) {
    // The address is stored as the server's URL and is also the key under which the token is kept,
    // so both must use the same string.
    till.on_database(
        [&](pos::Connection& db) { db.execute("UPDATE device_profile SET server_url = ?1 WHERE id = 1", site); });
    if (!till.app().config().secret_store->set_secret(site, "till-key:till-secret")) {
      throw std::runtime_error("token not kept");
    }
  }
};

// Each of the seven booked photos gets a different answer in a single pass. Answers 417, 403 and
// 302 fail the photo at once, while 500, 503 and a reply without a file leave it pending with one
// attempt counted. Success counts no attempt.
TEST(BillPhotoPass, SendsBookedPhotosAndRecordsWhatTheSiteAnswers) {
  pos::testing::TempDir certs;
  const auto certificate = pos::testing::TestCertificate::make(certs.path());
  pos::testing::TestHttpsServer site(certificate);
  // The test certificate is given as the CA file, since the till's TLS check would otherwise
  // reject the local server.
  PhotoTill till(SetupLinks{.gateway = std::nullopt,
                            .server_directory_url = std::nullopt,
                            .server_tls = pos::TlsConfig{.ca_file = certificate.cert_file}});
  // Each booked photo's answer, and what the expense then shows.
  const struct {
    ScriptedReply reply;
    std::string shows;
  } cases[] = {
      {ScriptedReply::json(200, R"({"message":{"file":"/files/bill.jpg"}})"), "sent|0|"},
      {ScriptedReply::json(417, R"({"exception":"frappe.ValidationError: The photo is not wanted"})"),
       "failed|1|The photo is not wanted"},
      {ScriptedReply::json(403, "{}"), "failed|1|The server refused: not permitted"},
      {ScriptedReply::json(500, R"({"exception":"Down"})"), "pending|1|Down"},
      {ScriptedReply::json(503, R"({"exception":"Down"})"),
       "pending|1|Needs internet: outlet settings are changed on the server, which cannot be reached now"},
      {ScriptedReply::json(200, R"({"message":{"name":"x"}})"), "pending|1|The server gave no file for the photo"},
      // A redirect is not followed: a refusal.
      {[] {
         ScriptedReply moved = ScriptedReply::json(302, "not json");
         moved.headers.emplace_back("Location", "https://elsewhere.test/");
         return moved;
       }(),
       "failed|1|The server refused the change"},
  };
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < std::size(cases); ++i) ids.push_back(till.add(static_cast<char>('a' + i), true));
  const std::string unbooked = till.add('z', false);
  // The counter is atomic because the handler runs on another thread than the one that sends the
  // photos.
  std::atomic<int> calls = 0;
  site.on(std::string(kPath), [&](const pos::testing::RecordedRequest& request) {
    ++calls;
    const pos::JsonValue body = pos::parse_json(request.body).value();
    const std::string id = body.find("local_id")->as_string();
    // The reply is chosen by the expense's id and not by the order of arrival, so the pass may
    // send the photos in any order.
    return cases[std::ranges::find(ids, id) - ids.begin()].reply;
  });
  // With no server set up yet the photos wait and no attempt counts.
  send_bill_photos(till.service);
  EXPECT_EQ(till.photo(ids[0]), "pending|0|-");
  till.register_with(site.base_url());
  {
    const pos::testing::LogCapture quiet;
    send_bill_photos(till.service);
  }
  // One call for each booked photo also shows that a pass does not repeat a failed send.
  EXPECT_EQ(calls.load(), static_cast<int>(std::size(cases))) << "the unbooked expense's photo waits";
  const pos::testing::RecordedRequest first = site.requests().at(0);
  EXPECT_EQ(first.header("authorization"), "token till-key:till-secret");
  EXPECT_EQ(first.header("user-agent"), "tovira-restaurant/0.11.2");
  const pos::JsonValue body = pos::parse_json(first.body).value();
  std::vector<std::string> keys;
  for (const auto& [key, value] : body.members()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"device_id", "local_id", "photo", "sha256"}));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Only the start of the text is compared, as long as the expected part. For the photo that was
    // sent this leaves the error column open.
    EXPECT_EQ(till.photo(ids[i]).substr(0, cases[i].shows.size()), cases[i].shows) << i;
  }
  EXPECT_EQ(till.photo(unbooked), "pending|0|-");

  // The 20th failure gives up.
  till.till.on_database([&](pos::Connection& db) {
    // Expense 3 is the one answered with 500, which alone would leave it pending. Starting from 19
    // attempts, one more failure makes 20 and turns it to failed.
    db.execute("UPDATE rest_expense SET photo_attempts = 19 WHERE local_id = ?1", ids[3]);
  });
  {
    const pos::testing::LogCapture quiet;
    send_bill_photos(till.service);
  }
  EXPECT_EQ(till.photo(ids[3]).substr(0, 10), "failed|20|");
}

// A terminal hands the photo to its hub, so no server is set up here. The first pass makes the
// call but gets no answer, and the photo stays pending with 0 attempts, unlike a 500 from the
// server, which is counted.
TEST(BillPhotoPass, ATerminalSendsThroughItsHubAndWaitsWhileItIsAway) {
  PhotoTill till;
  const std::string id = till.add('a', true);
  auto& hub = *till.till.stand_ins.hub;
  hub.role = pos::DeviceRole::terminal;
  send_bill_photos(till.service);
  ASSERT_EQ(hub.calls.size(), 1u);
  EXPECT_EQ(hub.calls[0].request, "expense_photo");
  EXPECT_EQ(till.photo(id), "pending|0|-") << "nothing counted while the hub is away";

  // From here on the hub answers with a file, and the next pass sends the same photo again and
  // marks it as sent.
  hub.handler = [](std::string_view, const pos::JsonValue&) -> Result<HubReply> {
    return HubReply::answered(pos::parse_json(R"({"file":"/files/bill.jpg"})").value());
  };
  send_bill_photos(till.service);
  EXPECT_EQ(till.photo(id).substr(0, 5), "sent|");
}

}  // namespace
}  // namespace restaurant
