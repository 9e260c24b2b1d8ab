/*
 * Starts real child processes through the system runner and checks what comes back: captured text,
 * an exit code or a signal, and the effects of a time limit, of standard input and of not waiting.
 * The children are common Unix tools such as sh, cat and sleep. One test uses a recording fake
 * instead, which starts nothing and answers from a script.
 */
#include "util/process.hpp"

#include <csignal>

#include <gtest/gtest.h>

#include "util/process_fake.hpp"

namespace corva::util {
namespace {

using namespace std::chrono_literals;

ProcessOutput run_ok(ProcessRequest request) {
  auto result = system_process_runner().run(request);
  // The message after << is evaluated only when the check fails, so error() is not called on a
  // result that holds a value.
  EXPECT_TRUE(result.has_value()) << result.error().display();
  return result.value_or(ProcessOutput{});
}

TEST(Process, CapturesOutputAndExitCode) {
  const auto out = run_ok({"sh", {"-c", "printf out; printf err >&2; exit 3"}});
  EXPECT_EQ(out.stdout_text, "out");
  EXPECT_EQ(out.stderr_text, "err");
  EXPECT_EQ(out.exit_code, 3);
  EXPECT_FALSE(out.signal.has_value());
  EXPECT_FALSE(out.success());
  EXPECT_EQ(out.status_text(), "exit status: 3");
}

TEST(Process, ArgumentsAreNeverInterpretedByAShell) {
  // printf reuses its format for each further argument, so "%s|" prints the four arguments one by
  // one, each closed by a bar.
  const auto out = run_ok({"printf", {"%s|", "a b", "$(echo x)", "*", ";ls"}});
  EXPECT_EQ(out.stdout_text, "a b|$(echo x)|*|;ls|");
  EXPECT_TRUE(out.success());
}

TEST(Process, ReportsTheSignalThatEndedTheChild) {
  // $$ is the shell's own process id, so the child ends itself by signal and has no exit code.
  const auto out = run_ok({"sh", {"-c", "kill -TERM $$"}});
  EXPECT_FALSE(out.exit_code.has_value());
  EXPECT_EQ(out.signal, SIGTERM);
  EXPECT_FALSE(out.timed_out);
  EXPECT_EQ(out.status_text(), "signal: 15 (SIGTERM)");
}

TEST(Process, TheTimeLimitKillsTheChild) {
  ProcessRequest request{"sleep", {"30"}};
  request.time_limit = 50ms;
  const auto out = run_ok(request);
  EXPECT_TRUE(out.timed_out);
  EXPECT_EQ(out.signal, SIGKILL);
}

TEST(Process, TheTimeLimitAlsoCoversAChildThatClosedItsOutput) {
  // With both outputs closed the pipes reach end of file at once, so the limit must also hold
  // while waiting for the exit itself.
  ProcessRequest request{"sh", {"-c", "exec >&- 2>&-; sleep 30"}};
  request.time_limit = 50ms;
  const auto out = run_ok(request);
  EXPECT_TRUE(out.timed_out);
}

TEST(Process, FeedsStandardInputAndSurvivesAChildThatIgnoresIt) {
  ProcessRequest request{"cat", {}};
  request.stdin_data = "hello\n";
  EXPECT_EQ(run_ok(request).stdout_text, "hello\n");
  ProcessRequest ignoring{"true", {}};
  ignoring.stdin_data = std::string(1 << 20, 'x');  // larger than a pipe: the write hits a closed pipe
  EXPECT_TRUE(run_ok(ignoring).success());
}

TEST(Process, AnUnknownProgramIsNotFound) {
  const auto result = system_process_runner().run({"corva-no-such-program", {}});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, IoErrorKind::NotFound);
  EXPECT_EQ(result.error().display(), "No such file or directory (os error 2)");
}

TEST(Process, WithoutWaitReturnsAtOnce) {
  ProcessRequest request{"sleep", {"30"}};
  request.wait = false;
  request.time_limit = 100ms;  // reaped and killed in the background
  const auto out = run_ok(request);
  EXPECT_FALSE(out.exit_code.has_value());
  EXPECT_FALSE(out.signal.has_value());
}

TEST(RecordingProcessRunner, RecordsCallsAndAnswersFromTheScript) {
  RecordingProcessRunner fake;
  // Pushed answers are used up in order before the handler: call one gets "boom", call two the
  // ENOENT error, call three the handler's echo of the program name.
  fake.push_exit(1, "", "boom");
  fake.push_result(std::unexpected(IoError::from_errno(ENOENT)));
  fake.set_handler([](const ProcessRequest& r) {
    ProcessOutput out;
    out.exit_code = 0;
    out.stdout_text = r.program;
    return out;
  });
  ProcessRunner& runner = fake;
  EXPECT_EQ(runner.run({"osascript", {"-e", "x"}})->stderr_text, "boom");
  EXPECT_FALSE(runner.run({"launchctl", {}}).has_value());
  EXPECT_EQ(runner.run({"open", {"url"}})->stdout_text, "open");
  EXPECT_EQ(fake.call_count(), 3u);
  EXPECT_EQ(fake.argvs()[0], (std::vector<std::string>{"osascript", "-e", "x"}));
}

}  // namespace
}  // namespace corva::util

namespace corva::util {
namespace {

TEST(Process, LargeInputAndOutputAtOnceDoNotDeadlock) {
  ProcessRequest request{"cat", {}};
  // 1 MiB is more than a pipe holds, so cat blocks on its output unless the runner reads while it
  // is still writing.
  request.stdin_data = std::string(1 << 20, 'y');
  const auto out = system_process_runner().run(request);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->stdout_text.size(), 1u << 20);
}

}  // namespace
}  // namespace corva::util
