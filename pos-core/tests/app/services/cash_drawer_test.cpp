/*
 * Tests how a till chooses the cash drawer to open and what it records when it tries. Drawer JSON
 * is wrapped in a settings record, read back by the production reader and turned into a network or
 * printer target. A second group stores settings and a cached profile in a database and asks
 * whether a list of payments should open the drawer. The last group builds a whole app on a
 * temporary folder, kicks a drawer on a loopback port and compares the reply, the audit rows and
 * the log.
 */
#include "pos-core/src/app/services/cash_drawer.hpp"

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/app.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/repo/profile.hpp"
#include "pos-core/src/repo/settings.hpp"
#include "pos-core/tests/app/served_till.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/private_cupsd.hpp"
#include "pos-core/tests/support/profile_text.hpp"

namespace pos::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A stored settings record with this drawer part.
std::string settings_text(std::string_view drawer) {
  // Doubled braces are fmt escapes for literal ones; the single pair at the end takes the drawer
  // object.
  return fmt::format(
      R"({{"receiptWidth":80,"receiptLanguage":"en","autoPrint":false,"syncIntervalSeconds":30,"cashDrawer":{}}})",
      drawer);
}

// Goes through the real reader, so absent members get the production defaults. A record the reader
// refuses throws from value(), which means the out-of-range ports below must pass the reader and
// be refused by drawer_target.
CashDrawerSettings drawer_settings(std::string_view json) {
  const auto value = parse_json(settings_text(json)).value();
  return read_settings(value).value().cash_drawer;
}

// Covers trimming (tabs included), port 9100 when none is given, and a printer connection when
// none is named. With a printer connection the host is ignored, so a host without a printer name
// is still refused.
TEST(DrawerTarget, NamesTheTrimmedTargetOrWhatToFillIn) {
  struct Case {
    std::string settings;
    std::optional<DrawerTarget> target;
    std::string error;
  };
  const std::vector<Case> cases = {
      {R"({"connection":"network","host":" 10.0.0.5 "})", NetworkDrawer{"10.0.0.5", 9100}, ""},
      {R"({"connection":"network","host":"printer.lan","port":65535})", NetworkDrawer{"printer.lan", 65535}, ""},
      {R"({"connection":"network","host":"   ","port":9100})", std::nullopt, "Enter the cash drawer printer's host"},
      {R"({"connection":"network","port":9100})", std::nullopt, "Enter the cash drawer printer's host"},
      {R"({"connection":"network","host":"h","port":0})", std::nullopt, "Cash drawer port must be between 1 and 65535"},
      {R"({"connection":"network","host":"h","port":70000})", std::nullopt,
       "Cash drawer port must be between 1 and 65535"},
      {R"({"printerName":"\tFront Receipt "})", PrinterDrawer{"Front Receipt"}, ""},
      {R"({"connection":"printer","host":"10.0.0.5"})", std::nullopt,
       "Choose the printer the cash drawer is connected to"},
      {R"({"printerName":" "})", std::nullopt, "Choose the printer the cash drawer is connected to"},
  };
  for (const auto& c : cases) {
    const auto target = drawer_target(drawer_settings(c.settings));
    if (c.target) {
      // ASSERT leaves the test before the dereference below. The streamed error() is evaluated
      // only when the check fails, so it is not touched on a good target.
      ASSERT_TRUE(target) << c.settings << ": " << target.error().message;
      EXPECT_EQ(*target, *c.target) << c.settings;
    } else {
      ASSERT_FALSE(target) << c.settings;
      EXPECT_EQ(target.error(), CoreError::validation(c.error)) << c.settings;
    }
  }
}

// An IPv6 host gets no brackets, so its port simply follows one more colon.
TEST(DrawerTarget, TextFormsOfTheAuditDetail) {
  EXPECT_EQ(drawer_target_text(NetworkDrawer{"10.0.0.5", 9100}), "10.0.0.5:9100");
  EXPECT_EQ(drawer_target_text(NetworkDrawer{"fe80::1", 9100}), "fe80::1:9100");
  EXPECT_EQ(drawer_target_text(PrinterDrawer{"Front Receipt"}), "printer Front Receipt");
}

// A till whose cached profile has a Cash and a Card mode.
class DrawerAfterCash : public ::testing::Test {
 protected:
  // EXPECT is used because gtest's ASSERT macros return from the function, which a constructor
  // does not allow.
  DrawerAfterCash() {
    // Card goes ahead of Cash so that a match on the first mode alone would not pass. If the
    // searched text were absent, find would give npos and replace would throw rather than leave
    // the profile unchanged.
    const std::string profile = profile_text().replace(
        profile_text().find(R"([{"mode_of_payment":"Cash","type":"Cash"}])"),
        std::string_view(R"([{"mode_of_payment":"Cash","type":"Cash"}])").size(),
        R"([{"mode_of_payment":"Card","type":"Bank"},{"mode_of_payment":"Cash","type":"Cash"}])");
    EXPECT_TRUE(save_profile_cache(db, read_bootstrap_text(profile).value(), parse_json(profile).value(), at(8, 1)));
  }

  // Overwrites the record under the same key, so a loop can call it once per case. A failing
  // ASSERT here leaves this helper but not the calling test.
  void set_drawer(std::string_view json) {
    ASSERT_TRUE(put_setting(db, "app_settings", settings_text(json), at(8, 2)));
  }

  // Initialised before the constructor body runs, which already writes the profile into it.
  Connection db = core_connection(at(8, 0));
};

// Leaves out the port and openOnCash: the port becomes 9100, and opening on cash counts as on.
constexpr std::string_view kNetworkDrawer = R"({"enabled":true,"connection":"network","host":"10.0.0.5"})";

// The amount is judged by its value, not its spelling: 1E-3 opens the drawer, while 0.000, 0e5 and
// the unreadable "five" do not. The mode name must match the profile's exactly, so "cash" is not
// "Cash". A drawer without an enabled member stays shut.
TEST_F(DrawerAfterCash, OpensForANonZeroCashAmountOfEitherSign) {
  struct Case {
    std::string drawer;
    std::vector<DrawerPayment> payments;
    bool opens;
  };
  const std::vector<Case> cases = {
      {std::string(kNetworkDrawer), {{"Cash", "5.000"}}, true},
      {std::string(kNetworkDrawer), {{"Card", "3.000"}, {"Cash", "-2.5"}}, true},  // a cash refund
      {std::string(kNetworkDrawer), {{"Cash", "1E-3"}}, true},
      {std::string(kNetworkDrawer), {{"Card", "5.000"}, {"Cash", "0.000"}}, false},
      {std::string(kNetworkDrawer), {{"Cash", "0e5"}, {"Cash", "five"}}, false},
      {std::string(kNetworkDrawer), {{"Petty Cash", "5.000"}, {"cash", "5.000"}}, false},  // not the profile's
      {std::string(kNetworkDrawer), {}, false},
      {R"({"enabled":true,"openOnCash":false,"connection":"network","host":"10.0.0.5"})", {{"Cash", "5"}}, false},
      {R"({"connection":"network","host":"10.0.0.5"})", {{"Cash", "5"}}, false},
  };
  for (const auto& c : cases) {
    set_drawer(c.drawer);
    const auto target = drawer_target_after_cash(db, c.payments);
    if (c.opens) {
      EXPECT_EQ(target, DrawerTarget(NetworkDrawer{"10.0.0.5", 9100})) << c.drawer;
    } else {
      EXPECT_EQ(target, std::nullopt) << c.drawer << " " << c.payments.size();
    }
  }
}

// A bad port gives no target instead of an error, so the caller has nothing to handle. ElementsAre
// also requires that the warning is the sole captured line.
TEST_F(DrawerAfterCash, IncompleteSettingsOnlyWarn) {
  const LogCapture log;
  set_drawer(R"({"enabled":true,"connection":"network","host":"10.0.0.5","port":0})");
  EXPECT_EQ(drawer_target_after_cash(db, std::vector<DrawerPayment>{{"Cash", "5"}}), std::nullopt);
  EXPECT_THAT(log.lines(),
              ElementsAre("warning cash drawer is enabled but not configured: Cash drawer port must be between 1 and "
                          "65535"));
}

// The settings are stored before the profile is cleared, so the second check fails to open for
// lack of the profile alone.
TEST_F(DrawerAfterCash, NothingOpensWithoutSettingsOrAProfile) {
  const std::vector<DrawerPayment> cash = {{"Cash", "5"}};
  EXPECT_EQ(drawer_target_after_cash(db, cash), std::nullopt);  // no stored settings at all
  set_drawer(kNetworkDrawer);
  ASSERT_TRUE(clear_profile_cache(db));
  EXPECT_EQ(drawer_target_after_cash(db, cash), std::nullopt);
}

// A till built on its own folder, the drawer reached through the system's
// sockets.
class OpenCashDrawer : public ::testing::Test {
 protected:
  // Throws on a failed build, so gtest fails the test before its body can dereference an empty
  // app.
  OpenCashDrawer() {
    auto built =
        PosApp::build(open_core_database(dir), StartupEnv{dir.path(), "0.11.2", "linux", std::nullopt}, plain_config());
    if (!built) throw std::runtime_error(built.error().message);
    app = *built;
  }

  using AuditRow = std::tuple<std::string, std::string, std::string, std::string, std::optional<std::string>>;
  // Ordering by id gives the rows as they were inserted. The detail is compared as raw JSON text,
  // so its member order matters too.
  std::vector<AuditRow> audit_rows() {
    return app
        ->db_task([](Connection& c) {
          return c.query<std::string, std::string, std::string, std::string, std::optional<std::string>>(
              "SELECT event_type, entity_type, entity_id, detail_json, actor FROM audit_event ORDER BY id");
        })
        .value();
  }

  // Declared before app, so the fixture lets go of the app before the folder is destroyed.
  TempDir dir;
  std::shared_ptr<PosApp> app;
};

TEST_F(OpenCashDrawer, SendsThePulseAndAuditsIt) {
  const TcpSink printer;
  const auto opened = app->open_cash_drawer(NetworkDrawer{"127.0.0.1", printer.port()}, "Amal", "sale", "SINV-L1");
  ASSERT_TRUE(opened) << opened.error().message;
  // The explicit length is needed because the third byte is zero; without it the expected string
  // would end after two bytes.
  EXPECT_EQ(printer.receive(), std::string("\x1B\x70\x00\x19\xFA", 5));
  const std::string detail = fmt::format(R"({{"reason":"sale","target":"127.0.0.1:{}"}})", printer.port());
  EXPECT_THAT(audit_rows(), ElementsAre(AuditRow{"drawer_opened", "Cash Drawer", "SINV-L1", detail, "Amal"}));
}

// The same failure shows up three ways: the caller gets a full sentence, while the audit row and
// the log line carry the bare system error. The missing actor is stored as null.
TEST_F(OpenCashDrawer, AFailedKickIsAuditedLoggedAndAnswered) {
  std::uint16_t closed_port = 0;
  {
    // Binds a port just to learn its number. Leaving the block closes it again, so the connection
    // is refused, which is error 111 on Linux.
    const TcpSink gone;
    closed_port = gone.port();
  }
  const LogCapture log;
  const auto opened = app->open_cash_drawer(NetworkDrawer{"127.0.0.1", closed_port}, std::nullopt, "return", "RET-L2");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), CoreError::validation("The cash drawer did not open: Connection refused (os error 111)"));
  // The raw string needs the j delimiter because the error text contains a closing parenthesis
  // followed by a quote, which would end a plain raw string early.
  const std::string detail = fmt::format(
      R"j({{"error":"Connection refused (os error 111)","reason":"return","target":"127.0.0.1:{}"}})j", closed_port);
  EXPECT_THAT(audit_rows(), ElementsAre(AuditRow{"drawer_failed", "Cash Drawer", "RET-L2", detail, std::nullopt}));
  EXPECT_THAT(log.lines(), Contains(fmt::format("warning cash drawer kick failed: Connection refused (os error 111) "
                                                "target=127.0.0.1:{} reason=return",
                                                closed_port)));
}

}  // namespace
}  // namespace pos::testing
