/*
 * Builds the environment the shell runs with from the real system services. Settings, log paths
 * and health checks are functions that reach their service only when called, while the pasteboard,
 * the hooks and the portable-mode flag are obtained as the value is built. Two helpers support
 * this: one wraps objects owned elsewhere as shared pointers, the other runs work on detached
 * threads.
 */
#include <iostream>
#include <thread>

#include "core/autostart.hpp"
#include "core/notifications.hpp"
#include "core/data_folder.hpp"
#include "core/permissions.hpp"
#include "platform/folder_watch.hpp"
#include "platform/tray_host.hpp"
#include "platform/session_forms.hpp"
#include "shell/log_files.hpp"
#include "shell/panels.hpp"
#include "shell/run.hpp"
#include "shell/setup.hpp"
#include "util/log.hpp"

namespace corva::shell {
namespace {

template <class T>
std::shared_ptr<T> unowned(T& value) {
  // The deleter does nothing, so the object must outlive every pointer made from it; the default
  // deleter would delete an object that is not ours.
  return std::shared_ptr<T>(&value, [](T*) {});
}

void run_detached(std::function<void()> work) {
  try {
    // Nothing joins the thread, so the work must keep alive whatever it uses. If the thread cannot
    // start, the work is dropped after the log entry.
    std::thread(std::move(work)).detach();
  } catch (const std::system_error& error) {
    util::log::error(SHELL_LOG_TARGET, "Failed to start a background task: {}", error.what());
  }
}

}  // namespace

ShellEnvironment ShellEnvironment::system() {
  ShellEnvironment env;
  env.clock = unowned<const util::Clock>(util::system_clock());
  env.event_loop_sleeper = unowned(util::thread_sleeper());
  env.log_dir = [] { return logging::get_log_dir(); };
  env.current_log_file = [] { return logging::get_current_log_file(); };
  env.health_check = [] { return core::PermissionsManager::health_check(); };
  env.load_settings = [] { return core::AppSettings::load(); };
  env.set_autostart = [](bool enabled) { return core::autostart::set_autostart(enabled); };
  env.refresh_stale_autostart = [] { return core::autostart::refresh_stale_autostart(); };
  env.create_coordinator = [](core::AppSettings settings, std::shared_ptr<core::EventBus> bus) {
    return delivery::ApplicationCoordinator::create(std::move(settings), std::move(bus));
  };
  env.feedback = FeedbackTiming::system();
  env.hooks = ShellHooks::defaults();
  // Every 2 s: the quiet check, whose changes the tray logs.
  env.tray.health_check = [] { return core::PermissionsManager::quiet_check(); };
  // Read from env.hooks, so the hooks must be set before this line and the next.
  env.tray.read_available_update_state = env.hooks.read_available_update_state;
  env.tray.get_history = env.hooks.get_history;
  env.tray.pasteboard = platform::session_delivery_forms().pasteboard;
  env.tray.run_in_background = run_detached;
  env.tray.refresh_sleeper = std::make_shared<InterruptibleSleeper>();
  env.tray.watch_tray_host = platform::watch_tray_host;
  env.tray.notify = core::notifications::notify;
  env.spawn_event_loop = [](std::function<void()> body) {
    // Unlike in run_detached, a thread that cannot be started ends the process.
    try {
      std::thread(std::move(body)).detach();
    } catch (const std::system_error&) {
      std::cerr << "failed to spawn thread" << std::endl;
      std::abort();
    }
  };
  env.portable_mode = core::portable::is_portable_mode();
  env.watch_folder = platform::watch_folder;
  return env;
}

}  // namespace corva::shell
