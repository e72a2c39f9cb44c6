/*
 * Turns the till's drawer settings into a target, sends that target the opening pulse and records
 * the outcome. drawer_target_after_cash only reads, on its caller's connection, and hands back a
 * target that the caller keeps until the document is committed. PosApp::open_cash_drawer then
 * takes that target, sends the pulse in a pool job and writes an audit event in a database task of
 * its own. A drawer that fails to open therefore leaves the recorded sale untouched.
 */
#include "pos-core/src/app/services/cash_drawer.hpp"

#include <memory>
#include <string_view>
#include <utility>

#include <fmt/core.h>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/repo/sales/audit.hpp"

namespace pos {

namespace {

constexpr std::string_view kDrawerTaskFailed = "drawer task failed: {}";

// Plain decimal text is tried first, then the exponent form, so "1E+2" counts as 100. Only zero is
// excluded: a negative amount still counts, while text that neither parser reads does not.
bool counts_as_cash_payment(const Bootstrap& bootstrap, const DrawerPayment& payment) {
  if (!is_cash_mode(bootstrap.payment_methods, payment.mode_of_payment)) return false;
  auto amount = Decimal::parse(payment.amount);
  if (!amount) amount = Decimal::parse_scientific(payment.amount);
  return amount && !amount->is_zero();
}

}  // namespace

Result<DrawerTarget> drawer_target(const CashDrawerSettings& settings) {
  if (settings.connection == DrawerConnection::network) {
    std::optional<std::string> host = trimmed_or_none(settings.host);
    if (!host) return std::unexpected(CoreError::validation("Enter the cash drawer printer's host"));
    // The range check has to come before the narrowing cast below, where 65536 would become port
    // 0.
    if (settings.port < 1 || settings.port > 65535) {
      return std::unexpected(CoreError::validation("Cash drawer port must be between 1 and 65535"));
    }
    return NetworkDrawer{std::move(*host), static_cast<std::uint16_t>(settings.port)};
  }
  std::optional<std::string> name = trimmed_or_none(settings.printer_name);
  if (!name) return std::unexpected(CoreError::validation("Choose the printer the cash drawer is connected to"));
  return PrinterDrawer{std::move(*name)};
}

std::string drawer_target_text(const DrawerTarget& target) {
  if (const auto* printer = std::get_if<PrinterDrawer>(&target)) return fmt::format("printer {}", printer->name);
  const auto& network = std::get<NetworkDrawer>(target);
  return fmt::format("{}:{}", network.host, network.port);
}

std::optional<DrawerTarget> drawer_target_after_cash(Connection& connection, std::span<const DrawerPayment> payments) {
  const auto settings = Settings::load(connection);
  if (!settings || !settings->cash_drawer.enabled || !settings->cash_drawer.open_on_cash) return std::nullopt;
  // Two tests, because the load can fail outright or succeed with no profile cached; both open
  // nothing.
  const auto bootstrap = Bootstrap::load_cached(connection);
  if (!bootstrap || !*bootstrap) return std::nullopt;

  // The first cash payment decides. Settings without a usable target end the loop, since they
  // would be the same for the next payment.
  for (const DrawerPayment& payment : payments) {
    if (!counts_as_cash_payment(**bootstrap, payment)) continue;
    auto target = drawer_target(settings->cash_drawer);
    if (!target) {
      log_warn(fmt::format("cash drawer is enabled but not configured: {}", target.error().message));
      return std::nullopt;
    }
    return std::move(*target);
  }
  return std::nullopt;
}

Result<void> PosApp::open_cash_drawer(const DrawerTarget& target, std::optional<std::string_view> actor,
                                      std::string_view reason, std::string_view reference) {
  const std::shared_ptr<DrawerIo> drawer_io = config_.drawer_io;
  const Result<void> kicked = pool_.run(kDrawerTaskFailed, [&]() -> Result<void> {
    const SystemDrawerIo system_io(std::make_shared<CupsPrintSpooler>());
    // A configured drawer_io wins; otherwise the system one, built over CUPS for this job, sends
    // the pulse.
    const DrawerIo& io = drawer_io ? *drawer_io : static_cast<const DrawerIo&>(system_io);
    auto sent = io.send_raw(target, kDrawerPulse);
    if (!sent) return std::unexpected(CoreError::validation(std::move(sent.error().message)));
    return {};
  });

  const std::string target_text = drawer_target_text(target);
  // A failed kick does not return here: the audit event below is written for both outcomes, and
  // the error goes to the caller last.
  if (!kicked) {
    log_warn(fmt::format("cash drawer kick failed: {}", kicked.error().message),
             {{"target", target_text}, {"reason", reason}});
  }
  const Instant now = clock().now();
  // Keys in ascending order, as every object built here goes out.
  JsonValue detail = JsonValue::object();
  if (!kicked) detail.set("error", JsonValue(kicked.error().message));
  detail.set("reason", JsonValue(std::string(reason)));
  detail.set("target", JsonValue(target_text));

  const std::string_view event_type = kicked ? "drawer_opened" : "drawer_failed";
  const auto recorded = db_task([&](Connection& connection) {
    return insert_audit_event(connection, event_type, "Cash Drawer", reference, detail, actor, now);
  });
  // A failed audit write is only logged, so the result still tells whether the drawer opened.
  if (!recorded) log_warn(fmt::format("could not record {}: {}", event_type, recorded.error().message));

  if (!kicked) {
    return std::unexpected(
        CoreError::validation(fmt::format("The cash drawer did not open: {}", kicked.error().message)));
  }
  return {};
}

}  // namespace pos
