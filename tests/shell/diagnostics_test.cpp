/*
 * Checks the diagnostics export and what is done with its result: the zip archive with a summary,
 * the redacted log and the backend status file, then the hand-over to a mail program or file
 * manager. The fixture's env supplies the clock, process id, export counter, directories and
 * process runner, so archive names and command lines can be compared as whole strings. Most
 * hand-off tests export first and then pass that path to the mail and folder commands, which
 * accept only archives lying in the diagnostics folder. One test runs stub scripts through the
 * real process runner instead.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <regex>

#include <nlohmann/json.hpp>

#include "diagnostics_test_support.hpp"
#include "shell/diagnostics_bundle.hpp"
#include "shell/diagnostics_commands.hpp"
#include "shell/diagnostics_mail.hpp"
#include "shell/diagnostics_summary.hpp"
#include "util/log.hpp"

namespace corva::shell::diagnostics {
namespace {

using testing::DiagnosticsFixture;
using testing::entry_names;
using testing::read_file;
using testing::read_zip;
using testing::write_file;
namespace fs = std::filesystem;

// Zip entries keep the Unix mode in the upper 16 bits of the external attributes. Octal 0100644 is
// a regular file with permissions rw-r--r--; it is 0x81A4, so the whole value is 0x81A40000.
constexpr zip_uint32_t kRegularFile0644 = 0100644u << 16;

class ExportTest : public ::testing::Test {
 protected:
  // Exports with the fixture's env and expects success. The streamed error() is evaluated only
  // when the expectation fails, that is, when there is an error to read. A failure yields an empty
  // path, so the calling test goes on and fails on its own checks.
  fs::path export_ok() {
    auto path = export_diagnostics_bundle(f.env);
    EXPECT_TRUE(path.has_value()) << path.error();
    return path.value_or("");
  }

  DiagnosticsFixture f;
};

TEST_F(ExportTest, ArchiveHoldsSummaryRedactedLogAndStatusFile) {
  // The file uses the stored spellings, while the summary below shows the names of the parsed
  // values: cpu_only becomes CpuOnly, turbo becomes Turbo and debug becomes Debug. The language
  // code passes through unchanged.
  write_file(f.data / "settings.json",
             R"({"hardware_acceleration_mode": "cpu_only", "selected_model": "turbo", "selected_language": "de",
                 "logging_level": "debug"})");
  // One line for each kind of redaction, a spoken text and a user name in a home path. The first
  // line ends in CR LF to show that the archived copy has plain newlines.
  write_file(f.log_file(),
             "[2026-03-07][14:00:00.000][INFO] [corva::core::coordinator] Transcription processed successfully: "
             "\"Buy milk\" (result: Pasted)\r\n"
             "[2026-03-07][14:00:01.000][INFO] [corva] data at /home/ann/.local/share/Corvane\n");
  // The "extra" member has no place in the summary, but the copied status file must still contain
  // it.
  const std::string status = R"({"actual_backend": "cpu", "last_fallback_reason": "no gpu", "gpu_failure_count": 2,
                                  "session_force_cpu": true, "extra": [1, 2]})";
  write_file(f.diagnostics() / "backend-runtime-status.json", status);
  // The sink must exist before the export runs, or the message it looks for would already be gone.
  util::log::CaptureSink sink;

  const fs::path path = export_ok();
  // The name is made of the local date and time, milliseconds, process id and counter: 20260307,
  // 140509, 007, 4242 and 0.
  EXPECT_EQ(path, f.diagnostics() / "report-20260307-140509-007-4242-0.zip");
  EXPECT_TRUE(
      sink.contains(util::log::Level::Info, LOG_TARGET, "Diagnostics bundle exported: \"" + path.string() + "\""));

  const auto entries = read_zip(path);
  // The order of the entries is part of the check, and the indexes used below rely on it.
  ASSERT_EQ(entry_names(entries),
            (std::vector<std::string>{"summary.json", "app-2026-03-07.log", "backend-runtime-status.json"}));
  for (const auto& entry : entries) {
    EXPECT_EQ(entry.compression, ZIP_CM_DEFLATE) << entry.name;
    EXPECT_EQ(entry.attributes, kRegularFile0644) << entry.name;
  }
  // ordered_json keeps the members as they stand in the text. Plain json would sort them by name
  // and hide a changed order.
  const auto summary = nlohmann::ordered_json::parse(entries[0].content);
  std::vector<std::string> keys;
  for (const auto& item : summary.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"generated_at", "app_version", "platform", "log_file_name",
                                            "hardware_acceleration_mode", "selected_model", "selected_language",
                                            "logging_level", "privacy_notice", "actual_backend", "last_fallback_reason",
                                            "gpu_failure_count", "session_force_cpu"}));
  EXPECT_EQ(summary["generated_at"], "2026-03-07T14:05:09.007+00:00");
  EXPECT_EQ(summary["app_version"], "1.0.15");
  EXPECT_EQ(summary["platform"], PLATFORM_NAME);
  EXPECT_EQ(summary["log_file_name"], "app-2026-03-07.log");
  EXPECT_EQ(summary["hardware_acceleration_mode"], "CpuOnly");
  EXPECT_EQ(summary["selected_model"], "Turbo");
  EXPECT_EQ(summary["selected_language"], "de");
  EXPECT_EQ(summary["logging_level"], "Debug");
  EXPECT_EQ(summary["privacy_notice"], PRIVACY_NOTICE);
  EXPECT_EQ(summary["actual_backend"], "cpu");
  EXPECT_EQ(summary["last_fallback_reason"], "no gpu");
  EXPECT_EQ(summary["gpu_failure_count"], 2);
  EXPECT_EQ(summary["session_force_cpu"], true);
  // Fixes the layout too: two spaces of indentation, with generated_at first.
  EXPECT_TRUE(entries[0].content.starts_with("{\n  \"generated_at\": \"2026")) << entries[0].content;

  EXPECT_EQ(entries[1].content,
            "[2026-03-07][14:00:00.000][INFO] [corva::core::coordinator] Transcription processed successfully: "
            "\"[REDACTED_TRANSCRIPTION_TEXT]\" (result: Pasted)\n"
            "[2026-03-07][14:00:01.000][INFO] [corva] data at /home/[REDACTED_USER]/.local/share/Corvane\n");
  // The status file is compared byte for byte with its source, line break and spacing included, so
  // it is copied and not written anew from parsed values.
  EXPECT_EQ(entries[2].content, status);
  // The log on disk is left as it was.
  EXPECT_NE(read_file(f.log_file()).find("Buy milk"), std::string::npos);
}

TEST_F(ExportTest, WithoutTodaysLogTheArchiveHoldsTheSummaryOnly) {
  const auto entries = read_zip(export_ok());
  ASSERT_EQ(entry_names(entries), (std::vector<std::string>{"summary.json"}));
  const auto summary = nlohmann::json::parse(entries[0].content);
  EXPECT_TRUE(summary["log_file_name"].is_null());
  EXPECT_EQ(summary["selected_model"], "Small");  // the loader's defaults for a missing file
  // On a const json object operator[] requires the member to exist, so unknown values have to be
  // written as null rather than left out.
  for (const char* key : {"actual_backend", "last_fallback_reason", "gpu_failure_count", "session_force_cpu"})
    EXPECT_TRUE(summary[key].is_null()) << key;
}

TEST_F(ExportTest, ASettingsLoadErrorLeavesItsValuesNull) {
  // An empty optional stands for settings that could not be loaded. That differs from a missing
  // file, which gives the defaults seen in the test above.
  f.env.load_settings = [] { return std::optional<core::AppSettings>(); };
  const auto summary = nlohmann::json::parse(read_zip(export_ok())[0].content);
  for (const char* key : {"hardware_acceleration_mode", "selected_model", "selected_language", "logging_level"})
    EXPECT_TRUE(summary[key].is_null()) << key;
}

TEST_F(ExportTest, AStatusFileThatDoesNotParseIsStillCopied) {
  // This is valid JSON, but it lacks gpu_failure_count and so does not count as a status. The
  // summary then takes none of its values, not even the readable actual_backend, while the file
  // itself still goes into the archive.
  const std::string status = R"({"actual_backend": "cpu", "session_force_cpu": false})";
  write_file(f.diagnostics() / "backend-runtime-status.json", status);
  const auto entries = read_zip(export_ok());
  ASSERT_EQ(entry_names(entries), (std::vector<std::string>{"summary.json", "backend-runtime-status.json"}));
  EXPECT_TRUE(nlohmann::json::parse(entries[0].content)["actual_backend"].is_null());
  EXPECT_EQ(entries[1].content, status);
}

TEST_F(ExportTest, TwoExportsInOneMillisecondKeepBothArchives) {
  write_file(f.log_file(), "line\n");
  // The fixture's clock gives both exports the same millisecond, so the counter alone keeps the
  // two names apart.
  const fs::path first = export_ok();
  const fs::path second = export_ok();
  EXPECT_EQ(first.filename(), "report-20260307-140509-007-4242-0.zip");
  EXPECT_EQ(second.filename(), "report-20260307-140509-007-4242-1.zip");
  EXPECT_EQ(entry_names(read_zip(first)), entry_names(read_zip(second)));
  EXPECT_EQ(f.counter.load(), 2u);
}

TEST_F(ExportTest, AnExportNeverReplacesAFile) {
  // Takes the name that the first export will choose with its counter at 0.
  write_file(f.diagnostics() / "report-20260307-140509-007-4242-0.zip", "keep me");
  const auto failed = export_diagnostics_bundle(f.env);
  ASSERT_FALSE(failed.has_value());
  // Error 17 is EEXIST: the export creates its file only if the name is free, and does not try
  // another number by itself.
  EXPECT_EQ(failed.error(), "File exists (os error 17)");
  EXPECT_EQ(read_file(f.diagnostics() / "report-20260307-140509-007-4242-0.zip"), "keep me");
  // The number is used up; the next export takes the next one.
  EXPECT_EQ(fs::path(export_ok()).filename(), "report-20260307-140509-007-4242-1.zip");
}

TEST_F(ExportTest, FailuresReplyTheUnderlyingText) {
  f.env.app_data_dir = []() -> PathResult {
    return std::unexpected(std::string("Configuration error: Cannot determine application directories"));
  };
  EXPECT_EQ(export_diagnostics_bundle(f.env).error(), "Configuration error: Cannot determine application directories");
  // The data directory is asked for before a number is taken, so this failure leaves the counter
  // at 0.
  EXPECT_EQ(f.counter.load(), 0u);

  DiagnosticsFixture g;
  g.env.current_log_file = []() -> PathResult {
    return std::unexpected(std::string("Permission denied (os error 13)"));
  };
  EXPECT_EQ(export_diagnostics_bundle(g.env).error(), "Permission denied (os error 13)");
  // Here the counter has already moved: the log file is looked up after the number has been taken.
  EXPECT_EQ(g.counter.load(), 1u);

  DiagnosticsFixture h;
  fs::create_directories(h.log_file());  // exists, but cannot be read as a file
  EXPECT_EQ(export_diagnostics_bundle(h.env).error(), "Is a directory (os error 21)");
}

TEST_F(ExportTest, AnOutsideReaderListsTheArchive) {
  if (!fs::exists("/usr/bin/unzip")) GTEST_SKIP() << "unzip is not installed";
  write_file(f.log_file(), "line\n");
  const fs::path path = export_ok();
  // Runs the installed unzip, so the archive is judged by a program other than the library that
  // wrote it.
  const auto listed = util::system_process_runner().run(util::ProcessRequest("unzip", {"-l", path.string()}));
  ASSERT_TRUE(listed.has_value());
  EXPECT_TRUE(listed->success()) << listed->stderr_text;
  EXPECT_NE(listed->stdout_text.find("summary.json"), std::string::npos);
  EXPECT_NE(listed->stdout_text.find("app-2026-03-07.log"), std::string::npos);
  // unzip -l ends with a total line, which shows that nothing besides the two named entries is
  // inside.
  EXPECT_NE(listed->stdout_text.find("2 files"), std::string::npos);
}

TEST(DiagnosticsArchiveName, UsesLocalTimeMillisecondsPidAndCounter) {
  const util::TimePoint at{std::chrono::milliseconds(DiagnosticsFixture::kStart)};
  {
    // The inner block ends this zone before the next one is set, so the two never overlap.
    testing::ScopedTimeZone utc("UTC");
    EXPECT_EQ(archive_file_name(at, 4242, 3), "report-20260307-140509-007-4242-3.zip");
  }
  // In POSIX zone texts the sign counts hours west of Greenwich, so -5:30 means five and a half
  // hours ahead of UTC: 14:05:09 becomes 19:35:09.
  testing::ScopedTimeZone india("<+0530>-5:30");
  EXPECT_EQ(archive_file_name(at, 7, 0), "report-20260307-193509-007-7-0.zip");
}

TEST(BackendRuntimeStatusTest, ParsesOnlyValidStatusObjects) {
  struct Case {
    std::string text;
    bool parses;
  };
  // The failure count has to fit in 32 unsigned bits: 4294967295 is accepted, 4294967296, -1 and
  // 1.5 are not. Only last_fallback_reason may be missing or null. Unknown members are ignored,
  // and an actual_backend nested inside one is not a duplicate, whereas the same name twice at the
  // top level is refused. So are an array, a byte that is not UTF-8 and an empty text.
  const std::vector<Case> cases = {
      {R"({"actual_backend": "cpu", "gpu_failure_count": 0, "session_force_cpu": false})", true},
      {R"({"actual_backend": "cpu", "last_fallback_reason": null, "gpu_failure_count": 4294967295,
           "session_force_cpu": false, "other": {"actual_backend": 1}})",
       true},
      {R"({"actual_backend": "cpu", "session_force_cpu": false})", false},
      {R"({"actual_backend": "cpu", "gpu_failure_count": 4294967296, "session_force_cpu": false})", false},
      {R"({"actual_backend": "cpu", "gpu_failure_count": -1, "session_force_cpu": false})", false},
      {R"({"actual_backend": "cpu", "gpu_failure_count": 1.5, "session_force_cpu": false})", false},
      {R"({"actual_backend": "cpu", "actual_backend": "gpu", "gpu_failure_count": 0, "session_force_cpu": false})",
       false},
      {R"({"actual_backend": 1, "gpu_failure_count": 0, "session_force_cpu": false})", false},
      {R"(["cpu", null, 0, false])", false},
      {"{\"actual_backend\": \"\xff\", \"gpu_failure_count\": 0, \"session_force_cpu\": false}", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_backend_runtime_status(c.text).has_value(), c.parses) << c.text;
  // Reads the second case again, so that case must keep its place in the list.
  const auto status = parse_backend_runtime_status(cases[1].text);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->gpu_failure_count, 4294967295u);
  EXPECT_EQ(status->last_fallback_reason, std::nullopt);
}

// --- Mail hand-off and folder opening ------------------------------------------------------

class HandOffTest : public ::testing::Test {
 protected:
  // The data folder's name is a parameter so that a derived fixture can run the same steps with an
  // awkward path.
  explicit HandOffTest(const std::string& folder_name = "data") : f(folder_name) {}

  fs::path exported() {
    auto path = export_diagnostics_bundle(f.env);
    EXPECT_TRUE(path.has_value());
    return fs::path(path.value_or(""));
  }

  // The time and version are the ones an export in this fixture reports; only the archive path
  // differs between tests.
  std::string expected_body(const std::string& path) const {
    return diagnostics_mail_body(path, "2026-03-07T14:05:09.007+00:00", "1.0.15");
  }

  DiagnosticsFixture f;
};

TEST_F(HandOffTest, MailBodyAndMailtoText) {
  const std::string body = expected_body("/data/diagnostics/report.zip");
  EXPECT_EQ(body,
            "Hello,\n\nPlease review my diagnostics report.\n\nArchive path:\n/data/diagnostics/report.zip\n\n"
            "I will attach the exported archive from this path.\n\nGenerated: 2026-03-07T14:05:09.007+00:00\n"
            "App version: 1.0.15\n");
  // Subject and body are percent-encoded as a whole: a space is %20 and not a plus sign, which
  // mail programs may show literally, and a newline is %0A. Only the separators ? and & of the
  // address itself stay bare.
  const std::string mailto = diagnostics_mailto("support@corvane.app", MAIL_SUBJECT, body);
  EXPECT_TRUE(mailto.starts_with("mailto:support%40corvane.app?subject=Corvane%20Diagnostics%20Report&body=Hello%2C"))
      << mailto;
  EXPECT_NE(mailto.find("Hello%2C%0A%0APlease%20review"), std::string::npos);
  EXPECT_NE(mailto.find("%2Fdata%2Fdiagnostics%2Freport.zip"), std::string::npos);
  EXPECT_NE(mailto.find("T14%3A05%3A09.007%2B00%3A00%0A"), std::string::npos);
}

TEST_F(HandOffTest, MailGoesToTheMailHandlerWithTheArchiveAttached) {
  const fs::path archive = exported();
  // The blanks and the newline around the path must be trimmed: the recorded arguments contain the
  // bare path.
  ASSERT_TRUE(prepare_diagnostics_email(f.env, "  " + archive.string() + "\n").has_value());
  const auto calls = f.runner.calls();
  // A single call: once the mail handler has succeeded, the mailto address is not tried.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(f.runner.argvs()[0], (std::vector<std::string>{"xdg-email", "--subject", "Corvane Diagnostics Report",
                                                           "--body", expected_body(archive.string()), "--attach",
                                                           archive.string(), "support@corvane.app"}));
  // The command waits because the handler's exit status decides whether the fall-back is needed.
  // When the time is up the handler is left running, since it may be the mail program itself.
  EXPECT_TRUE(calls[0].wait);
  EXPECT_EQ(calls[0].time_limit, MAIL_TIME_LIMIT);
  EXPECT_FALSE(calls[0].capture_output) << "a started mail client must not hold a pipe of ours";
  EXPECT_FALSE(calls[0].kill_at_time_limit);
}

TEST_F(HandOffTest, AFailingMailHandlerFallsBackToTheMailtoAddress) {
  const fs::path archive = exported();
  // Only the mail handler's result is queued; the opener that follows finds the queue empty, which
  // counts as success. The second round does the same with a handler that cannot be started.
  f.runner.push_exit(3);
  ASSERT_TRUE(prepare_diagnostics_email(f.env, archive.string()).has_value());
  f.runner.push_result(std::unexpected(util::IoError::from_errno(ENOENT)));
  ASSERT_TRUE(prepare_diagnostics_email(f.env, archive.string()).has_value());

  const auto calls = f.runner.calls();
  ASSERT_EQ(calls.size(), 4u);
  const std::string mailto = diagnostics_mailto("support@corvane.app", MAIL_SUBJECT, expected_body(archive.string()));
  // Calls 0 and 2 are xdg-email, 1 and 3 the fall-backs that followed them.
  for (std::size_t fallback : {1u, 3u}) {
    EXPECT_EQ(f.runner.argvs()[fallback], (std::vector<std::string>{"xdg-open", mailto}));
    EXPECT_FALSE(calls[fallback].wait);
    EXPECT_TRUE(calls[fallback].time_limit.has_value());
  }

  // Now both programs fail, and the reported error is the opener's, the last one tried.
  f.runner.push_exit(1);
  f.runner.push_result(std::unexpected(util::IoError::from_errno(ENOENT)));
  EXPECT_EQ(prepare_diagnostics_email(f.env, archive.string()).error(),
            "Failed to open default mail app: No such file or directory (os error 2)");
}

// The real runner with each request recorded: whether the mailto fall-back ran is known when the
// command returns, without waiting for the opener.
class RecordingSystemRunner final : public util::ProcessRunner {
 public:
  std::expected<util::ProcessOutput, util::IoError> run(const util::ProcessRequest& request) override {
    // The name is noted before the run, so a program that cannot be started is recorded as well.
    programs.push_back(request.program);
    return util::system_process_runner().run(request);
  }
  std::vector<std::string> programs;
};

// A stub xdg-email on PATH stands for the desktop's mail program. A mail client that it starts
// keeps the streams it inherits; a handler that stays running has handed over. Neither is a
// failure that opens a second compose window through the mailto address.
TEST_F(HandOffTest, AMailProgramThatKeepsRunningHasHandedOver) {
  struct Case {
    std::string name;
    std::string script;  // the stub's body; it writes the pid to end into $STUB_PIDS
    std::chrono::milliseconds wait;
    bool fallback;
  };
  // The two long limits make sure that the exit status decides, not the clock. The first stub
  // exits while its background child lives on, and $! is that child's pid. The second replaces
  // itself with sleep through exec, which keeps the pid, so $$ names the process to end; it
  // outlasts its 300 ms and still counts as handed over.
  const Case cases[] = {
      {"starts a client that keeps its streams", "sleep 300 &\necho $! >> \"$STUB_PIDS\"\nexit 0\n",
       std::chrono::minutes(2), false},
      {"stays running itself", "echo $$ >> \"$STUB_PIDS\"\nexec sleep 300\n", std::chrono::milliseconds(300), false},
      {"fails", "exit 3\n", std::chrono::minutes(2), true},
  };
  const fs::path archive = exported();
  const fs::path bin = f.temp.path() / "bin";
  fs::create_directories(bin);
  const fs::path pids = f.temp.path() / "pids";
  corva::testing::ScopedEnv pid_file("STUB_PIDS", pids.string());
  // The stub directory comes first and hides an installed xdg-email. The rest of PATH stays,
  // because the stubs need sleep.
  corva::testing::ScopedEnv path("PATH", bin.string() + ":" + std::string(std::getenv("PATH")));
  write_file(bin / "opener", "#!/bin/sh\nexit 0\n");
  fs::permissions(bin / "opener", fs::perms::owner_all);
  // The fall-back runs this harmless stub, so no real mail window opens during the test.
  f.env.open_program = (bin / "opener").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(bin / "xdg-email", "#!/bin/sh\n" + c.script);
    fs::permissions(bin / "xdg-email", fs::perms::owner_all);
    RecordingSystemRunner runner;
    // env keeps a plain pointer to a runner that lives for one case only, so nothing may run
    // through env once this turn of the loop is over.
    f.env.runner = &runner;
    f.env.mail_wait = c.wait;
    EXPECT_TRUE(prepare_diagnostics_email(f.env, archive.string()).has_value());
    const std::vector<std::string> expected =
        c.fallback ? std::vector<std::string>{"xdg-email", f.env.open_program} : std::vector<std::string>{"xdg-email"};
    EXPECT_EQ(runner.programs, expected);
  }
  std::ifstream listed(pids);
  // The sleeping processes would otherwise outlive the test by up to five minutes.
  for (pid_t pid; listed >> pid;) ::kill(pid, SIGKILL);
}

TEST_F(HandOffTest, TheFolderIsOpenedNeverTheFile) {
  const fs::path archive = exported();
  ASSERT_TRUE(open_exported_diagnostics_folder(f.env, archive.string()).has_value());
  // The folder itself is accepted too, even with a slash at the end. Both requests give the opener
  // the same canonical folder.
  ASSERT_TRUE(open_exported_diagnostics_folder(f.env, f.diagnostics().string() + "/").has_value());
  const auto folder = fs::canonical(f.diagnostics()).string();
  EXPECT_EQ(f.runner.argvs(), (std::vector<std::vector<std::string>>{{"xdg-open", folder}, {"xdg-open", folder}}));
  EXPECT_FALSE(f.runner.calls()[0].wait);
  EXPECT_TRUE(f.runner.calls()[0].time_limit.has_value());

  f.runner.push_result(std::unexpected(util::IoError::from_errno(ENOENT)));
  EXPECT_EQ(open_exported_diagnostics_folder(f.env, archive.string()).error(),
            "Failed to open diagnostics folder: No such file or directory (os error 2)");
}

TEST_F(HandOffTest, ALinkedDataFolderStillNamesOurArchive) {
  const fs::path archive = exported();
  const fs::path alias = f.temp.path() / "alias";
  // The path handed in goes through the link, so it differs as text from the diagnostics folder.
  // Paths have to be resolved before they are compared.
  fs::create_directory_symlink(f.data, alias);
  ASSERT_TRUE(prepare_diagnostics_email(f.env, (alias / "diagnostics" / archive.filename()).string()).has_value());
  // Index 6 is the value after --attach: program, --subject, its text, --body, its text and
  // --attach come before it.
  EXPECT_EQ(f.runner.argvs()[0][6], fs::canonical(archive).string());
}

TEST_F(HandOffTest, PathsOutsideOurArchivesAreRefusedAndNothingRuns) {
  const fs::path archive = exported();
  write_file(f.temp.path() / "secret.zip", "x");
  write_file(f.data / "settings.json", "{}");
  write_file(f.diagnostics() / "sub" / "nested.zip", "x");
  write_file(f.diagnostics() / "backend-runtime-status.json", "{}");
  // The link lies in the right folder and has the right ending, but what counts is the file it
  // leads to.
  fs::create_symlink(f.temp.path() / "secret.zip", f.diagnostics() / "link.zip");
  // A directory with an archive's name must not pass either: the ending alone proves nothing.
  fs::create_directory(f.diagnostics() / "folder.zip");

  struct Case {
    std::string path;
    std::string email_error;
    std::string folder_error;
  };
  const std::string refused(NOT_AN_EXPORTED_ARCHIVE_ERROR);
  // Blank and missing paths get messages of their own, which differ between the two commands.
  // Everything that exists but is not one of our archives gets the same refusal: files outside the
  // folder, in a subfolder or of another type, and a path that climbs out through "..".
  const std::vector<Case> cases = {
      {"", std::string(EMPTY_EMAIL_PATH_ERROR), std::string(EMPTY_FOLDER_PATH_ERROR)},
      {" \t\n", std::string(EMPTY_EMAIL_PATH_ERROR), std::string(EMPTY_FOLDER_PATH_ERROR)},
      {(f.diagnostics() / "gone.zip").string(), std::string(EMAIL_ARCHIVE_NOT_FOUND_ERROR),
       std::string(FOLDER_PATH_NOT_FOUND_ERROR)},
      {(f.temp.path() / "secret.zip").string(), refused, refused},
      {(f.data / "settings.json").string(), refused, refused},
      {f.data.string(), refused, refused},
      {"/etc/passwd", refused, refused},
      {(f.diagnostics() / "sub" / "nested.zip").string(), refused, refused},
      {(f.diagnostics() / "backend-runtime-status.json").string(), refused, refused},
      {(f.diagnostics() / "link.zip").string(), refused, refused},
      {(f.diagnostics() / "folder.zip").string(), refused, refused},
      {(f.diagnostics() / ".." / ".." / "secret.zip").string(), refused, refused},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(prepare_diagnostics_email(f.env, c.path).error(), c.email_error) << c.path;
    EXPECT_EQ(open_exported_diagnostics_folder(f.env, c.path).error(), c.folder_error) << c.path;
  }
  // The folder itself may be opened but not attached to a mail.
  EXPECT_EQ(prepare_diagnostics_email(f.env, f.diagnostics().string()).error(), refused);
  // Twelve cases with two commands each and the call above make 25 refusals, all of them before
  // any program is started.
  EXPECT_EQ(f.runner.call_count(), 0u);
  EXPECT_TRUE(fs::exists(archive));
}

class SpacesAndQuotesTest : public HandOffTest {
 protected:
  // The name holds quotes, a semicolon and a command substitution. If a command line were put
  // together for a shell, it would be split or partly executed there.
  SpacesAndQuotesTest() : HandOffTest("Ann's \"work\" data; $(rm -rf x)") {}
};

TEST_F(SpacesAndQuotesTest, PathsTravelAsSingleArguments) {
  const fs::path archive = exported();
  ASSERT_TRUE(prepare_diagnostics_email(f.env, archive.string()).has_value());
  ASSERT_TRUE(open_exported_diagnostics_folder(f.env, archive.string()).has_value());
  const auto argvs = f.runner.argvs();
  ASSERT_EQ(argvs.size(), 2u);
  EXPECT_EQ(argvs[0][6], archive.string());
  // In the body the path stands on a line of its own, without quotes or escapes.
  EXPECT_NE(argvs[0][4].find("\n" + archive.string() + "\n"), std::string::npos);
  EXPECT_EQ(argvs[1], (std::vector<std::string>{"xdg-open", f.diagnostics().string()}));
}

TEST_F(HandOffTest, LogFolderGoesToTheOpener) {
  ASSERT_TRUE(open_log_directory(f.env).has_value());
  EXPECT_EQ(f.runner.argvs(), (std::vector<std::vector<std::string>>{{"xdg-open", f.logs().string()}}));
  EXPECT_FALSE(f.runner.calls()[0].wait);

  // Only the start of the opener can fail here; as the call above shows, its exit is not waited
  // for.
  f.runner.push_result(std::unexpected(util::IoError::from_errno(ENOENT)));
  EXPECT_EQ(open_log_directory(f.env).error(), "No such file or directory (os error 2)");
  f.env.log_dir = []() -> PathResult { return std::unexpected(std::string("Permission denied (os error 13)")); };
  EXPECT_EQ(open_log_directory(f.env).error(), "Permission denied (os error 13)");
  // Two calls for three requests: when the log folder cannot be determined, the opener is not run.
  EXPECT_EQ(f.runner.call_count(), 2u);
}

}  // namespace
}  // namespace corva::shell::diagnostics
