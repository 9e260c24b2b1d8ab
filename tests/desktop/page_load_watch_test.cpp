// The page load watch with a real web view on a throw-away display: a load that WebKit drops
// before it begins is asked for again, and a load that begins is left alone.

#include "platform/gtk/gtk_page_load_watch.hpp"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace corva::platform::gtk {
namespace {

constexpr const char* kPage = "watch-test://localhost/page.html";

void serve(WebKitURISchemeRequest* request, gpointer) {
  static const std::string html = "<!DOCTYPE html><html><body>page</body></html>";
  GInputStream* stream = g_memory_input_stream_new_from_data(html.data(), static_cast<gssize>(html.size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(html.size()), "text/html");
  g_object_unref(stream);
}

struct Loads {
  PageLoadWatch* watch = nullptr;
  int started = 0;
  bool finished = false;
};

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto& loads = *static_cast<Loads*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    ++loads.started;
    loads.watch->began();
  }
  if (event == WEBKIT_LOAD_FINISHED) loads.finished = true;
}

class PageLoadWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    context_ = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(context_, "watch-test", serve, nullptr, nullptr);
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context_));
    g_object_ref_sink(view_);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), &loads_);
  }
  void TearDown() override {
    watch_.reset();
    if (view_ != nullptr) g_object_unref(view_);
    if (context_ != nullptr) g_object_unref(context_);
  }
  void watch_with_patience(guint seconds) {
    watch_ = std::make_unique<PageLoadWatch>("test", seconds);
    loads_.watch = watch_.get();
  }
  // Runs the main loop until the page has loaded; a minute bounds a failure.
  bool run_until_loaded() {
    bool timed_out = false;
    const guint limit = g_timeout_add_seconds(
        60,
        [](gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &timed_out);
    while (!loads_.finished && !timed_out) g_main_context_iteration(nullptr, TRUE);
    if (!timed_out) g_source_remove(limit);
    return loads_.finished;
  }

  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<PageLoadWatch> watch_;
  Loads loads_;
};

TEST_F(PageLoadWatchTest, ALoadDroppedBeforeItBeganIsAskedForAgain) {
  watch_with_patience(1);
  watch_->load(view_, kPage);
  // The request goes before WebKit has begun it, as a dropped one does.
  webkit_web_view_stop_loading(view_);
  ASSERT_TRUE(run_until_loaded());
  EXPECT_GE(watch_->retries(), 1);
  EXPECT_FALSE(watch_->watching());
  EXPECT_STREQ(webkit_web_view_get_uri(view_), kPage);
}

// Patience no loaded machine runs out of before a load begins.
TEST_F(PageLoadWatchTest, ALoadThatBeganIsNotAskedForAgain) {
  watch_with_patience(60);
  watch_->load(view_, kPage);
  ASSERT_TRUE(run_until_loaded());
  EXPECT_EQ(watch_->retries(), 0);
  EXPECT_FALSE(watch_->watching());
  EXPECT_EQ(loads_.started, 1);
}

}  // namespace
}  // namespace corva::platform::gtk
