/*
 * Assembles the desktop application and runs it until its loop ends. A launch first tries to
 * finish early, by printing help or handing over to a running instance; otherwise it creates the
 * GTK shell, the runtimes and the command dispatcher, and passes them to the shell's run function
 * through an environment of hooks. Page commands travel through a chain of handlers: an optional
 * filter, then the updater commands, then the dispatcher. The order of the set-up steps matters,
 * since later ones read what earlier ones configured.
 */
#include "app/application.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "app_context/app_context.hpp"
#include "app_context/asset_server.hpp"
#include "app_context/permissions.hpp"
#include "commands/command_table.hpp"
#include "commands/download_update_handlers.hpp"
#include "commands/updater_config.hpp"
#include "commands/updater_page_commands.hpp"
#include "commands/shell_commands.hpp"
#include "core/data_folder.hpp"
#include "core/notifications.hpp"
#include "core/settings_reset_notice.hpp"
#include "platform/executable_path.hpp"
#include "platform/gtk/instance_handover.hpp"
#include "platform/main_thread_shortcuts.hpp"
#include "platform/session_forms.hpp"
#include "platform/session_kind.hpp"
#include "platform/wayland/shortcut_options.hpp"
#include "platform/wayland/wayland_shortcuts.hpp"
#include "shell/run.hpp"
#include "util/async_runtime.hpp"
#include "util/log.hpp"
#include "util/utf8.hpp"

namespace corva::app {
namespace {

constexpr std::string_view kLogTarget = "corva_vexa_lib";

// The response is a local value, so its strings are moved into the shell's asset type rather than
// copied.
platform::gtk::PageAsset serve_page_asset(std::string_view request_path) {
  auto response = app_context::serve_embedded_asset(request_path);
  return {response.status, std::move(response.content_type), std::move(response.body),
          std::move(response.content_security_policy)};
}

platform::WindowConfig shell_window(const app_context::WindowConfig& declared) {
  platform::WindowConfig config;
  config.label = std::string(declared.label);
  config.url = std::string(declared.page);
  config.title = std::string(declared.title);
  config.inner_size = {declared.inner_size.width, declared.inner_size.height};
  config.center = declared.center;
  config.visible = declared.visible;
  config.resizable = declared.resizable;
  config.transparent = declared.transparent;
  config.decorations = declared.decorations;
  config.always_on_top = declared.always_on_top;
  config.skip_taskbar = declared.skip_taskbar;
  config.shadow = declared.shadow;
  config.maximizable = declared.maximizable;
  // The declared windows are the hidden panels.
  config.shares_web_process = true;
  return config;
}

// Only windows declared for creation at start are listed. This function is itself handed over as a
// hook, so the list is built when the shell asks for it.
shell::ShellContext generated_context() {
  shell::ShellContext context;
  for (const auto& declared : app_context::app_context().windows)
    if (declared.create_at_start) context.configured_windows.push_back(shell_window(declared));
  return context;
}

// The application's icon files for the windows (the first is the context's default icon).
std::vector<std::span<const std::uint8_t>> window_icon_pngs() {
  // The spans view the context's icon bytes without copying them. Files keep the order of the
  // context's list, not the order of the comparisons below, so that list decides which icon comes
  // first.
  std::vector<std::span<const std::uint8_t>> files;
  for (const auto& file : app_context::app_context().icons) {
    if (file.path == "icons/32x32.png" || file.path == "icons/128x128.png" || file.path == "icons/128x128@2x.png")
      files.push_back(file.bytes);
  }
  return files;
}

// An empty variable counts as unset; otherwise the folder would be an empty path.
std::string runtime_folder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') return runtime;
  return "/tmp";
}

// Replaces this process with a fresh start of the program; returns only when that fails.
void start_again(char** argv) {
  auto program = platform::current_executable_path();
  if (!program) {
    util::log::error(kLogTarget, "Restart failed: the program's path is unknown");
    return;
  }
  // A path on Linux can hold bytes that are not valid UTF-8, so it is converted for the log, while
  // the exec call gets the original.
  util::log::info(kLogTarget, "Restarting {}", util::lossy_text(*program));
  // A successful exec discards this process's memory without running exit handlers, so log lines
  // and stdio output still in buffers have to be written out first.
  util::log::flush();
  std::fflush(nullptr);
  ::execv(program->c_str(), argv);
  // Reached only when the exec call came back, which means it failed and errno holds the reason.
  util::log::error(kLogTarget, "Restart failed: {}", std::strerror(errno));
}

// The pages' updater commands (the bridge has checked the window's permission) run on the async
// runtime: a download and install blocks for its whole length.
platform::CommandHandler with_updater_page_commands(platform::WebviewShell& shell, platform::CommandHandler next,
                                                    util::AsyncRuntime& async) {
  // The shell and the runtime are captured by reference and must outlive the returned handler. In
  // run_application the runtime is static and the shell is held by a local shared pointer for the
  // length of the run.
  return [&shell, &async, next = std::move(next)](platform::CommandCall call, platform::CommandReply reply) {
    // Other commands go on to the next handler at once, on the calling thread.
    if (!commands::is_updater_page_command(call.command)) return next(std::move(call), std::move(reply));
    // The call and the reply move into the task, because this handler returns before the work is
    // done. The reply is then given from a runtime thread.
    async.post([&shell, call = std::move(call), reply = std::move(reply)] {
      reply(commands::run_updater_page_command(shell, commands::build_configured_updater, call.command, call.args));
    });
  };
}

}  // namespace

std::expected<std::shared_ptr<platform::gtk::GtkWebviewShell>, std::string> default_webview_shell() {
  platform::gtk::GtkShellOptions options;
  options.scheme = std::string(app_context::kAssetScheme);
  options.serve_asset = serve_page_asset;
  options.init_script = std::string(app_context::page_init_script());
  // The check receives the window's label as well as the command, so the answer can differ between
  // windows for the same command.
  options.check_permission = [](std::string_view label, std::string_view command) {
    return app_context::check_window_permission(label, command);
  };
  options.runtime_folder = runtime_folder();
  options.window_icon_pngs = window_icon_pngs();
  // The settings and onboarding frame, the tooltip's pill and the overlay's pill.
  options.frame_selector = ".window-stack, #shape, .recording-overlay";
  auto created = platform::gtk::GtkWebviewShell::create(std::move(options));
  if (!created) return std::unexpected(created.error());
  return std::shared_ptr<platform::gtk::GtkWebviewShell>(std::move(*created));
}

namespace {

// A settings file that could not be read is told on the desktop, naming the kept copy.
void notify_settings_resets() {
  // Only registers the callback. It is done before the shell is created, so a settings file found
  // unreadable later in the start-up is reported. If posting the notification fails, a warning in
  // the log is all that follows.
  core::settings_reset_notice::set_notice([](const std::filesystem::path& kept) {
    if (auto posted =
            core::notifications::notify(core::settings_reset_notice::TITLE, core::settings_reset_notice::message(kept));
        !posted)
      util::log::warn("corva::settings", "[SETTINGS] Failed to post the settings reset notification: {}",
                      posted.error());
  });
}

}  // namespace

// Starts from the default hooks and replaces two of them. run_application then lets the updater
// install its own hooks on the result.
shell::ShellHooks application_hooks(platform::CommandHandler command_handler) {
  shell::ShellHooks hooks = shell::ShellHooks::defaults();
  hooks.command_handler = std::move(command_handler);
  hooks.generated_context = generated_context;
  return hooks;
}

namespace {

// Stops at the null pointer that ends argv; a null argv gives an empty list.
std::vector<std::string> argument_list(char** argv) {
  std::vector<std::string> args;
  for (char** arg = argv; arg != nullptr && *arg != nullptr; ++arg) args.emplace_back(*arg);
  return args;
}

// Looks at the first argument only: "corvane --help" asks for help, "corvane other --help" does
// not.
bool asks_for_help(const std::vector<std::string>& args) {
  return args.size() > 1 && (args[1] == "--help" || args[1] == "-h");
}

// The session's shortcut form, its calls kept on the main thread.
std::shared_ptr<platform::GlobalShortcuts> session_global_shortcuts(platform::WebviewShell& app_shell) {
  std::shared_ptr<platform::GlobalShortcuts> desktop;
  // Both forms end up behind the same main-thread wrapper. The non-Wayland form is also given a
  // way to post its own tasks to the main thread; the lambda refers to the shell, which must
  // outlive it.
  if (platform::current_session_kind() == platform::SessionKind::Wayland)
    desktop = platform::wayland::system_wayland_shortcuts();
  else
    desktop = platform::system_global_shortcuts(
        [&app_shell](std::function<void()> task) { (void)app_shell.run_on_main(std::move(task)); });
  return platform::on_main_thread(std::move(desktop), app_shell);
}

}  // namespace

int run_application(char** argv, AssemblyOptions options) {
  const auto args = argument_list(argv);
  // Answered before anything else, so help works without a display and does not disturb a running
  // instance.
  if (asks_for_help(args)) {
    std::fputs(platform::wayland::command_line_help(args.empty() ? "corvane" : args[0]).c_str(), stdout);
    return 0;
  }
  const auto action = platform::wayland::action_from_arguments(args);
  // A second launch hands over to the running instance before any start-up work of its own.
  if (!core::portable::is_portable_mode()) {
    // A value is the exit status to leave with; an empty result means that this process carries on
    // by itself. Portable mode skips the handover altogether.
    if (auto answer = platform::gtk::hand_over_to_running_instance(platform::gtk::kApplicationId)) return *answer;
  }
  // An action on the command line is meant for a running instance. Getting here means none took
  // it, so the program says so and exits with 1 instead of starting up.
  if (action) {
    std::fputs(platform::wayland::not_running_message(args[0], *action).c_str(), stderr);
    return 1;
  }
  // Without a data folder this step is skipped and the start goes on.
  if (auto folder = core::get_app_data_dir()) platform::keep_desktop_grants_in(*folder);
  notify_settings_resets();
  auto app = default_webview_shell();
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().c_str());
    return 1;
  }
  std::shared_ptr<platform::gtk::GtkWebviewShell> shell = *app;

  // Both runtimes end with the process (which leaves through _Exit), never before the loop.
  static util::AsyncRuntime worker(1);
  static util::AsyncRuntime async(2);
  const auto& context = app_context::app_context();
  // The updater is configured before the update checks get their runtime and before any page
  // command can build an updater from this configuration.
  commands::configure_updater(
      commands::updater_config_from(context.updater.endpoints, context.updater.public_key, context.package.version));
  // A scan of the executable's folder, kept off the start-up path.
  async.post(commands::remove_unfinished_update_files);
  commands::run_update_checks_on(async);
  static commands::Dispatcher dispatcher(
      commands::application_command_table(),
      [shell_ptr = shell.get()](std::string_view label) { return commands::context_from_shell(*shell_ptr, label); },
      worker, async);
  // Handlers are wrapped from the inside out. An updater page command stops in the outer layer and
  // runs on the async runtime; everything else reaches the dispatcher.
  platform::CommandHandler handler =
      with_updater_page_commands(*shell, commands::shell_command_handler(dispatcher), async);
  if (options.command_filter) {
    // The filter becomes the outermost layer and decides whether the call goes further. It gets
    // the next handler by reference to this closure's own copy, so a filter that wants to call it
    // later must keep a copy.
    handler = [filter = options.command_filter, next = std::move(handler)](platform::CommandCall call,
                                                                           platform::CommandReply reply) {
      filter(std::move(call), std::move(reply), next);
    };
  }

  shell::ShellEnvironment env = shell::ShellEnvironment::system();
  env.hooks = application_hooks(std::move(handler));
  // Must follow the assignment of the hooks, which would overwrite what is installed here, and
  // come before the tray lines below, which take two of the hooks from the result.
  commands::install_update_hooks(env.hooks);
  env.tray.read_available_update_state = env.hooks.read_available_update_state;
  env.tray.get_history = env.hooks.get_history;
  env.global_shortcuts = session_global_shortcuts;
  // Runs after the environment is filled in, so its changes win over the values set above. A hook
  // replaced here does not reach the tray, which was given its functions earlier.
  if (options.adjust_environment) options.adjust_environment(env);
  if (options.with_shell) options.with_shell(*shell);

  // Returns when the shell's loop has ended; only then is a restart considered. If the restart
  // succeeds, this call never returns; if it fails, the program exits with the loop's own status.
  const int code = shell::run(shell, std::move(env));
  if (shell->restart_requested()) start_again(argv);
  return code;
}

}  // namespace corva::app
