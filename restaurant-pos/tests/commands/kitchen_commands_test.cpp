#include "restaurant-pos/src/commands/kitchen_commands.hpp"

#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-pos/tests/support/shell_on_disk.hpp"

namespace tovira {
namespace {

using commands::AdminAccessView;
using commands::HubQueueState;
using commands::KitchenQueueView;
using commands::SettingsAccessView;
using testing::Outcome;
using testing::ShellOnDisk;

constexpr std::string_view kSlots =
    R"([{"page":"cp437","number":0},{"page":"cp858","number":19},{"page":"cp1252","number":16},)"
    R"({"page":"cp866","number":17}])";

TEST(KitchenCommands, PrinterPresetsAreThe80And58MillimetreProfiles) {
  ShellOnDisk shell;
  const std::string expected =
      std::string(R"([{"paper_mm":80,"dots":576,"chars":48,"codepages":)") + std::string(kSlots) +
      R"(,"raster_band_rows":128,"native_qr":true,"cut_feed_lines":4},{"paper_mm":58,"dots":384,"chars":32,)"
      R"("codepages":)" +
      std::string(kSlots) + R"(,"raster_band_rows":128,"native_qr":true,"cut_feed_lines":4}])";
  EXPECT_EQ(shell.call_json("printer_presets", "{}"), (Outcome{false, expected}));
}

TEST(KitchenCommands, PrinterSettingsAnswerTheStoredListOrNone) {
  ShellOnDisk shell;
  EXPECT_EQ(shell.call_json("printer_settings", "{}"), (Outcome{false, "[]"}));

  const std::string stored =
      R"([{"name":"Bar","connection":"installed","host":"","port":9100,"queue":"Bar Queue","profile":)"
      R"({"paper_mm":58,"dots":384,"chars":32,"codepages":[{"page":"cp850","number":2}],"raster_band_rows":64,)"
      R"("native_qr":false,"cut_feed_lines":3},"receipt":true}])";
  shell.disk.on_database([&](pos::Connection& db) {
    if (!restaurant::rest_meta_set(db, "printers", stored)) throw std::runtime_error("printers not stored");
  });
  EXPECT_EQ(shell.call_json("printer_settings", "{}"), (Outcome{false, stored}));
}

TEST(KitchenCommands, QueueJobsKeepTheirKeyOrderAndNameTheHubState) {
  restaurant::KotPrintJob job;
  job.kot_local_id = "kot-1";
  job.kind = "ticket";
  job.order_local_id = "ord-1";
  job.table = "T4";
  job.attempts = 2;
  job.created_at = "2026-03-14T12:00:00Z";
  job.printer_key = "net:10.0.0.9:9100";
  job.lines = {"2 x Soup", "1 x Tea"};
  job.next_try_seconds = 20;
  const std::string job_json =
      R"({"kotLocalId":"kot-1","kind":"ticket","orderLocalId":"ord-1","orderNumber":null,"table":"T4",)"
      R"("station":null,"printer":null,"printedNo":null,"attempts":2,"lastError":null,)"
      R"("createdAt":"2026-03-14T12:00:00Z","printerKey":"net:10.0.0.9:9100","printerName":null,"reason":null,)"
      R"("lines":["2 x Soup","1 x Tea"],"nextTrySeconds":20,"onHub":false})";

  const std::pair<HubQueueState, std::string_view> states[] = {{HubQueueState::none, "none"},
                                                               {HubQueueState::answered, "answered"},
                                                               {HubQueueState::unreachable, "unreachable"},
                                                               {HubQueueState::older, "older"}};
  for (const auto& [state, text] : states) {
    EXPECT_EQ(pos::write_json(commands::kitchen_queue_json(KitchenQueueView{{job}, state})),
              R"({"jobs":[)" + job_json + R"(],"hub":")" + std::string(text) + R"("})");
  }
}

TEST(KitchenCommands, AccessAnswersWithAndWithoutAManager) {
  const restaurant::ManagerEntry manager{"mgr@x", "Mona Manager"};
  EXPECT_EQ(pos::write_json(commands::settings_access_json(SettingsAccessView{false, std::nullopt, {"Manager"}})),
            R"({"granted":false,"manager":null,"approverRoles":["Manager"]})");
  EXPECT_EQ(pos::write_json(commands::settings_access_json(SettingsAccessView{true, manager, {}})),
            R"({"granted":true,"manager":{"fullName":"Mona Manager","user":"mgr@x"},"approverRoles":[]})");
  EXPECT_EQ(pos::write_json(commands::admin_access_json(
                AdminAccessView{true, manager, true, false, true, "https://find.example/restaurants/staff"})),
            R"({"granted":true,"manager":{"fullName":"Mona Manager","user":"mgr@x"},"pinKept":true,"online":false,)"
            R"("available":true,"staffPage":"https://find.example/restaurants/staff"})");
}

}  // namespace
}  // namespace tovira
