/*
 * Checks, through one table of paths, how a source file's path becomes the module name shown in a
 * log line. The name comes from the library folder, the folder below its src and, for some areas,
 * the file itself.
 */
#include "restaurant-pos/src/logging/log_target.hpp"

#include <string_view>

#include <gtest/gtest.h>

namespace tovira {
namespace {

TEST(LogTarget, TheModuleOfTheSourceFileWhereverItSits) {
  // Some names depart from that rule. In pos-core, service reports as app; in restaurant-pos,
  // shell gives the bare library name. Hub files are split by file name, so router.cpp falls under
  // hub::server and push_stream.cpp under hub::push, yet push.cpp stays at pos_core::hub. Kitchen,
  // QR and credit cancel files get a third part of their own.
  const struct {
    // What comes before the library folder is ignored, and a relative path works too. The folder
    // name must match whole and be followed by src: my-pos-core and pos-core/tests do not qualify,
    // so those files fall back to their bare names, "x" and "log_test".
    std::string_view file;
    std::string_view target;
  } cases[] = {
      {"/opt/tovira/src/pos-core/src/sync/sync_task.cpp", "pos_core::sync"},
      {"/opt/tovira/src/pos-core/src/app.cpp", "pos_core"},
      {"/opt/tovira/src/pos-core/src/app/customer_credit.cpp", "pos_core::app"},
      {"/opt/tovira/src/pos-core/src/app/handlers/outbox_retry.cpp", "pos_core::app"},
      {"/opt/tovira/src/pos-core/src/service/customers.cpp", "pos_core::app"},
      {"/opt/tovira/src/pos-core/src/records/bootstrap/company.cpp", "pos_core::records"},
      {"/opt/tovira/src/pos-core/src/hub/server.cpp", "pos_core::hub::server"},
      {"/opt/tovira/src/pos-core/src/hub/listener/server.cpp", "pos_core::hub::server"},
      {"/opt/tovira/src/pos-core/src/hub/router.cpp", "pos_core::hub::server"},
      {"/opt/tovira/src/pos-core/src/hub/channel.cpp", "pos_core::hub::channel"},
      {"/opt/tovira/src/pos-core/src/hub/push.cpp", "pos_core::hub"},
      {"/opt/tovira/src/pos-core/src/hub/extension_channel.cpp", "pos_core::hub::channel"},
      {"/opt/tovira/src/pos-core/src/hub/push_stream.cpp", "pos_core::hub::push"},
      {"/opt/tovira/src/restaurant-core/src/service/restaurant_service.cpp", "restaurant_core::service"},
      {"/opt/tovira/src/restaurant-core/src/service/orders/order_voids.cpp", "restaurant_core::service"},
      {"/opt/tovira/src/restaurant-core/src/service/settle/settle_bill.cpp", "restaurant_core::service"},
      {"/opt/tovira/src/restaurant-core/src/kot_queue/kot_queue.cpp", "restaurant_core::kot_queue"},
      {"/opt/tovira/src/restaurant-core/src/service/kitchen/kitchen_print.cpp",
       "restaurant_core::service::kitchen_print"},
      {"/opt/tovira/src/restaurant-core/src/service/kitchen_retry.cpp", "restaurant_core::service::kitchen_print"},
      {"/opt/tovira/src/restaurant-core/src/service/qr/qr_notify.cpp", "restaurant_core::service::qr"},
      {"/opt/tovira/src/restaurant-core/src/service/orders/qr_approval.cpp", "restaurant_core::service::qr"},
      {"/opt/tovira/src/restaurant-core/src/service/credit/credit_bill_cancel.cpp",
       "restaurant_core::service::credit_cancel"},
      {"/opt/tovira/src/restaurant-core/src/service/credit/credit_cancel_slip.cpp",
       "restaurant_core::service::credit_cancel"},
      {"/opt/tovira/src/restaurant-pos/src/commands/dispatcher.cpp", "tovira_restaurant_lib::commands"},
      {"/opt/tovira/src/restaurant-pos/src/updates/updates.cpp", "tovira_restaurant_lib::updates"},
      {"/opt/tovira/src/restaurant-pos/src/updates/install/updates.cpp", "tovira_restaurant_lib::updates"},
      {"/opt/tovira/src/restaurant-pos/src/shell/run.cpp", "tovira_restaurant_lib"},
      {"/opt/tovira/src/restaurant-pos/src/library/x.cpp", "tovira_restaurant_lib::library"},
      {"restaurant-pos/src/logging/logging.cpp", "tovira_restaurant_lib::logging"},
      {"/srv/build/pos-core/src/base/log.hpp", "pos_core::base"},
      {"/opt/tovira/src/my-pos-core/src/sync/x.cpp", "x"},
      {"/opt/tovira/src/pos-core/tests/base/log_test.cpp", "log_test"},
  };
  for (const auto& c : cases) EXPECT_EQ(log_target(c.file), c.target) << c.file;
}

}  // namespace
}  // namespace tovira
