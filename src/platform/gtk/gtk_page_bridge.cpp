// The native side of the page bridge: the init script at document start, the "corvaIpc" script
// message handler with reply, the navigation guard, events into every page, and the shell's
// own page commands ("plugin:window|...", "plugin:event|...", ...), each checked against the
// calling window's permission set.

#include <atomic>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "platform/gtk/gtk_shell_impl.hpp"
#include "platform/gtk/gtk_shell_window.hpp"
#include "platform/page_call.hpp"
#include "util/log.hpp"

namespace corva::platform::gtk {
namespace {

// The name under which attach_page_bridge stores the Impl on the content manager and on_message
// finds it again.
constexpr const char* kShellKey = "corva-shell";
constexpr std::string_view kPluginPrefix = "plugin:";
constexpr std::string_view kUpdaterPrefix = "plugin:updater|";

// Compact JSON. Invalid UTF-8 in a string is replaced by U+FFFD; the library's default handler
// would throw instead.
std::string json_text(const PageJson& value) { return value.dump(-1, ' ', false, PageJson::error_handler_t::replace); }

// One page call waiting for its outcome; answered once, on the main thread.
struct PendingPageReply {
  // Takes its own references, because the outcome may come long after the signal handler that
  // received these objects has returned.
  PendingPageReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingPageReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  // A copy would release the same two references a second time.
  PendingPageReply(const PendingPageReply&) = delete;
  PendingPageReply& operator=(const PendingPageReply&) = delete;

  // A value settles the page's promise with the parsed JSON, an error rejects it with the message
  // text.
  void answer(const std::expected<PageJson, std::string>& outcome) {
    if (outcome) {
      const std::string text = json_text(*outcome);
      JSCValue* value = jsc_value_new_from_json(context, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
    } else {
      webkit_script_message_reply_return_error_message(reply, outcome.error().c_str());
    }
  }

  WebKitScriptMessageReply* reply;
  JSCContext* context;
  // Atomic because a command may finish on another thread than the main one.
  std::atomic<bool> answered{false};
};

// Makes the callback that a command handler uses to answer, from whichever thread it finishes on.
// Copies of the callback share one pending reply, so they also share its answered flag. The shell
// is held by plain pointer and has to outlive them.
CommandReply reply_channel(GtkWebviewShell* shell, std::shared_ptr<PendingPageReply> pending) {
  return [shell, pending = std::move(pending)](std::expected<PageJson, std::string> outcome) {
    // The first outcome wins. The flag is set before the answer is queued, so a second call
    // arriving before the main loop runs is dropped too.
    if (pending->answered.exchange(true)) return;
    // After the loop has ended there is no page left to answer.
    (void)shell->run_on_main([pending, outcome = std::move(outcome)] { pending->answer(outcome); });
  };
}

// Handles one page call: check the sender, parse, check the permission of plugin commands, then
// pass the call to the shell or to the application's handler. Each path gives `answer` away or
// uses it once. TRUE ends the signal's emission; the reply itself may follow later.
gboolean on_message(WebKitUserContentManager* content, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer view_data) {
  auto* impl = static_cast<GtkWebviewShell::Impl*>(g_object_get_data(G_OBJECT(content), kShellKey));
  auto* view = static_cast<WebKitWebView*>(view_data);
  auto pending = std::make_shared<PendingPageReply>(reply, jsc_value_get_context(message));
  CommandReply answer = reply_channel(impl->shell, pending);

  const auto window = impl->window_of_view(view);
  const char* uri = webkit_web_view_get_uri(view);
  // The sender is judged by its view and current address before its message is parsed. A view that
  // has loaded nothing has a null address, treated as empty.
  if (!window || !impl->is_own_page(uri != nullptr ? uri : "")) {
    util::log::warn(kLogTarget, "Refused a command message from a page that is not the application's own: {}",
                    uri != nullptr ? uri : "");
    answer(std::unexpected(std::string("Command refused: the page is not one of the application's own pages")));
    return TRUE;
  }

  gchar* text = jsc_value_to_json(message, 0);
  // The conversion can yield null for a value with no JSON form, such as undefined; the parser
  // then gets the text "null". It borrows `text`, so the buffer is freed only afterwards.
  auto call = read_page_call(text != nullptr ? std::string_view(text) : std::string_view("null"));
  g_free(text);
  if (!call) {
    answer(std::unexpected(std::move(call.error())));
    return TRUE;
  }
  std::string command = std::move(call->command);
  PageJson args = std::move(call->args);

  if (command.starts_with(kPluginPrefix)) {
    if (impl->options.check_permission) {
      if (auto allowed = impl->options.check_permission(window->label(), command); !allowed) {
        answer(std::unexpected(allowed.error()));
        return TRUE;
      }
    }
    // The updater's commands are the application's work (feed, download, verification): once the
    // window may run them they go to the application's handler like its own commands.
    if (!command.starts_with(kUpdaterPrefix)) {
      impl->handle_shell_page_command(window, command, args, std::move(answer));
      return TRUE;
    }
  }

  CommandHandler handler;
  {
    // The handler is copied under the lock and called after its release, so a slow handler does
    // not hold up other users of the mutex, and one that needs the mutex does not deadlock.
    std::lock_guard lock(impl->mutex);
    handler = impl->command_handler;
  }
  if (!handler) {
    answer(std::unexpected(fmt::format("Command {} not found", command)));
    return TRUE;
  }
  handler(CommandCall{window->label(), std::move(command), std::move(args)}, std::move(answer));
  return TRUE;
}

// Web views stay on the application's own pages: any other address, and every new window, is
// refused.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto& impl = *static_cast<GtkWebviewShell::Impl*>(data);
  // FALSE leaves response decisions to WebKit's default. They are also no navigation decisions, so
  // the cast below would not fit them.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string target = uri != nullptr ? uri : "";
  // A new window is refused even for one of the application's own addresses, as only a plain
  // navigation action passes this test.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && impl.is_own_page(target)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  util::log::warn(kLogTarget, "Refused {} to {}",
                  type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? "a new window" : "navigation", target);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void on_focus_changed(GtkWindow* window, GParamSpec*, gpointer view_data) {
  auto* view = static_cast<WebKitWebView*>(view_data);
  // The leading test turns the script into a no-op in a page where the init script has not run.
  // The event goes straight to this window's view and not through emit, so other windows do not
  // receive it.
  const std::string script =
      fmt::format("window.__CORVA_IPC__ && window.__CORVA_IPC__.receiveEvent(\"corva://focus-changed\", {});",
                  gtk_window_is_active(window) ? "true" : "false");
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// The request comes from a script and brings no GDK event, so the pointer's present position in
// root coordinates and the current time stand in for those of the button press. Without a pointer
// device the position stays 0, 0.
void start_dragging(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0;
  int y = 0;
  if (pointer != nullptr) gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
}

// The shell commands that the permission sets grant but that no page of this application uses.
std::string not_supported(std::string_view command) {
  return fmt::format("Command not supported by this shell: {}", command);
}

}  // namespace

// Call this once the view sits inside its window: the focus signal is connected to the toplevel
// found at that moment.
void GtkWebviewShell::Impl::attach_page_bridge(WebKitWebView* view) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  // Stored without a destroy function: the manager only borrows the Impl, which must live as long
  // as messages can arrive.
  g_object_set_data(G_OBJECT(content), kShellKey, this);
  const std::string own_pages = options.scheme + "://" + options.host + "/*";
  const char* allow[] = {own_pages.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(options.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  // The content manager keeps its own reference, so the one from creation is given up.
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandlerName.data(), nullptr);
  // The part after "::" is the signal's detail, so on_message runs only for this handler name.
  const std::string signal = "script-message-with-reply-received::" + std::string(kBridgeHandlerName);
  // The signal passes the manager but not the view, hence the view as user data; the Impl travels
  // through the object data set above.
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_message), view);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // For a view without a window, GTK returns the topmost widget instead, and no focus events are
  // sent.
  if (GTK_IS_WINDOW(toplevel)) g_signal_connect(toplevel, "notify::is-active", G_CALLBACK(on_focus_changed), view);
}

// Runs one prepared script in each window's page. The list is copied under the lock and the
// scripts start after its release; the shared pointers keep the windows alive even if one leaves
// the map meanwhile.
void GtkWebviewShell::Impl::deliver_event_on_main(const std::string& script) {
  std::vector<std::shared_ptr<GtkShellWindow>> targets;
  {
    std::lock_guard lock(mutex);
    for (const auto& [label, window] : windows) targets.push_back(window);
  }
  for (const auto& window : targets) {
    WebKitWebView* view = window->web_view();
    if (view == nullptr) continue;
    const char* uri = webkit_web_view_get_uri(view);
    // A view showing a foreign address or nothing yet gets no event, and the event is not kept for
    // later.
    if (!is_own_page(uri != nullptr ? uri : "")) continue;
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
}

// Runs a plugin command on the native window. The caller has already matched the prefix and
// checked the permission. Each branch must reply exactly once and return, otherwise it would fall
// through to the refusal at the end.
void GtkWebviewShell::Impl::handle_shell_page_command(const std::shared_ptr<GtkShellWindow>& window,
                                                      const std::string& command, const PageJson& args,
                                                      CommandReply reply) {
  GtkWindow* native = window->gtk_window();
  if (native == nullptr) {
    reply(std::unexpected(std::string("the window has been destroyed")));
    return;
  }
  // "plugin:window|hide" loses its first seven characters and becomes "window|hide". The view
  // borrows from `command`.
  const std::string_view name = std::string_view(command).substr(kPluginPrefix.size());
  // Success without a result reaches the page as null.
  const auto done = [&reply] { reply(PageJson(nullptr)); };

  if (name == "window|hide") {
    gtk_widget_hide(GTK_WIDGET(native));
    return done();
  }
  if (name == "window|show") {
    gtk_widget_show(GTK_WIDGET(native));
    return done();
  }
  if (name == "window|minimize") {
    window->minimize();
    return done();
  }
  if (name == "window|set_focus") {
    gtk_window_present(native);
    return done();
  }
  if (name == "window|start_dragging") {
    util::log::debug(kLogTarget, "Window {}: move started", window->label());
    start_dragging(native);
    return done();
  }
  // GTK's gboolean is an int; without the cast the page would receive 1 or 0 instead of true or
  // false.
  if (name == "window|is_focused") return reply(PageJson(static_cast<bool>(gtk_window_is_active(native))));
  if (name == "window|is_visible")
    return reply(PageJson(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(native)))));
  if (name == "window|toggle_maximize" || name == "window|internal_toggle_maximize") {
    if (gtk_window_is_maximized(native))
      gtk_window_unmaximize(native);
    else
      gtk_window_maximize(native);
    return done();
  }
  if (name == "window|close") {
    done();
    // After the reply has gone out: the close handler may destroy the page.
    std::weak_ptr<GtkShellWindow> weak = window;
    // The idle callback takes a single pointer, so the weak pointer travels on the heap and is
    // deleted there after its one run. If the window is gone by then, the lock yields nothing and
    // no close is requested.
    g_idle_add(
        [](gpointer data) -> gboolean {
          auto* target = static_cast<std::weak_ptr<GtkShellWindow>*>(data);
          if (auto alive = target->lock()) alive->request_close();
          delete target;
          return G_SOURCE_REMOVE;
        },
        new std::weak_ptr<GtkShellWindow>(weak));
    return;
  }
  if (name == "event|listen") {
    // One counter serves all windows: the first listener gets 1, the next 2. The number is not
    // recorded here, because events are sent to pages without regard to listeners; unlisten
    // therefore has nothing to undo.
    static std::atomic<std::int64_t> next_listener{1};
    return reply(PageJson(next_listener++));
  }
  if (name == "event|unlisten") return done();
  if (name == "event|emit" || name == "event|emit_to") {
    // The test for the key comes first because reading a missing key from a const JSON object is
    // undefined. Arguments that are not an object fail here as well.
    if (!args.contains("event") || !args["event"].is_string()) {
      return reply(std::unexpected(fmt::format("invalid args `event` for command `{}`: missing event name", command)));
    }
    auto status =
        shell->emit(args["event"].get<std::string>(), args.contains("payload") ? args["payload"] : PageJson());
    if (!status) return reply(std::unexpected(status.error()));
    return done();
  }
  if (name == "process|restart") {
    shell->request_restart();
    return done();
  }
  if (name == "process|exit") {
    // {"code": 3} exits with 3; a missing code or a non-integer such as "3" gives 0.
    shell->request_exit(args.contains("code") && args["code"].is_number_integer() ? args["code"].get<int>() : 0);
    return done();
  }
  if (name == "resources|close") return done();
  // Names matched by no branch end here, so a new command needs its own branch above.
  reply(std::unexpected(not_supported(command)));
}

}  // namespace corva::platform::gtk
