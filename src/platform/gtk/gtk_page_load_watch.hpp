#pragma once
// Loads a window's page and asks WebKit again while the load has not begun. On a loaded machine
// a web view's first load can be dropped with no signal at all: the view stays without a page,
// not loading and its web process answering, and a hidden panel would never show.

#include <webkit2/webkit2.h>

#include <string>
#include <utility>

namespace corva::platform::gtk {

class PageLoadWatch {
 public:
  // WebKit begins a load within a few seconds even when every CPU is busy.
  static constexpr guint kPatienceSeconds = 10;

  explicit PageLoadWatch(std::string label, guint patience_seconds = kPatienceSeconds)
      : label_(std::move(label)), patience_seconds_(patience_seconds) {}
  ~PageLoadWatch() { stop(); }
  PageLoadWatch(const PageLoadWatch&) = delete;
  PageLoadWatch& operator=(const PageLoadWatch&) = delete;

  // Main thread only. Loads `uri` into `view` and checks that the load began.
  void load(WebKitWebView* view, std::string uri);
  // The view reported the start of a load.
  void began() { stop(); }
  // The view is going away.
  void stop();
  // How often the load was asked for again, and whether a check is still to come.
  int retries() const { return retries_; }
  bool watching() const { return source_ != 0; }

 private:
  static gboolean on_check(gpointer self);

  std::string label_;
  guint patience_seconds_;
  WebKitWebView* view_ = nullptr;
  std::string uri_;
  guint source_ = 0;
  int retries_ = 0;
};

}  // namespace corva::platform::gtk
