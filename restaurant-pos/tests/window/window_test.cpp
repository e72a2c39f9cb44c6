/*
 * Tests the application window with a real GTK main loop and web view. Each window test opens a
 * page, with a handler that receives the page's calls as commands, then runs the main loop until
 * something closes the window. Pages give their findings back through the same channel, mostly as
 * a "report" command, and the test compares them as exact JSON text after the loop has ended.
 * State filled by the handler is therefore complete only once run() returns, and whatever the
 * handler uses must be set before run() starts. Handlers may answer from other threads, which
 * run() joins.
 */
#include "restaurant-pos/src/shell/window.hpp"

#include <cstdio>
#include <set>
#include <stdlib.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "pos-core/src/json/write.hpp"
#include "restaurant-pos/src/shell/app_info.hpp"

namespace tovira {
namespace {

// The bridge page: an inline script (which the pages' policy must block) and
// a module that calls commands, fetches files of the set and reports.
constexpr std::string_view kBridgeHtml = R"(<!doctype html>
<html><head><meta charset="utf-8">
<script>window.inlineRan = true;</script>
<script type="module" src="bridge.mjs"></script>
</head><body></body></html>)";

// The empty entry in files resolves to the page's own address, so the first fetch returns
// bridge.html itself. Promise.all keeps the order of its inputs whatever finishes first, so the
// fetched list lines up with files, and the test's expected list must follow the same order.
constexpr std::string_view kBridgeScript = R"(
import { settle } from './settle.mjs';
const shell = window.__TOVIRA__;
const head = (response) => ({
  status: response.status,
  type: response.headers.get('content-type'),
  csp: response.headers.get('content-security-policy'),
});
const files = ['', 'settle.mjs', 'look.css', 'logo.svg', 'font.woff2', 'data.json', 'other.bin', 'missing.html'];
const [info, echo, bytes, refused, unknown, fetched] = await Promise.all([
  settle(shell.invoke('shell_info')),
  settle(shell.invoke('echo', { a: [1, 'x'], b: null })),
  settle(shell.invoke('bytes', new Uint8Array([0, 1, 255]))),
  settle(shell.invoke('refuse')),
  settle(shell.invoke('no_such')),
  Promise.all(files.map((file) => fetch(file).then(head))),
]);
shell.invoke('report', { inlineRan: window.inlineRan === true, info, echo, bytes, refused, unknown, fetched });
)";

// Turns a rejection into an ordinary value, {error: ...}, so the refused and unknown calls do not
// make Promise.all reject and lose the other results. Being a separate module, it also makes
// bridge.mjs depend on an import from the served set.
constexpr std::string_view kSettleScript =
    "export const settle = (promise) => promise.then((value) => ({ value }), (error) => ({ error }));\n";

// Tries a new window and a link to another scheme, then reports.
constexpr std::string_view kRefuseHtml = R"(<!doctype html>
<html><head><meta charset="utf-8"><script type="module" src="refuse.mjs"></script></head><body></body></html>)";

// window.open gives null when no window was made, which is what the report carries. The report is
// sent last, after both attempts.
constexpr std::string_view kRefuseScript = R"(
const opened = window.open('tovira://app/refuse.html');
const link = document.createElement('a');
link.href = 'data:text/html,<p>elsewhere</p>';
document.body.append(link);
link.click();
window.__TOVIRA__.invoke('report', { windowOpened: opened !== null });
)";

// Has no script, so it makes no calls of its own: a call seen while it is open must have come from
// another page.
constexpr std::string_view kQuietHtml = R"(<!doctype html><html><head><meta charset="utf-8"></head></html>)";

// A page of another origin ("about:blank") calling the channel directly.
constexpr char kForeignPage[] =
    "<script>window.webkit.messageHandlers.tovira.postMessage({name: 'report', args: {}})</script>";

// Listens: a throwing listener, a removed one, the reporting one and one of
// another event.
constexpr std::string_view kEventsHtml = R"(<!doctype html>
<html><head><meta charset="utf-8"><script type="module" src="events.mjs"></script></head><body></body></html>)";

// The throwing listener is registered first, to show that its error does not keep the event from
// the later ones. "ready" is called last, so every listener is in place before the test emits
// anything.
constexpr std::string_view kEventsScript = R"(
const shell = window.__TOVIRA__;
shell.listen('orders://changed', () => { throw new Error('a failing listener'); });
const stop = shell.listen('orders://changed', () => shell.invoke('report', 'a removed listener'));
stop();
shell.listen('orders://changed', (payload) => shell.invoke('report', payload));
shell.listen('qr://changed', () => shell.invoke('report', 'another event'));
shell.invoke('ready');
)";

// The span points into the given text without copying it, so the text must outlive the file; the
// constants and literals used here live as long as the program.
EmbeddedFile text_file(std::string_view path, std::string_view text) {
  return {path, std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size())};
}

std::span<const EmbeddedFile> test_pages() {
  // Static, because the returned span refers to this array after the function has returned. There
  // is no entry for missing.html, which bridge.mjs asks for to get a 404.
  static const EmbeddedFile pages[] = {
      text_file("bridge.html", kBridgeHtml),
      text_file("bridge.mjs", kBridgeScript),
      text_file("data.json", "{}"),
      text_file("events.html", kEventsHtml),
      text_file("events.mjs", kEventsScript),
      text_file("font.woff2", "wOF2"),
      text_file("logo.svg", "<svg/>"),
      text_file("look.css", "body {}"),
      text_file("other.bin", "x"),
      text_file("quiet.html", kQuietHtml),
      text_file("refuse.html", kRefuseHtml),
      text_file("refuse.mjs", kRefuseScript),
      text_file("settle.mjs", kSettleScript),
  };
  return pages;
}

// Finds the web view by looking at the direct child of each top-level window; gives null when none
// holds one. With several such windows the last in the list wins, so tests keep one open at a
// time.
WebKitWebView* shown_view() {
  WebKitWebView* view = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item->data));
    if (child != nullptr && WEBKIT_IS_WEB_VIEW(child)) view = WEBKIT_WEB_VIEW(child);
  }
  // Frees only the list; the windows in it still belong to GTK.
  g_list_free(windows);
  return view;
}

// As the user closing it.
void close_window() {
  if (WebKitWebView* view = shown_view()) gtk_window_close(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))));
}

// The text for a raw body is not valid JSON, so it cannot be mistaken for a body that was sent as
// JSON.
std::string body_json(const CommandCall& call) {
  const auto* value = std::get_if<pos::JsonValue>(&call.body);
  return value != nullptr ? pos::write_json(*value) : "raw bytes";
}

class WindowTest : public testing::Test {
 protected:
  // Runs once before the tests of this suite, which share the one started GTK.
  static void SetUpTestSuite() { ASSERT_TRUE(start_gtk()); }

  void open(const std::string& page, CallHandler handler, std::span<const EmbeddedFile> pages = test_pages()) {
    auto opened = open_window({.page = page, .title = "Window test"}, pages, std::move(handler));
    ASSERT_TRUE(opened) << opened.error();
    window_ = *opened;
  }

  // Runs the main loop until the window closes; a page that never gets as
  // far as closing it fails the test after a minute instead of hanging.
  void run() {
    bool timed_out = false;
    const guint timeout = g_timeout_add_seconds(
        60,
        [](gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          close_window();
          return G_SOURCE_REMOVE;
        },
        &timed_out);
    run_main_loop();
    // A timer that fired has already removed itself, and removing it again would be an error. One
    // that did not fire must go, because it points at the local timed_out.
    if (!timed_out) g_source_remove(timeout);
    EXPECT_FALSE(timed_out) << "the window was not closed in time";
    // The threads are joined only after the loop has ended, and the loop below then handles,
    // without blocking, whatever is still pending on the main context. Joined threads stay in the
    // vector and cannot be joined twice, so a test that starts threads calls run() once.
    for (auto& thread : threads_) thread.join();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }

  std::shared_ptr<AppWindow> window_;
  std::vector<std::thread> threads_;
};

TEST_F(WindowTest, PageCallsCommandsThroughTheBridgeAndIsServedWithTypesAndPolicy) {
  std::string report;
  open("bridge.html", [&](CommandCall& call) {
    if (call.name == "shell_info") {
      call.reply->answer(R"({"appVersion":"0.0.0-test","mode":"pos"})");
    } else if (call.name == "echo") {
      // Answered off the main thread; only the first answer counts.
      threads_.emplace_back([reply = call.reply, body = body_json(call)] {
        reply->answer(body);
        reply->answer(R"("again")");
        reply->fail(R"("late")");
      });
    } else if (call.name == "bytes") {
      const auto* raw = std::get_if<RawBytes>(&call.body);
      auto list = pos::JsonValue::array();
      // Read as unsigned char, so the byte 255 is listed as 255 and not as -1.
      for (const unsigned char byte : raw != nullptr ? raw->bytes : std::string()) list.push_back(int{byte});
      call.reply->answer(pos::write_json(list));
    } else if (call.name == "refuse") {
      threads_.emplace_back([reply = call.reply] { reply->fail(R"({"code":"validation","message":"no"})"); });
    } else if (call.name == "report") {
      report = body_json(call);
      call.reply->answer("null");
      close_window();
    } else {
      // Returning false marks the command as unknown; the page's promise is then rejected with
      // "Command no_such not found", as the expected report shows.
      return false;
    }
    return true;
  });
  run();

  const std::string csp(kContentSecurityPolicy);
  const auto file = [&](int status, std::string_view type) {
    // The policy goes into the JSON unescaped, so the comparison holds only while it contains no
    // double quote or backslash.
    return fmt::format(R"({{"status":{},"type":"{}","csp":"{}"}})", status, type, csp);
  };
  // Compared as text, so the order of keys counts too. inlineRan is false because the policy
  // blocked the inline script, other.bin shows the type given to an unlisted extension, and the
  // 404 carries the policy like the rest.
  EXPECT_EQ(report,
            fmt::format(R"({{"inlineRan":false,"info":{{"value":{{"appVersion":"0.0.0-test","mode":"pos"}}}},)"
                        R"("echo":{{"value":{{"a":[1,"x"],"b":null}}}},"bytes":{{"value":[0,1,255]}},)"
                        R"("refused":{{"error":{{"code":"validation","message":"no"}}}},)"
                        R"("unknown":{{"error":"Command no_such not found"}},"fetched":[{},{},{},{},{},{},{},{}]}})",
                        file(200, "text/html"), file(200, "text/javascript"), file(200, "text/css"),
                        file(200, "image/svg+xml"), file(200, "font/woff2"), file(200, "application/json"),
                        file(200, "application/octet-stream"), file(404, "text/plain")));
}

TEST_F(WindowTest, NewWindowsAndOtherSchemesAreRefused) {
  std::string report;
  open("refuse.html", [&](CommandCall& call) {
    if (call.name != "report") return false;
    report = body_json(call);
    call.reply->answer("null");
    close_window();
    return true;
  });
  // Runs after the window's own decision, so it sees only what was let through.
  // The page's report follows the link's navigation request from the same
  // page, so the link has been decided on when the report closes the window.
  std::vector<std::string> let_through;
  g_signal_connect(
      shown_view(), "decide-policy",
      G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                     std::vector<std::string>* seen) -> gboolean {
        // A response decision is not a navigation decision and has no navigation action to read;
        // new-window requests do and are recorded as well.
        if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
          seen->emplace_back(webkit_uri_request_get_uri(webkit_navigation_action_get_request(
              webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision)))));
        }
        return FALSE;
      }),
      &let_through);
  run();

  EXPECT_EQ(report, R"({"windowOpened":false})");
  // Only the page's own first load got through: neither the window.open address a second time nor
  // the data: link.
  EXPECT_EQ(let_through, std::vector<std::string>{"tovira://app/refuse.html"});
}

TEST_F(WindowTest, PageOfAnotherOriginGetsNoAnswer) {
  std::vector<std::string> calls;
  open("quiet.html", [&](CommandCall& call) {
    calls.push_back(call.name);
    call.reply->answer("null");
    return true;
  });
  // With the navigation guard taken away, a foreign page can be shown; the
  // channel must still not carry its calls.
  WebKitWebView* view = shown_view();
  const guint decide = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
  // Matches by signal alone. Each pass removes the handler it found, and the search gives 0 once
  // none is left, which ends the loop.
  while (const gulong handler = g_signal_handler_find(view, G_SIGNAL_MATCH_ID, decide, 0, nullptr, nullptr, nullptr)) {
    g_signal_handler_disconnect(view, handler);
  }
  // Fires for two loads: when quiet.html has finished it loads the foreign page, which has no base
  // address and so appears as "about:blank", and when that has finished it closes the window.
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* shown, WebKitLoadEvent event, gpointer) {
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     // The foreign page's script ran, and posted, before its load finished.
                     if (std::string_view(webkit_web_view_get_uri(shown)) == "about:blank") {
                       close_window();
                     } else {
                       webkit_web_view_load_html(shown, kForeignPage, nullptr);
                     }
                   }),
                   nullptr);
  run();

  EXPECT_EQ(calls, std::vector<std::string>{});
}

TEST_F(WindowTest, EmittedEventReachesThePageListenersFromAnyThread) {
  std::vector<std::string> reports;
  std::shared_ptr<EventEmitter> emitter;
  open("events.html", [&](CommandCall& call) {
    if (call.name == "ready") {
      // The emitter is captured by reference, which holds because run() joins this thread before
      // the test's locals go away.
      threads_.emplace_back([&emitter, reply = call.reply] {
        ASSERT_TRUE(emitter->emit("orders://changed", R"({"localIds":["a","b","c"]})"));
        reply->answer("null");
      });
    } else if (call.name == "report") {
      reports.push_back(body_json(call));
      call.reply->answer("null");
      close_window();
    } else {
      return false;
    }
    return true;
  });
  // Set after open() but before run(), since the "ready" handler's thread uses it once the loop is
  // running.
  emitter = window_emitter(window_);
  // Cut-off JSON is refused at the call itself, with the reason, before the loop has run.
  const auto refused = emitter->emit("orders://changed", "{\"localIds\":");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("the payload of orders://changed is not JSON: ")) << refused.error();
  run();

  EXPECT_EQ(reports, std::vector<std::string>{R"({"localIds":["a","b","c"]})"});
  // The window is gone: the event reaches nobody, which is no failure.
  window_.reset();
  EXPECT_TRUE(emitter->emit("qr://changed", "{}"));
  // Lets anything the emit left on the main context run now, with the window already released.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

TEST_F(WindowTest, EmbeddedPagesShowTheLiveStateAndAskAgainWhenItsEventsArrive) {
  constexpr std::string_view kStandalone =
      R"({"role":"standalone","hubReachable":true,"serverReachable":false,"hubAddress":null,"devicesOnline":0,)"
      R"("pending":0,"blocked":0,"lastSyncedAt":null,"revoked":false,"charges":0,"syncError":null,)"
      R"("authRequired":false,"stalled":false})";
  for (const auto* page : {"index.html", "kds/index.html"}) {
    SCOPED_TRACE(page);
    std::vector<std::string> asked;
    std::shared_ptr<EventEmitter> emitter;
    open(
        page,
        [&](CommandCall& call) {
          asked.push_back(call.name);
          if (call.name == "list_orders") {
            call.reply->answer("[]");
          } else if (call.name == "hub_status") {
            call.reply->answer(std::string(kStandalone));
          } else {
            call.reply->answer("null");
          }
          if (asked.size() == 4) {
            EXPECT_TRUE(emitter->emit("hub://status", kStandalone));
          } else if (asked.size() == 6) {
            EXPECT_TRUE(emitter->emit("orders://changed", R"({"localIds":["a"]})"));
          }
          if (asked.size() == 7) close_window();
          return true;
        },
        embedded_pages());
    emitter = window_emitter(window_);
    run();
    ASSERT_EQ(asked.size(), 7U);
    // Takes the calls from..to, without to, as a multiset: calls of one step may come in any
    // order, but a repeated or missing one still shows.
    const auto asked_in = [&](std::size_t from, std::size_t to) {
      return std::multiset<std::string>(asked.begin() + static_cast<std::ptrdiff_t>(from),
                                        asked.begin() + static_cast<std::ptrdiff_t>(to));
    };
    EXPECT_EQ(asked_in(0, 4), (std::multiset<std::string>{"app_status", "hub_status", "list_orders", "shell_info"}));
    EXPECT_EQ(asked_in(4, 6), (std::multiset<std::string>{"app_status", "hub_status"}));
    EXPECT_EQ(asked[6], "list_orders");
  }
}

TEST(StartGtkTest, WithoutADisplayGivesTheReason) {
  // This style runs the test binary anew for the child, so start_gtk() is tried in a process where
  // no earlier test has started GTK. The variables are unset in that child only.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        const auto started = start_gtk();
        fprintf(stderr, "%s\n", started ? "started" : started.error().c_str());
        exit(started ? 0 : 3);
      },
      testing::ExitedWithCode(3), "cannot open display: DISPLAY is not set");
}

}  // namespace
}  // namespace tovira
