#pragma once
// The application as the program runs it: the GTK form of the webview shell serving the embedded
// pages under the application context's policy and permissions, the command dispatcher, the
// hotkey module on the desktop's global shortcuts, and the shell's set-up and loop. A restart
// request starts the program again in place.

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "platform/gtk/gtk_webview_shell.hpp"
#include "shell/setup.hpp"

namespace corva::app {

// What a test program that links this assembly may change; the program itself leaves it empty.
struct AssemblyOptions {
  // Sees every page command first; calls `next` for the application's own handling.
  std::function<void(platform::CommandCall call, platform::CommandReply reply, const platform::CommandHandler& next)>
      command_filter;
  // Adjusts the environment before the run (another coordinator factory, for instance).
  std::function<void(shell::ShellEnvironment& env)> adjust_environment;
  // Sees the shell before its loop runs.
  std::function<void(platform::WebviewShell& shell)> with_shell;
};

// The GTK form with the embedded pages, init script and per-window permissions; the error is the
// line saying a graphical session is needed.
[[nodiscard]] std::expected<std::shared_ptr<platform::gtk::GtkWebviewShell>, std::string> default_webview_shell();

// The hooks the shell runs with: the dispatcher, the hotkey registration and the generated context.
shell::ShellHooks application_hooks(platform::CommandHandler command_handler);

// Runs the application; returns the exit status (after printing the graphical-session line when
// there is no display). `argv` is the program's, for a restart.
int run_application(char** argv, AssemblyOptions options = {});

}  // namespace corva::app
