/*
 * Requests a page and keeps a repeating GLib timer that requests it again until the owner reports
 * that loading began, the watch is stopped or the retries run out.
 */
#include "platform/gtk/gtk_page_load_watch.hpp"

#include <utility>

#include "platform/gtk/gtk_shell_impl.hpp"
#include "util/log.hpp"

namespace corva::platform::gtk {
namespace {

constexpr int kMostRetries = 3;

}  // namespace

void PageLoadWatch::load(WebKitWebView* view, std::string uri) {
  // Ends an earlier watch first, so that two timers never run for one object.
  stop();
  view_ = view;
  uri_ = std::move(uri);
  retries_ = 0;
  webkit_web_view_load_uri(view_, uri_.c_str());
  source_ = g_timeout_add_seconds(patience_seconds_, &PageLoadWatch::on_check, this);
}

void PageLoadWatch::stop() {
  if (source_ != 0) g_source_remove(source_);
  // Zero means no timer, which makes repeated stops harmless.
  source_ = 0;
}

gboolean PageLoadWatch::on_check(gpointer data) {
  auto& self = *static_cast<PageLoadWatch*>(data);
  // With a patience of 10 s, the retries come at about 10, 20 and 30 s, and the error at 40 s.
  if (self.retries_ == kMostRetries) {
    util::log::error(kLogTarget, "The page of window {} did not begin to load: {}", self.label_, self.uri_);
    // Returning G_SOURCE_REMOVE destroys the timer, so its id is cleared to keep stop() from
    // removing it again.
    self.source_ = 0;
    return G_SOURCE_REMOVE;
  }
  ++self.retries_;
  util::log::warn(kLogTarget, "The page of window {} had not begun to load after {} s; loading it again", self.label_,
                  self.patience_seconds_);
  webkit_web_view_load_uri(self.view_, self.uri_.c_str());
  return G_SOURCE_CONTINUE;
}

}  // namespace corva::platform::gtk
