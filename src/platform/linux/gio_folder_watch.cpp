/*
 * Watches a folder with a GIO file monitor and gives a callback the base name of each entry that
 * changed. watch_folder creates the monitor and passes its reference to GioFolderWatch, which
 * listens until it is destroyed. Events are delivered through the main context of the creating
 * thread, so a main loop must be running there.
 */
#include <gio/gio.h>

#include "platform/folder_watch.hpp"

namespace corva::platform {
namespace {

class GioFolderWatch final : public FolderWatch {
 public:
  GioFolderWatch(GFileMonitor* monitor, FolderChange on_change) : monitor_(monitor), on_change_(std::move(on_change)) {
    g_signal_connect(monitor_, "changed", G_CALLBACK(&GioFolderWatch::changed), this);
  }
  ~GioFolderWatch() override {
    // Comes first because the handler holds a plain pointer to this object, and the monitor may
    // live on if something else holds a reference.
    g_signal_handlers_disconnect_by_data(monitor_, this);
    g_file_monitor_cancel(monitor_);
    g_object_unref(monitor_);
  }
  // A copy would release the same monitor reference twice.
  GioFolderWatch(const GioFolderWatch&) = delete;
  GioFolderWatch& operator=(const GioFolderWatch&) = delete;

 private:
  // Plain CHANGED events are left out: they can come many times during one write, while the done
  // hint follows once the writes settle.
  static bool reported(GFileMonitorEvent event) {
    switch (event) {
      case G_FILE_MONITOR_EVENT_CREATED:
      case G_FILE_MONITOR_EVENT_DELETED:
      case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
      case G_FILE_MONITOR_EVENT_RENAMED:
      case G_FILE_MONITOR_EVENT_MOVED_IN:
      case G_FILE_MONITOR_EVENT_MOVED_OUT: return true;
      default: return false;
    }
  }

  void report(GFile* file) const {
    // The second file is null for events that concern a single entry.
    if (file == nullptr) return;
    gchar* name = g_file_get_basename(file);
    if (name != nullptr) on_change_(name);
    g_free(name);
  }

  // A rename from a.txt to b.txt arrives as one event with both files, so the callback runs twice,
  // once for each name.
  static void changed(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event, gpointer self) {
    if (!reported(event)) return;
    const auto* watch = static_cast<const GioFolderWatch*>(self);
    watch->report(file);
    watch->report(other);
  }

  GFileMonitor* monitor_;
  FolderChange on_change_;
};

}  // namespace

std::expected<std::unique_ptr<FolderWatch>, std::string> watch_folder(const std::filesystem::path& folder,
                                                                      FolderChange on_change) {
  GFile* directory = g_file_new_for_path(folder.c_str());
  GError* error = nullptr;
  GFileMonitor* monitor = g_file_monitor_directory(directory, G_FILE_MONITOR_WATCH_MOVES, nullptr, &error);
  g_object_unref(directory);
  if (monitor == nullptr) {
    std::string text = error != nullptr ? error->message : "the folder cannot be watched";
    g_clear_error(&error);
    return std::unexpected(std::move(text));
  }
  return std::make_unique<GioFolderWatch>(monitor, std::move(on_change));
}

}  // namespace corva::platform
