// Windows on a screen without a compositing manager cannot blend their transparent parts: the
// corners around a page's rounded frame, and the whole of an invisible panel, would show black.
// A small script in every page reports the outline of its frame element; while the screen is not
// composited the window is cut to that outline (X shape extension through GTK's shape regions),
// and again whenever the compositing state changes.

#include <fmt/format.h>

#include "platform/gtk/gtk_shell_impl.hpp"
#include "platform/gtk/gtk_shell_window.hpp"
#include "util/log.hpp"

namespace corva::platform::gtk {
namespace {

// Object-data key that links a view's content manager to the shell's Impl. The message handler's
// user data is already taken by the view, so the Impl has to travel this way.
constexpr const char* kShellKey = "corva-frame-shell";

// Posts the frame's outline as JSON text when it changes: null without a frame element, an
// empty outline while the frame is not drawn (hidden or fully transparent).
constexpr std::string_view kFrameScript = R"JS((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var sink = handlers && handlers.%HANDLER%;
  if (!sink || window.__CORVA_FRAME__) return;
  window.__CORVA_FRAME__ = true;
  var selector = %SELECTOR%;
  var last = '';
  var queued = false;
  var watched = null;
  var resizes = window.ResizeObserver ? new ResizeObserver(soon) : null;
  function outline(element) {
    if (!element) return null;
    var style = getComputedStyle(element);
    if (style.display === 'none' || style.visibility === 'hidden' || parseFloat(style.opacity) === 0) {
      return { x: 0, y: 0, width: 0, height: 0, radius: 0 };
    }
    var box = element.getBoundingClientRect();
    var corner = style.borderTopLeftRadius || '0';
    var radius = parseFloat(corner) || 0;
    if (/%$/.test(corner)) radius = (Math.min(box.width, box.height) * radius) / 100;
    return { x: box.left, y: box.top, width: box.width, height: box.height, radius: radius };
  }
  function report() {
    queued = false;
    var element = document.querySelector(selector);
    if (resizes && element !== watched) {
      if (watched) resizes.unobserve(watched);
      if (element) resizes.observe(element);
      watched = element;
    }
    var text = JSON.stringify(outline(element));
    if (text === last) return;
    last = text;
    sink.postMessage(text);
  }
  // On the next frame; a hidden window draws no frames, so a timer stands in for them.
  function soon() {
    if (queued) return;
    queued = true;
    requestAnimationFrame(report);
    setTimeout(function () {
      if (queued) report();
    }, 100);
  }
  function start() {
    new MutationObserver(soon).observe(document.documentElement, { attributes: true, childList: true, subtree: true });
    document.addEventListener('transitionend', soon, true);
    document.addEventListener('animationend', soon, true);
    window.addEventListener('resize', soon);
    soon();
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();)JS";

// Fills the script's two placeholders. The handler name goes in bare, as a property name, so it
// must be a valid JavaScript identifier. The selector goes in as a JSON string, which escapes its
// quotes: [role="main"] becomes "[role=\"main\"]". It goes in last, so its text is not searched
// for placeholders.
std::string frame_script(std::string_view selector) {
  std::string script(kFrameScript);
  const auto put = [&script](std::string_view key, std::string_view value) {
    // Replaces the first match only. The key must occur in the script, because replace throws when
    // find returns npos.
    script.replace(script.find(key), key.size(), value);
  };
  put("%HANDLER%", kFrameHandlerName);
  put("%SELECTOR%", PageJson(std::string(selector)).dump());
  return script;
}

// Parses without exceptions: malformed text gives a value that is no object and so ends as
// nullopt, just like the script's null. Members that are missing or not numbers count as 0, so
// {"x":4} gives an outline at x 4 with no size and no radius.
std::optional<FrameOutline> parse_outline(const std::string& text) {
  const PageJson value = PageJson::parse(text, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  const auto number = [&value](const char* key) {
    return value.contains(key) && value[key].is_number() ? value[key].get<double>() : 0.0;
  };
  return FrameOutline{number("x"), number("y"), number("width"), number("height"), number("radius")};
}

void on_frame_message(WebKitUserContentManager* content, WebKitJavascriptResult* result, gpointer view_data) {
  auto* impl = static_cast<GtkWebviewShell::Impl*>(g_object_get_data(G_OBJECT(content), kShellKey));
  auto* view = static_cast<WebKitWebView*>(view_data);
  const char* uri = webkit_web_view_get_uri(view);
  // The view may have moved on to another page, so the address is checked for each message. A view
  // without an address is checked as empty text.
  if (impl == nullptr || !impl->is_own_page(uri != nullptr ? uri : "")) return;
  auto window = impl->window_of_view(view);
  if (!window) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  // A message that is not a string counts as no frame, which lifts any shape from the window.
  window->set_frame_outline(text != nullptr ? parse_outline(text) : std::nullopt);
  g_free(text);
}

}  // namespace

// Call this once per view: a second call would add the script and connect the signal again.
void GtkWebviewShell::Impl::attach_frame_reporter(WebKitWebView* view) {
  if (options.frame_selector.empty()) return;
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  // A plain pointer without a destroy function: the Impl must still exist whenever a message
  // arrives.
  g_object_set_data(G_OBJECT(content), kShellKey, this);
  const std::string own_pages = options.scheme + "://" + options.host + "/*";
  const char* allow[] = {own_pages.c_str(), nullptr};
  const std::string source = frame_script(options.frame_selector);
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // The name is passed as a C string, so kFrameHandlerName must view null-terminated text.
  webkit_user_content_manager_register_script_message_handler(content, kFrameHandlerName.data());
  // The handler name is the signal's detail; without it the callback would also get the messages
  // of other handlers.
  const std::string signal = "script-message-received::" + std::string(kFrameHandlerName);
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_frame_message), view);
}

// The outline is kept even while the screen is composited, since the page posts changes only and
// would not send it again when compositing stops.
void GtkShellWindow::set_frame_outline(std::optional<FrameOutline> outline) {
  frame_ = outline;
  apply_frame_shape();
}

// Works from the stored outline and the screen's present state alone, so it can be called
// repeatedly and after either of them changes.
void GtkShellWindow::apply_frame_shape() {
  if (window_ == nullptr) return;
  GtkWidget* widget = GTK_WIDGET(window_);
  const bool composited = gdk_screen_is_composited(gtk_widget_get_screen(widget));
  if (composited || !frame_) {
    // A null region removes the shape. Without this call a window cut earlier would stay cut after
    // compositing starts or the frame element disappears.
    gtk_widget_shape_combine_region(widget, nullptr);
    return;
  }
  cairo_region_t* region = cairo_region_create();
  // The region is the union of the rectangles, so overlaps do no harm. With no rectangles it stays
  // empty and hides the whole window, unlike the null region above, which shows all of it.
  for (const ShapeRect& rect : frame_shape_rects(*frame_)) {
    const cairo_rectangle_int_t area{rect.x, rect.y, rect.width, rect.height};
    cairo_region_union_rectangle(region, &area);
  }
  gtk_widget_shape_combine_region(widget, region);
  cairo_region_destroy(region);
}

// Signal handler whose data is the window itself, so the connection must not outlive that window.
void GtkShellWindow::on_composited_changed(GdkScreen* screen, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  util::log::info(kLogTarget, "Window {}: the screen is {} composited", self->label(),
                  gdk_screen_is_composited(screen) ? "now" : "no longer");
  self->apply_frame_shape();
}

}  // namespace corva::platform::gtk
