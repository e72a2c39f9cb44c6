#include "restaurant-pos/src/shell/window.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <utility>

#include <fmt/core.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/platform/private_folder.hpp"
#include "restaurant-pos/src/commands/dispatcher.hpp"
#include "restaurant-pos/src/shell/app_info.hpp"
#include "restaurant-pos/src/shell/app_scheme.hpp"

namespace tovira {

namespace {

// The page's message channel, as the script below names it.
constexpr char kChannel[] = "tovira";

// Injected into the app's pages before their own scripts. invoke posts the
// arguments as JSON text, {name, json}, which keeps their members in the
// page's order, or binary data as {name, bytes}, the byte values (a typed array
// would not cross as one); it settles with the shell's reply envelope. Emitted
// events reach the page through deliver.
constexpr char kBridgeScript[] = R"JS((() => {
  'use strict';
  if (window.__TOVIRA__) return;
  const channel = window.webkit.messageHandlers.tovira;
  const listeners = new Map();
  const bridge = {
    invoke(name, args) {
      return new Promise((resolve) => {
        const message = { name: String(name) };
        if (args instanceof ArrayBuffer) {
          message.bytes = Array.from(new Uint8Array(args));
        } else if (ArrayBuffer.isView(args)) {
          message.bytes = Array.from(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
        } else {
          message.json = JSON.stringify(args === undefined ? {} : args);
        }
        resolve(channel.postMessage(message));
      }).then((text) => {
        const reply = JSON.parse(text);
        if (reply.ok) return reply.value;
        throw reply.error;
      });
    },
    listen(event, callback) {
      const name = String(event);
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name).add(callback);
      return () => listeners.get(name).delete(callback);
    },
    deliver(event, payload) {
      for (const callback of [...(listeners.get(event) || [])]) {
        try {
          callback(payload);
        } catch (error) {
          console.error(error);
        }
      }
    },
  };
  Object.defineProperty(window, '__TOVIRA__', { value: Object.freeze(bridge) });
})();)JS";

bool is_app_uri(const char* uri) { return uri != nullptr && std::string_view(uri).starts_with(kAppOrigin); }

// Queues `task` for the GTK main thread's next turn; callable from any thread.
// An idle source rather than g_main_context_invoke, which runs the task on the
// calling thread whenever that thread can acquire the default context.
void run_on_main(std::function<void()> task) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

GMainLoop* main_loop() {
  static GMainLoop* const loop = g_main_loop_new(nullptr, FALSE);
  return loop;
}

// Windows open on the main thread; the loop runs while one is.
int open_windows = 0;

// A page's call answered through the script message's reply. The reply and
// its script context are GTK-side objects: they are used and released on the
// main thread only.
class ScriptReply final : public AnswerChannel {
 public:
  ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

  ~ScriptReply() override {
    if (!settled_.load()) send(reply_, context_, {});
  }

  void answer(std::string json) override { settle(R"({"ok":true,"value":)" + json + "}"); }
  void fail(std::string json) override { settle(R"({"ok":false,"error":)" + json + "}"); }

 private:
  void settle(std::string envelope) {
    if (settled_.exchange(true)) return;
    send(reply_, context_, std::move(envelope));
  }

  // Replies with the envelope (none: only releases) on the main thread.
  static void send(WebKitScriptMessageReply* reply, JSCContext* context, std::string envelope) {
    run_on_main([reply, context, envelope = std::move(envelope)] {
      if (!envelope.empty()) {
        JSCValue* value = jsc_value_new_string(context, envelope.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

  WebKitScriptMessageReply* const reply_;
  JSCContext* const context_;
  std::atomic<bool> settled_{false};
};

// The text of a message member; empty when it is not a string.
std::string member_text(JSCValue* message, const char* name) {
  JSCValue* member = jsc_value_object_get_property(message, name);
  std::string text;
  if (jsc_value_is_string(member)) {
    gchar* value = jsc_value_to_string(member);
    text = value;
    g_free(value);
  }
  g_object_unref(member);
  return text;
}

// The bytes a page sent as the list of their values.
RawBytes read_bytes(JSCValue* message) {
  JSCValue* member = jsc_value_object_get_property(message, "bytes");
  gchar* json = jsc_value_to_json(member, 0);
  g_object_unref(member);
  RawBytes raw;
  if (json == nullptr) return raw;
  const auto list = pos::parse_json(json);
  g_free(json);
  if (!list || !list->is_array()) return raw;
  for (const auto& item : list->items()) {
    const auto byte = item.as_uint64();
    if (byte && *byte <= 0xFF) raw.bytes.push_back(static_cast<char>(*byte));
  }
  return raw;
}

// Whether a member's "length" (UTF-16 units of a string, elements of a list)
// is past the body bound; asked before the member is converted at all.
bool member_too_long(JSCValue* message, const char* name) {
  JSCValue* member = jsc_value_object_get_property(message, name);
  bool too_long = false;
  if (jsc_value_is_string(member) || jsc_value_is_array(member)) {
    JSCValue* length = jsc_value_object_get_property(member, "length");
    too_long = jsc_value_is_number(length) && jsc_value_to_double(length) > static_cast<double>(kMaxCommandBodyBytes);
    g_object_unref(length);
  }
  g_object_unref(member);
  return too_long;
}

CommandCall read_call(JSCValue* message, WebKitScriptMessageReply* reply) {
  CommandCall call;
  call.reply = std::make_shared<ScriptReply>(reply, jsc_value_get_context(message));
  if (!jsc_value_is_object(message)) return call;
  call.name = member_text(message, "name");
  const char* body_member = jsc_value_object_has_property(message, "bytes") ? "bytes" : "json";
  if (member_too_long(message, body_member)) {
    call.body = OversizedBody{};
    return call;
  }
  if (jsc_value_object_has_property(message, "bytes")) {
    call.body = read_bytes(message);
  } else if (std::string text = member_text(message, "json"); text.size() > kMaxCommandBodyBytes) {
    call.body = OversizedBody{};  // a string of few units can still be long in UTF-8
  } else if (auto value = pos::parse_json(text)) {
    call.body = std::move(*value);
  }
  return call;
}

std::string json_string(std::string_view text) {
  std::string out;
  pos::escape_json_string(text, out);
  return out;
}

}  // namespace

class AppWindow {
 public:
  explicit AppWindow(CallHandler handler) : handler_(std::move(handler)) {}

  ~AppWindow() {
    if (window_ != nullptr) gtk_widget_destroy(window_);
  }

  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;

  std::expected<void, std::string> open(const WindowSettings& settings, std::span<const EmbeddedFile> pages) {
    if (std::ranges::find(pages, settings.page, &EmbeddedFile::path) == pages.end()) {
      return std::unexpected(fmt::format("the page {} is not embedded", settings.page));
    }
    WebKitWebsiteDataManager* data = nullptr;
    if (settings.web_folder.empty()) {
      data = webkit_website_data_manager_new_ephemeral();
    } else {
      // Below the application's own data folder, where nobody else reads and
      // a device's data folder taken away takes it too.
      const std::filesystem::path data_folder = settings.web_folder / "data";
      const std::filesystem::path cache_folder = settings.web_folder / "cache";
      for (const auto& folder : {data_folder, cache_folder}) {
        if (const std::error_code error = pos::make_private_folder(folder)) {
          return std::unexpected(
              fmt::format("the web view's folder {} cannot be made: {}", folder.string(), error.message()));
        }
      }
      data = webkit_website_data_manager_new("base-data-directory", data_folder.c_str(), "base-cache-directory",
                                             cache_folder.c_str(), nullptr);
    }
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    register_app_scheme(context, pages, settings.page);
    content_ = webkit_user_content_manager_new();
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content_, kChannel, nullptr)) {
      g_clear_object(&content_);
      g_object_unref(context);
      return std::unexpected(std::string("the page bridge could not be registered"));
    }
    const std::string allowed = fmt::format("{}*", kAppOrigin);
    const char* const allow_list[] = {allowed.c_str(), nullptr};
    WebKitUserScript* script = webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
    g_signal_connect(content_, fmt::format("script-message-with-reply-received::{}", kChannel).c_str(),
                     G_CALLBACK(on_message), this);

    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content_, nullptr));
    g_object_unref(context);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view_, "create", G_CALLBACK(on_create), nullptr);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), settings.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), settings.width, settings.height);
    GdkGeometry geometry{};
    geometry.min_width = settings.min_width;
    geometry.min_height = settings.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    ++open_windows;

    webkit_web_view_load_uri(view_, fmt::format("{}{}", kAppOrigin, settings.page).c_str());
    gtk_widget_show_all(window_);
    return {};
  }

  // Runs the page's listeners of the event, when an app page is shown.
  void deliver(const std::string& script) {
    if (view_ == nullptr || !is_app_uri(webkit_web_view_get_uri(view_))) return;
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto& self = *static_cast<AppWindow*>(data);
    // Only the app's own pages may call; anything else shown is not answered.
    if (self.view_ == nullptr || !is_app_uri(webkit_web_view_get_uri(self.view_))) return TRUE;
    CommandCall call = read_call(message, reply);
    try {
      if (!self.handler_(call)) call.reply->fail(json_string(command_not_found(call.name)));
    } catch (const std::exception& error) {
      // Nothing may unwind through GLib's frames.
      call.reply->fail(json_string(error.what()));
    }
    return TRUE;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: webkit_policy_decision_ignore(decision); return TRUE;
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        if (is_app_uri(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)))) return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      default: return FALSE;
    }
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto& self = *static_cast<AppWindow*>(data);
    g_signal_handlers_disconnect_by_data(self.content_, &self);
    g_object_unref(self.content_);
    self.content_ = nullptr;
    self.view_ = nullptr;
    self.window_ = nullptr;
    if (--open_windows == 0) g_main_loop_quit(main_loop());
  }

  CallHandler handler_;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
};

namespace {

class WindowEmitter final : public EventEmitter {
 public:
  explicit WindowEmitter(std::weak_ptr<AppWindow> window) : window_(std::move(window)) {}

  std::expected<void, std::string> emit(std::string_view event, std::string_view payload_json) override {
    // Only JSON text goes into the page's script.
    if (auto payload = pos::parse_json(payload_json); !payload) {
      return std::unexpected(fmt::format("the payload of {} is not JSON: {}", event, payload.error().text()));
    }
    std::string script =
        fmt::format("window.__TOVIRA__ && window.__TOVIRA__.deliver({}, ({}));", json_string(event), payload_json);
    run_on_main([window = window_, script = std::move(script)] {
      if (const auto shown = window.lock()) shown->deliver(script);
    });
    return {};
  }

 private:
  std::weak_ptr<AppWindow> window_;
};

}  // namespace

std::expected<void, std::string> start_gtk() {
  if (gtk_init_check(nullptr, nullptr)) return {};
  const char* display = std::getenv("DISPLAY");
  return std::unexpected(
      fmt::format("cannot open display: {}", display != nullptr && *display != '\0' ? display : "DISPLAY is not set"));
}

std::expected<std::shared_ptr<AppWindow>, std::string> open_window(const WindowSettings& settings,
                                                                   std::span<const EmbeddedFile> pages,
                                                                   CallHandler handler) {
  auto window = std::make_shared<AppWindow>(std::move(handler));
  if (auto opened = window->open(settings, pages); !opened) return std::unexpected(opened.error());
  return window;
}

std::shared_ptr<EventEmitter> window_emitter(const std::shared_ptr<AppWindow>& window) {
  return std::make_shared<WindowEmitter>(window);
}

void run_main_loop() {
  if (open_windows > 0) g_main_loop_run(main_loop());
}

void quit_main_loop() {
  run_on_main([] { g_main_loop_quit(main_loop()); });
}

}  // namespace tovira
