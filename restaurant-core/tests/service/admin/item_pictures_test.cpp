/*
 * Runs the item picture commands against a scripted server and checks what is sent, what comes
 * back and what stays on the till. The fixture unlocks administration as mgr, and the calls then
 * carry what that unlock kept. A test scripts the server's answer first, then saves or reads, and
 * looks at the returned picture, the recorded request bodies and the files in the till's picture
 * folder. The last two are shared state, so the request indexes and file lists depend on the order
 * of the calls.
 */
#include "restaurant-core/src/service/admin/item_pictures.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/service/admin/settings_access.hpp"
#include "restaurant-core/tests/support/item_pictures.hpp"
#include "restaurant-core/tests/support/outlet_server_till.hpp"

namespace restaurant {
namespace {

namespace fs = std::filesystem;
using pos::testing::ScriptedReply;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::kTinyJpeg;
using testing::kTinyPng;
using ::testing::Not;
using testing::picture_base64;
using ::testing::SizeIs;

constexpr std::string_view kSavePath = "/api/method/tovira_restaurant.api.settings.save_item_image";
constexpr std::string_view kReadPath = "/api/method/tovira_restaurant.api.settings.item_image";

class ItemPictures : public testing::OutletServerTill {
 protected:
  // EXPECT, not ASSERT: gtest's ASSERT macros return from the function, which a constructor does
  // not allow.
  ItemPictures() { EXPECT_TRUE(admin_unlock(*service, "mgr", "4321")); }

  // The input must be valid JSON that the reader accepts, because value() throws on a refused
  // input. A refusal under test therefore has to come from the save itself.
  Result<ItemImage> save(std::string_view input) {
    return admin_save_item_image(*service, read_item_image_input(*pos::parse_json(input)).value());
  }
  // The message is pasted in as raw JSON, so a string needs its own quotes. A later call replaces
  // the earlier answer.
  void answer_save_with(std::string_view message) {
    server.on(std::string(kSavePath), ScriptedReply::json(200, fmt::format(R"({{"message":{}}})", message)));
  }
  std::vector<std::string> files() {
    std::vector<std::string> names;
    // With the error code, a folder that does not exist yet gives an empty list instead of an
    // exception.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir.path() / "data" / "item-images", error)) {
      names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified, so the names are sorted before they are compared.
    std::ranges::sort(names);
    return names;
  }
  std::string listed() { return pos::write_json(item_images_value(*service).value()); }
  // Index 0 is the first request since the fixture was made; at() throws when fewer were sent.
  pos::JsonValue sent(std::size_t index) { return *pos::parse_json(server.requests().at(index).body); }
};

// Bytes of the given size whose first bytes are a JPEG's.
std::string jpeg_of_size(std::size_t size) {
  std::string bytes(size, 'x');
  bytes.replace(0, kTinyJpeg.size(), kTinyJpeg);
  return bytes;
}

TEST_F(ItemPictures, APictureIsCheckedBeforeAnythingIsSent) {
  const RestaurantError unreadable{ErrorCode::validation, "The picture could not be read"};
  const RestaurantError too_big{ErrorCode::validation, "The picture is too big (1 MB at most)"};
  const RestaurantError not_a_picture{ErrorCode::validation, "Choose a PNG or JPEG picture"};
  // An empty refusal means the save must succeed.
  struct Case {
    std::string data;
    std::optional<RestaurantError> refusal;
  };
  // Ten bytes leave one over after three groups of three, so the text ends in two data characters
  // and "==". The third character from the end carries four unused bits; 'x' has the value 49,
  // binary 110001, which sets the lowest of them.
  std::string stray_bits = picture_base64(jpeg_of_size(10));
  stray_bits[stray_bits.size() - 3] = 'x';  // the bits below the last byte are no longer zero
  // A data URL is refused even around a good PNG, since the input has to be bare base64. The big
  // picture is one byte over 1024 * 1024. The last two refusals decode well but fail on their
  // content: a GIF, and a JPEG start cut off after two bytes.
  const std::vector<Case> cases = {
      {"data:image/png;base64," + picture_base64(kTinyPng), unreadable},
      {stray_bits, unreadable},
      {"not base64!", unreadable},
      {picture_base64(jpeg_of_size(1'048'577)), too_big},
      {picture_base64("GIF89a...."), not_a_picture},
      {picture_base64("\xFF\xD8"), not_a_picture},
      {picture_base64(kTinyJpeg), std::nullopt},
  };
  answer_save_with(R"({"itemCode":"SOUP","image":"/files/soup.jpg"})");
  for (const Case& c : cases) {
    const auto saved = save(fmt::format(R"({{"itemCode":"SOUP","data":" {} "}})", c.data));
    if (c.refusal) {
      // The data is cut to 30 characters so that a failure does not print more than a megabyte of
      // base64.
      EXPECT_EQ(saved, std::unexpected(*c.refusal)) << c.data.substr(0, 30);
    } else {
      EXPECT_TRUE(saved) << saved.error().message;
    }
  }
  EXPECT_EQ(save(R"({"itemCode":"  "})"), std::unexpected(RestaurantError(ErrorCode::validation, "Choose the item")));
  // Only the picture that passed went out, trimmed, under the code's ".jpg" name.
  ASSERT_THAT(server.requests(), SizeIs(1));
  const pos::JsonValue body = sent(0);
  // No file name was given, so it is made from the item code and the type found in the bytes.
  EXPECT_EQ(json_text(body.find("file_name")), "SOUP.jpg");
  EXPECT_EQ(body.find("data")->as_string(), picture_base64(kTinyJpeg));

  // Exactly 1 MiB passes the checks and is sent (the test server takes no
  // body that large, so the call itself fails as the network would).
  const auto largest =
      save(fmt::format(R"({{"itemCode":"SOUP","data":"{}"}})", picture_base64(jpeg_of_size(1'048'576))));
  ASSERT_FALSE(largest);
  // An offline error, not a validation one, shows that the size check let this picture through.
  EXPECT_EQ(largest.error().code, ErrorCode::offline) << largest.error().message;
}

TEST_F(ItemPictures, TheServersThumbnailIsKeptAndListedAndAnImageAloneKeepsTheCopy) {
  const pos::testing::LogCapture log;
  answer_save_with(
      fmt::format(R"({{"itemCode":"abc","image":"/files/abc.png","thumbnail":"{}","version":"2025","kind":"CutOut"}})",
                  picture_base64(kTinyPng)));
  const auto saved =
      save(fmt::format(R"({{"itemCode":" abc ","fileName":" abc.png ","data":"{}"}})", picture_base64(kTinyPng)));
  ASSERT_TRUE(saved) << saved.error().message;
  // The thumbnail does not come back in the result; it goes to the till's own copy, checked next.
  EXPECT_EQ(*saved, (ItemImage{"abc", "/files/abc.png", std::nullopt}));
  EXPECT_EQ(json_text(sent(0).find("file_name")), "abc.png");
  EXPECT_EQ(sent(0).find("pin")->as_string(), "4321");
  // The version from the answer is part of the file name.
  EXPECT_THAT(files(), ElementsAre("abc-0541574b-2025.png"));
  // The kind "CutOut" is listed in lower case.
  EXPECT_EQ(listed(), fmt::format(R"([{{"itemCode":"abc","version":"2025","dataUrl":"data:image/png;base64,{}",)"
                                  R"("kind":"cutout"}}])",
                                  picture_base64(kTinyPng)));

  // An answer with an image but no thumbnail leaves the till's copy alone.
  answer_save_with(R"({"item_code":"abc","image":"/files/abc-2.png","data_url":"data:x"})");
  // This answer uses item_code and data_url, so both spellings of the field names are read.
  EXPECT_EQ(save(R"({"itemCode":"abc"})"), (ItemImage{"abc", "/files/abc-2.png", "data:x"}));
  // A save without a picture still sends the data member, as null.
  EXPECT_TRUE(sent(1).find("data")->is_null());
  EXPECT_THAT(files(), ElementsAre("abc-0541574b-2025.png"));

  // Neither clears it.
  answer_save_with(R"({"itemCode":"abc"})");
  ASSERT_TRUE(save(R"({"itemCode":"abc"})"));
  EXPECT_THAT(files(), IsEmpty());
  EXPECT_EQ(listed(), "[]");
  for (const std::string& line : log.lines()) EXPECT_THAT(line, Not(HasSubstr("4321")));
}

TEST_F(ItemPictures, AnAnswerThatIsNoItemImageFailsAndKeepsNothing) {
  // In turn: no item code, the same field under both spellings, a plain string, and null.
  for (const std::string_view message :
       {R"({"image":"/files/x.png"})", R"({"itemCode":"a","item_code":"a"})", R"("done")", "null"}) {
    answer_save_with(message);
    const auto saved = save(R"({"itemCode":"abc"})");
    ASSERT_FALSE(saved) << message;
    EXPECT_EQ(saved.error().code, ErrorCode::internal);
    EXPECT_THAT(saved.error().message, HasSubstr("serialization error: ")) << message;
  }
  answer_save_with(R"({"image":"/files/x.png"})");
  EXPECT_THAT(save(R"({"itemCode":"abc"})").error().message, HasSubstr("missing field `itemCode`"));
  EXPECT_EQ(listed(), "[]");
}

TEST_F(ItemPictures, ReadingAnItemsPictureAsksTheServerAndKeepsNothing) {
  server.on(std::string(kReadPath),
            ScriptedReply::json(
                200, R"({"message":{"itemCode":"SOUP","image":null,"dataUrl":"data:image/png;base64,AA=="}})"));
  const auto image = admin_item_image(*service, "  SOUP ");
  ASSERT_TRUE(image) << image.error().message;
  // An image that is null stays in the JSON as null and is not dropped.
  EXPECT_EQ(pos::write_json(item_image_json(*image)),
            R"({"itemCode":"SOUP","image":null,"dataUrl":"data:image/png;base64,AA=="})");
  const pos::JsonValue body = sent(0);
  EXPECT_EQ(json_text(body.find("item_code")), "SOUP");
  EXPECT_EQ(json_text(body.find("approver")), "mgr");
  EXPECT_EQ(listed(), "[]");

  // Without the unlock the server is not asked.
  service->clear_unlocked_user();
  EXPECT_EQ(
      admin_item_image(*service, "SOUP"),
      std::unexpected(RestaurantError(ErrorCode::permission, "A manager's PIN is needed to change outlet settings")));
  EXPECT_THAT(server.requests(), SizeIs(1));
}

}  // namespace
}  // namespace restaurant
