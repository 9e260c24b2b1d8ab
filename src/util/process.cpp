/*
 * Starts child processes with posix_spawn and gathers their outcome in a ProcessOutput. A waited
 * run with captured output talks to the child over three pipes: pump feeds its input and collects
 * both outputs, then reap fetches the exit status. Other runs get /dev/null as their streams and
 * need only reap, which moves to a detached thread when the caller does not wait. One deadline,
 * fixed right after the spawn, serves both pump and reap, so the time limit covers the run as a
 * whole. Whatever path run takes, a started child must end up in reap, or it stays a zombie.
 */
#include "util/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "util/file_descriptor.hpp"

// POSIX leaves this declaration to the program; passing it on gives the child this process's
// environment.
extern char** environ;

namespace corva::util {
namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

struct Pipe {
  UniqueFd read;
  UniqueFd write;
  bool open() {
    int fds[2];
    // Close-on-exec keeps the pipe ends out of children. A child holding a copy of its own input's
    // write end would never see end of input. The dup2 file actions make descriptors 0 to 2
    // without that flag, so these survive the exec.
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read.reset(fds[0]), write.reset(fds[1]);
    return true;
  }
  void close_both() { read.reset(), write.reset(); }
};

// Owns the spawn attribute and file-action objects.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // Blocked and ignored signals are inherited across exec, so the child gets an empty mask and
    // the default SIGPIPE action whatever the calling thread has set. The two flags below are what
    // make posix_spawn apply these values.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

std::optional<SteadyTime> deadline_of(const ProcessRequest& request) {
  if (!request.time_limit) return std::nullopt;
  return std::chrono::steady_clock::now() + *request.time_limit;
}

int poll_timeout_ms(const std::optional<SteadyTime>& deadline) {
  if (!deadline) return -1;
  // Rounded up, because pump takes a poll that returns 0 as the time limit: with 0.4 ms left,
  // rounding down would kill the child early. A missing deadline gives -1, which poll takes as
  // waiting without limit.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

bool past(const std::optional<SteadyTime>& deadline) {
  return deadline && std::chrono::steady_clock::now() >= *deadline;
}

// Writes to a pipe without letting a closed reader raise SIGPIPE in this process. The kernel
// raises it even for a partial write, so a SIGPIPE that this write caused is always taken back.
ssize_t write_no_sigpipe(int fd, const char* data, std::size_t size) {
  sigset_t pipe_set, old_set, pending;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  sigpending(&pending);
  // A SIGPIPE that was pending before the write belongs to someone else and must stay pending.
  const bool already_pending = sigismember(&pending, SIGPIPE) == 1;
  const ssize_t written = ::write(fd, data, size);
  // The sigtimedwait loop ends by failing with EAGAIN. Without the saved value pump would see that
  // instead of EPIPE and take a closed reader for a full pipe.
  const int saved_errno = errno;
  if (!already_pending) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &zero) > 0) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  errno = saved_errno;
  return written;
}

void fill_status(int status, ProcessOutput& output) {
  if (WIFEXITED(status)) output.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) output.signal = WTERMSIG(status);
}

// Reaps the child; kills it when the deadline passes first (or, with `leave_running`, stops
// waiting and sets `still_running`).
int reap(pid_t pid, const std::optional<SteadyTime>& deadline, bool& timed_out, bool leave_running = false,
         bool* still_running = nullptr) {
  int status = 0;
  for (;;) {
    // waitpid has no timeout, so with a deadline it is polled about once a millisecond; without
    // one it simply blocks.
    const pid_t r = waitpid(pid, &status, deadline ? WNOHANG : 0);
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return status;
    if (r == 0) {
      // The status returned here says nothing about the child, so the caller must look at
      // still_running before using it.
      if (past(deadline) && leave_running) {
        if (still_running != nullptr) *still_running = true;
        return status;
      }
      if (past(deadline)) {
        // The pid cannot have been reused, since an unreaped child keeps it. SIGKILL cannot be
        // caught or ignored, so the wait that follows may block.
        kill(pid, SIGKILL);
        timed_out = true;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

// Moves data between the child's pipes until both output pipes are closed or the deadline.
void pump(pid_t pid, const ProcessRequest& request, const std::optional<SteadyTime>& deadline, Pipe& in, Pipe& out,
          Pipe& err, ProcessOutput& output) {
  std::string_view pending = request.stdin_data ? std::string_view(*request.stdin_data) : std::string_view();
  // Closing the write end at once gives a child that reads its input an immediate end of file.
  if (pending.empty()) in.write.reset();
  char buffer[65536];
  // Both outputs are watched together, since a child stuck on a full error pipe would never finish
  // its standard output. The loop lasts while any process holds a write end, so a descendant that
  // inherited the streams can stretch it to the deadline.
  while (out.read.valid() || err.read.valid()) {
    pollfd fds[3];
    nfds_t count = 0;
    auto add = [&](int fd, short events) {
      if (fd >= 0) fds[count++] = pollfd{fd, events, 0};
    };
    add(out.read.get(), POLLIN);
    add(err.read.get(), POLLIN);
    add(in.write.get(), POLLOUT);
    const int ready = poll(fds, count, poll_timeout_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    // The clock is checked even when data is ready, otherwise a child that writes without pause
    // would outrun its limit.
    if (ready == 0 || past(deadline)) {
      kill(pid, SIGKILL);
      output.timed_out = true;
      return;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in.write.get()) {
        const ssize_t n = write_no_sigpipe(in.write.get(), pending.data(), pending.size());
        if (n > 0) pending.remove_prefix(static_cast<std::size_t>(n));
        // A full pipe or an interrupted write is tried again after the next poll. Any other error,
        // such as EPIPE from a child that closed its input, only ends the feeding and does not
        // fail the run.
        const bool full = n < 0 && (errno == EAGAIN || errno == EINTR);
        if ((n < 0 && !full) || pending.empty()) in.write.reset();
        continue;
      }
      // One read per round leaves the other pipes their turn; poll reports again whatever remains.
      // A result of 0 means that the last writer is gone.
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        std::string& text = fds[i].fd == out.read.get() ? output.stdout_text : output.stderr_text;
        text.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        (fds[i].fd == out.read.get() ? out.read : err.read).reset();
      }
    }
  }
}

}  // namespace

std::string ProcessOutput::status_text() const {
  if (exit_code) return fmt::format("exit status: {}", *exit_code);
  if (signal) {
    // Yields the name without its prefix, "KILL" for 9, and null for a number it has no name for.
    const char* name = sigabbrev_np(*signal);
    return name ? fmt::format("signal: {} (SIG{})", *signal, name) : fmt::format("signal: {}", *signal);
  }
  return "not finished";
}

std::expected<ProcessOutput, IoError> SystemProcessRunner::run(const ProcessRequest& request) {
  std::vector<std::string> argv_storage{request.program};
  argv_storage.insert(argv_storage.end(), request.args.begin(), request.args.end());
  std::vector<char*> argv;
  // The pointers aim into argv_storage, which must not grow or change from here until the spawn.
  for (auto& arg : argv_storage) argv.push_back(arg.data());
  argv.push_back(nullptr);

  Pipe in, out, err;
  SpawnSetup setup;
  const bool piped = request.wait && request.capture_output;
  if (piped) {
    if (!in.open() || !out.open() || !err.open()) return std::unexpected(IoError::last_os_error());
    posix_spawn_file_actions_adddup2(&setup.actions, in.read.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, out.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, err.write.get(), STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }

  pid_t pid = 0;
  const bool has_slash = request.program.find('/') != std::string::npos;
  const int rc = has_slash ? posix_spawn(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), environ)
                           : posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), environ);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) return std::unexpected(IoError::from_errno(rc));

  const auto deadline = deadline_of(request);
  ProcessOutput output;
  if (!request.wait) {
    // Captured by value, because the thread outlives this call.
    std::thread([pid, deadline] {
      bool timed_out = false;
      reap(pid, deadline, timed_out);
    }).detach();
    return output;
  }
  if (!piped) {
    bool timed_out = false;
    const int status = reap(pid, deadline, timed_out, !request.kill_at_time_limit, &output.still_running);
    output.timed_out = timed_out;
    if (output.still_running) {
      // Without a deadline this second reap just blocks until the child ends and never kills it.
      std::thread([pid] {
        bool never = false;
        reap(pid, std::nullopt, never);
      }).detach();
      return output;
    }
    fill_status(status, output);
    return output;
  }

  in.read.reset();
  // Never block on the child's input while its output waits to be read.
  fcntl(in.write.get(), F_SETFL, fcntl(in.write.get(), F_GETFL) | O_NONBLOCK);
  // While this process kept its own copies of the write ends, pump would never see the outputs
  // end.
  out.write.reset();
  err.write.reset();
  pump(pid, request, deadline, in, out, err, output);
  // A child that closed its outputs may still be reading; closing its input lets it finish before
  // reap waits for it.
  in.close_both(), out.close_both(), err.close_both();
  // Starts from pump's verdict, as reap only ever raises the flag.
  bool timed_out = output.timed_out;
  const int status = reap(pid, deadline, timed_out);
  output.timed_out = timed_out;
  fill_status(status, output);
  return output;
}

ProcessRunner& system_process_runner() {
  static SystemProcessRunner runner;
  return runner;
}

std::expected<ProcessOutput, std::string> run_to_success(ProcessRunner& runner, const ProcessRequest& request) {
  const std::string& tool = request.program;
  auto ran = runner.run(request);
  if (!ran) return std::unexpected(fmt::format("{} could not be started: {}", tool, ran.error().display()));
  // Tested before success, so that a killed child is reported by its limit and not as a SIGKILL
  // failure.
  if (ran->timed_out) {
    const auto limit = request.time_limit.value_or(std::chrono::milliseconds(0));
    return std::unexpected(fmt::format("{} did not finish within {} ms", tool, limit.count()));
  }
  if (ran->success()) return std::move(*ran);
  std::string message = ran->stderr_text;
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  if (message.empty()) return std::unexpected(fmt::format("{} failed ({})", tool, ran->status_text()));
  return std::unexpected(fmt::format("{} failed ({}): {}", tool, ran->status_text(), message));
}

}  // namespace corva::util
