/*
 * Checks how a till's own print options and printer list are changed: a save is refused until a
 * manager unlocks the settings, then validated, then stored as a whole. Every refused save is
 * followed by a read of the database, to show that the earlier value survived. The last test takes
 * the printers from the outlet hub instead, merging the hub's network printers with what this
 * device already has. Unlocking has to come before any save or copy that is meant to get through.
 */
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/printing/printer_store.hpp"
#include "restaurant-core/src/service/admin/settings_access.hpp"
#include "restaurant-core/src/service/kitchen/printer_access.hpp"
#include "restaurant-core/src/service/settle/bill_print.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;

const pos::Instant kNow = sys_days{2026y / 12 / 27} + 9h;
// Written in the exact key order of the serialised options, because the tests compare text and not
// parsed values.
constexpr std::string_view kDefaults =
    R"({"kotMode":"auto","kotCopies":1,"kotOnBillPrinter":false,"billMode":"always","receiptMode":"always",)"
    R"("receiptCopies":1,"afterPay":"order"})";

// The device settings a manager's settings unlock lets this till change.
class DeviceSettingsSave : public ::testing::Test {
 protected:
  // The manager is entered twice, as an approver with a code and as a cashier with the manager
  // role. The acting user is someone else, so the right to save comes from the unlock.
  DeviceSettingsSave() {
    seams.approvals->add("mgr", "4321", "Mona Manager");
    till.set_up_outlet();
    till.on_database([](pos::Connection& db) { testing::add_cashier(db, "mgr", R"(["Restaurant Manager"])"); });
    seams.acting_user->answer = "omar";
  }

  // Gives back either the saved options as JSON or the error's message, so one string comparison
  // covers success and refusal alike.
  std::string save(std::string_view options) {
    const auto saved = save_print_options(service, read_print_options(*pos::parse_json(options)).value());
    return saved ? pos::write_json(print_options_value(*saved)) : saved.error().message;
  }

  // Reads the record past the service; nullopt means that no options were ever stored, even though
  // the service then still reports defaults.
  std::optional<std::string> stored() {
    std::optional<std::string> value;
    till.on_database([&](pos::Connection& db) { value = rest_meta_get(db, "print_options").value(); });
    return value;
  }

  testing::ServiceOnDisk till{kNow};
  RestaurantService& service = till.service();
  testing::ServiceStandIns& seams = till.stand_ins;
};

TEST_F(DeviceSettingsSave, AManagersUnlockStoresTheWholeRecordWithinItsLimits) {
  // Nothing is stored yet, so these are the built-in defaults. The check for nullopt below shows
  // that neither this read nor the refused save wrote them down.
  EXPECT_EQ(pos::write_json(print_options_value(print_options_task(service).value())), kDefaults);
  EXPECT_THAT(save("{}"), ::testing::StartsWith("Only a manager can change this device's settings"));
  EXPECT_EQ(stored(), std::nullopt);

  ASSERT_TRUE(settings_unlock(service, "mgr", "4321"));
  EXPECT_EQ(save("{}"), kDefaults);
  EXPECT_EQ(stored(), kDefaults);
  // Three fields are given and seven come back: what is stored is the complete record, not just
  // the changes.
  EXPECT_EQ(save(R"({"kotCopies":3,"receiptCopies":2,"afterPay":"floor"})"),
            R"({"kotMode":"auto","kotCopies":3,"kotOnBillPrinter":false,"billMode":"always","receiptMode":"always",)"
            R"("receiptCopies":2,"afterPay":"floor"})");

  const auto before = stored();
  // Both counts are out of range here, and the answer names the kitchen tickets, so that limit is
  // checked first. The next two lines test the lower kitchen limit and the receipt limit on their
  // own.
  EXPECT_EQ(save(R"({"kotCopies":4,"receiptCopies":3})"), "Kitchen ticket copies: 1 to 3");
  EXPECT_EQ(save(R"({"kotCopies":0})"), "Kitchen ticket copies: 1 to 3");
  EXPECT_EQ(save(R"({"receiptCopies":3})"), "Receipt copies: 1 to 2");
  EXPECT_EQ(stored(), before);
}

TEST_F(DeviceSettingsSave, APrinterListIsStoredWholeOrNotAtAll) {
  const std::vector<PrinterConfig> grill{testing::network_printer_at("Grill", "192.168.1.50")};
  EXPECT_THAT(save_printer_settings(service, grill).error().message,
              ::testing::StartsWith("Only a manager can change this device's settings"));
  ASSERT_TRUE(settings_unlock(service, "mgr", "4321"));
  const auto saved = save_printer_settings(service, grill);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(*saved, grill);

  // " Bar " and "Bar" are the same name once the blanks are trimmed, so the list is refused
  // although the two addresses differ.
  const std::vector<PrinterConfig> twice{testing::network_printer_at("Bar", "192.168.1.51"),
                                         testing::network_printer_at(" Bar ", "192.168.1.52")};
  EXPECT_EQ(save_printer_settings(service, twice),
            std::unexpected(RestaurantError(ErrorCode::validation, "Every printer needs a name of its own")));
  // Grill must be all that is left: storing even the first Bar before finding the second would
  // have replaced it.
  std::vector<PrinterConfig> kept;
  till.on_database([&](pos::Connection& db) { kept = load_printer_configs(db).value(); });
  EXPECT_EQ(kept, grill);
}

// Goes through a copy from the hub in the order it can fail: wrong role, hub out of reach, then a
// mixed list, a list with a repeated name and an answer that is no list.
TEST_F(DeviceSettingsSave, ATerminalLaysItsHubsNetworkPrintersOverItsOwn) {
  ASSERT_TRUE(settings_unlock(service, "mgr", "4321"));
  const RestaurantError not_paired{ErrorCode::validation,
                                   "This device is not paired with an outlet hub: set its printers here"};
  for (const pos::DeviceRole role : {pos::DeviceRole::standalone, pos::DeviceRole::hub}) {
    seams.hub->role = role;
    EXPECT_EQ(copy_hub_printers(service), std::unexpected(not_paired));
  }
  EXPECT_THAT(seams.hub->calls, ::testing::IsEmpty());

  seams.hub->role = pos::DeviceRole::terminal;
  EXPECT_EQ(copy_hub_printers(service),
            std::unexpected(RestaurantError(ErrorCode::offline, "The outlet hub is not reachable")));

  // Shares its name with a hub printer but has another address and prints receipts, which lets the
  // result show which side wins for each field.
  PrinterConfig front = testing::network_printer_at("Front", "192.168.1.40");
  front.receipt = true;
  till.on_database([&](pos::Connection& db) { testing::keep_printers(db, std::vector{front}); });
  const PrinterConfig installed{.name = "Office",
                                .connection = PrinterConnection::installed,
                                .queue = "Office",
                                .profile = printer_profile_80mm()};
  std::vector<PrinterConfig> hub_list = {testing::network_printer_at("Front", "192.168.1.60"), installed,
                                         testing::network_printer_at("Pass", "8.8.8.8"),
                                         testing::network_printer_at("Grill", "192.168.1.50")};
  // The hub's receipt flag must not come along: the Grill expected below is one without it.
  hub_list[3].receipt = true;
  // Takes hub_list by reference, so giving the list new content later changes the next answer
  // without a new handler.
  seams.hub->handler = [&](std::string_view request, const pos::JsonValue&) -> Result<HubReply> {
    EXPECT_EQ(request, "printer_settings");
    return HubReply::answered(pos::list_json(hub_list, printer_config_value));
  };
  const pos::testing::LogCapture log;
  const auto copied = copy_hub_printers(service);
  ASSERT_TRUE(copied) << copied.error().message;
  // Front ends up with the hub's address, .60 instead of .40, but keeps this device's own receipt
  // flag.
  PrinterConfig moved = testing::network_printer_at("Front", "192.168.1.60");
  moved.receipt = true;
  EXPECT_EQ(*copied, (std::vector{moved, testing::network_printer_at("Grill", "192.168.1.50")}));
  EXPECT_THAT(log.lines(), ::testing::Contains(::testing::HasSubstr(
                               "printer Pass from the outlet hub not adopted: not a local network address")));

  // A hub printer the list check refuses fails the whole copy; an answer
  // that is no list of printers is the hub's fault.
  hub_list = {testing::network_printer_at("Grill", "192.168.1.50"),
              testing::network_printer_at(" Grill", "192.168.1.51")};
  EXPECT_EQ(copy_hub_printers(service),
            std::unexpected(RestaurantError(ErrorCode::validation, "Every printer needs a name of its own")));
  seams.hub->handler = [](std::string_view, const pos::JsonValue&) -> Result<HubReply> {
    return HubReply::answered(pos::JsonValue::object());
  };
  EXPECT_THAT(copy_hub_printers(service).error().message, ::testing::StartsWith("serialization error: "));
  std::vector<PrinterConfig> kept;
  // Read after both failed copies: the list from the successful one has to be unchanged.
  till.on_database([&](pos::Connection& db) { kept = load_printer_configs(db).value(); });
  EXPECT_EQ(kept, *copied);
}

}  // namespace
}  // namespace restaurant
