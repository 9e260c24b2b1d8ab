#include "shell/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "shell/app_handle.hpp"
#include "shell/exit_rule.hpp"
#include "shell/log_files.hpp"
#include "shell/panels.hpp"
#include "util/log.hpp"

namespace corva::shell {
namespace {

struct ContextJob {
  const std::function<ShellContext()>* build;
  ShellContext result;
  bool failed = false;
};

void* build_context_thread(void* raw) {
  auto* job = static_cast<ContextJob*>(raw);
  pthread_setname_np(pthread_self(), "generated vexa");  // names are limited to 15 bytes
  try {
    job->result = (*job->build)();
  } catch (...) {
    job->failed = true;
  }
  return nullptr;
}

// The audio-mute safeguard and the stop of the periodic work, once the loop has ended.
void end_of_run(platform::WebviewShell& app) {
  begin_shutdown();
  if (auto refresh = app.state().try_get<TrayRefreshState>(); refresh && refresh->task) refresh->task->stop();
  if (auto registry = app.state().try_get<ServiceRegistryState>())
    delivery::ApplicationCoordinator::ensure_audio_unmuted_safeguard(registry->registry);
  util::log::flush();
}

}  // namespace

ShellContext build_context_on_large_stack(const std::function<ShellContext()>& build) {
  ContextJob job{&build, {}, false};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, CONTEXT_THREAD_STACK_BYTES);
  pthread_t thread;
  const int created = pthread_create(&thread, &attributes, build_context_thread, &job);
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    std::cerr << "unable to create thread with 8MiB stack" << std::endl;
    std::abort();
  }
  pthread_join(thread, nullptr);
  if (job.failed) {
    std::cerr << "the generated Vexa `Context` panicked during creation" << std::endl;
    std::exit(101);
  }
  return std::move(job.result);
}

int run(std::shared_ptr<platform::WebviewShell> app, ShellEnvironment env) {
  auto event_bus = std::make_shared<core::EventBus>();
  // The log file, and its size rule at start, belong to the instance that keeps running: with the
  // single-instance service a second launch only hands over, so the target is formed once this
  // process has become the first instance (lines until then are held for it). The file in use is
  // only reported; a failure already fell back to standard output.
  const bool log_when_first = !env.portable_mode;
  if (log_when_first)
    util::log::hold_lines();
  else
    (void)logging::configure_log_target(env.log_dir, env.current_log_file);

  platform::RunOptions options;
  options.single_instance = !env.portable_mode;
  if (env.portable_mode) {
    util::log::info(SHELL_LOG_TARGET, "Skipping single-instance enforcement in portable mode");
  } else {
    app->set_second_instance_handler(
        [weak = std::weak_ptr<platform::WebviewShell>(app)](std::vector<std::string> args, std::string cwd) {
          if (auto shell = weak.lock()) handle_secondary_instance_invocation(shell, args, cwd);
        });
  }
  if (env.hooks.command_handler) app->set_command_handler(env.hooks.command_handler);
  options.configured_windows = build_context_on_large_stack(env.hooks.generated_context).configured_windows;
  app->set_exit_rule(handle_run_event);

  const int code = app->run(std::move(options), [&](platform::WebviewShell&) {
    if (log_when_first) (void)logging::configure_log_target(env.log_dir, env.current_log_file);
    return setup_application(app, event_bus, event_bus, env);
  });
  end_of_run(*app);
  return code;
}

}  // namespace corva::shell
