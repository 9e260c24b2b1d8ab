// The model download command and task against a loopback HTTPS server: the size table, the
// totals and percentages, retries with their delays, the ".part" file and the refusals.

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "commands/command_table.hpp"
#include "commands/dispatch_fixture.hpp"
#include "commands/download_update_handlers.hpp"
#include "commands/model_download.hpp"
#include "commands/update_commands.hpp"
#include "platform/sim/sim_updater.hpp"
#include "platform/sim/sim_webview_shell.hpp"
#include "support/https_test_server.hpp"
#include "support/temp_dir.hpp"
#include "util/log.hpp"

namespace corva::commands::content_commands {
namespace {

using platform::PageJson;

// Equal to the catalogue's minimum for Small, so a body of this length is just long enough.
constexpr std::uint64_t kSmallMinimum = 157'286'400;
// The sizes of a model file under the id "Other" in these tests, so that its bodies stay small.
constexpr ModelBodyBounds kOtherBounds{10'000, 60'000};

// Runs the download command against a local HTTPS server without background threads for the
// downloads. The command puts its task in tasks_, run_tasks() carries it out, and the simulated
// shell and the log capture hold what came of it. A test can so look at the state between the
// reply and the work. Delays go to a fake sleeper and are recorded instead of waited for.
class ModelDownloadTest : public ::testing::Test {
 protected:
  ModelDownloadTest() {
    auto& routes = server_.routes();
    // 50,000 bytes lie between the 10,000 and 60,000 allowed for "Other", but are far too few for
    // a catalogue model.
    routes.Get("/model.bin", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(50'000, 'm'), "application/octet-stream");
    });
    routes.Get("/unsized.bin", [](const httplib::Request&, httplib::Response& res) {
      // A chunked reply carries no Content-Length, so the client learns the size of 30,000 bytes
      // only at the end.
      res.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
        const std::string piece(10'000, 'u');
        for (int i = 0; i < 3; ++i) sink.write(piece.data(), piece.size());
        sink.done();
        return true;
      });
    });
    routes.Get("/long.bin", [](const httplib::Request&, httplib::Response& res) {
      // 10,000 bytes more than the largest body allowed for "Other".
      res.set_content(std::string(70'000, 'l'), "application/octet-stream");
    });
    routes.Get("/empty.bin", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("", "application/octet-stream");
    });
    // A whole "Small" model as far as its size goes: exactly the catalogue's minimum.
    routes.Get("/minimum-small.bin", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(kSmallMinimum, "application/octet-stream",
                               [](size_t, size_t length, httplib::DataSink& sink) {
                                 // The server calls this again until the whole length is sent.
                                 // Pieces of at most 1 MiB, 150 of them, avoid holding the whole
                                 // body in memory.
                                 const std::string piece(std::min<size_t>(length, 1024 * 1024), 'w');
                                 return sink.write(piece.data(), piece.size());
                               });
    });
    routes.Get("/missing.bin", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    routes.Get("/to-http.bin", [this](const httplib::Request&, httplib::Response& res) {
      // The first address is https and passes the command's own check; the plain http target shows
      // up only when the task follows the redirect.
      res.set_redirect("http://127.0.0.1:" + std::to_string(server_.port()) + "/model.bin");
    });
    // Announces `length` bytes, sends 64 KiB and cuts the connection.
    for (const auto& [path, length] : std::vector<std::pair<std::string, std::size_t>>{
             {"/announces-300M.bin", 300'000'000}, {"/announces-210M.bin", 210'000'000}}) {
      // The length is captured by value because the handler runs long after the loop and its list
      // are gone.
      routes.Get(path, [length](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(length, "application/octet-stream",
                                 [](size_t offset, size_t, httplib::DataSink& sink) {
                                   // The first call, at offset 0, sends 65,536 bytes; returning
                                   // false on the next one breaks off the transfer before the
                                   // announced length is reached.
                                   if (offset > 0) return false;
                                   const std::string piece(64 * 1024, 'p');
                                   sink.write(piece.data(), piece.size());
                                   return true;
                                 });
      });
    }
    // Cut short on the first request, whole afterwards.
    routes.Get("/flaky.bin", [this](const httplib::Request&, httplib::Response& res) {
      // The old value is 0 for the first request alone. That one gets 20,000 of the announced
      // 40,000 bytes, later ones get them all.
      const bool cut = flaky_requests_++ == 0;
      res.set_content_provider(40'000, "application/octet-stream",
                               [cut](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (cut && offset > 0) return false;
                                 const std::string piece(cut ? 20'000 : 40'000, 'f');
                                 sink.write(piece.data(), piece.size());
                                 return true;
                               });
    });

    // The folder is not created here, so tests also see whether a refused request leaves it
    // untouched.
    env_.models_directory = [this]() -> std::expected<std::filesystem::path, std::string> { return models_; };
    env_.http.ca_file = server_.ca_file();
    env_.sleeper = sleeper_;
    // Keeps the task instead of running it; nothing is downloaded until run_tasks().
    env_.spawn = [this](std::function<void()> task) { tasks_.push_back(std::move(task)); };
    // Only "Other" gets small bounds. Other ids keep the real ones, so their size checks are
    // tested as they are.
    env_.body_bounds = [](std::string_view id) { return id == "Other" ? kOtherBounds : model_body_bounds(id); };
  }

  // Gives the command's immediate reply. Success means that a download was accepted or the file is
  // already there, not that a body has arrived.
  std::expected<void, std::string> command(const std::string& id, const std::string& path,
                                           const std::string& filename = "ggml-test.bin") {
    return download_model(shell_, env_, id, server_.url(path), filename);
  }
  // The started tasks, run to their end one after another.
  void run_tasks() {
    // The queue is moved out first, so a task that spawned another would not disturb the loop. The
    // local list also destroys the tasks on return, and with them whatever they hold.
    auto tasks = std::move(tasks_);
    tasks_.clear();
    for (auto& task : tasks) task();
  }
  std::vector<PageJson> progress() const {
    std::vector<PageJson> out;
    for (const auto& event : shell_.events_named("model-download-progress")) out.push_back(event.payload);
    return out;
  }
  // Filters by this module's log target, so warnings from the server or other parts do not change
  // the counts.
  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    for (const auto& record : capture_.records())
      if (record.level == util::log::Level::Warn && record.target == LOG_TARGET) out.push_back(record.message);
    return out;
  }
  // Lists names with their ".part" files, so an empty result also proves that no temporary file
  // was left. The directory order is unspecified; comparisons should expect at most one name.
  std::vector<std::filesystem::path> files() const {
    std::vector<std::filesystem::path> out;
    if (!std::filesystem::exists(models_)) return out;
    for (const auto& entry : std::filesystem::directory_iterator(models_)) out.push_back(entry.path().filename());
    return out;
  }
  void make_file(const std::string& name, std::uintmax_t size) {
    std::filesystem::create_directories(models_);
    std::ofstream(models_ / name).close();
    std::filesystem::resize_file(models_ / name, size);  // sparse
  }

  util::log::CaptureSink capture_;
  corva::testing::HttpsTestServer server_;
  corva::testing::TempDir folder_;
  // The order of these members matters: models_ is built from folder_, and sleeper_ from clock_,
  // so each must follow what it uses.
  std::filesystem::path models_ = folder_.path() / "models";
  util::ManualClock clock_;
  std::shared_ptr<util::FakeSleeper> sleeper_ = std::make_shared<util::FakeSleeper>(clock_);
  platform::sim::SimWebviewShell shell_;
  DownloadEnvironment env_;
  std::vector<std::function<void()>> tasks_;
  // Atomic because the handler runs on the server's threads, not on the test's.
  std::atomic<int> flaky_requests_{0};
};

TEST(ModelSizes, TotalsFollowTheTableAndItsBounds) {
  struct Case {
    std::string id;
    std::uint64_t content_length;
    std::uint64_t total;
  };
  // The fallback for Small is 190 times 1,048,576, or 199,229,440, and an announced length is
  // accepted up to a tenth more: 219,152,384 is taken, one byte more gives the fallback. For
  // Turbo, a tenth above 601,882,624 is cut to 662,070,886. An id outside the table has no
  // fallback and no bound, so its total is the announced length, or 0 without one.
  const std::vector<Case> cases = {
      {"Small", 0, 199'229'440},           {"Small", 300'000'000, 199'229'440}, {"Small", 210'000'000, 210'000'000},
      {"Small", 219'152'384, 219'152'384}, {"Small", 219'152'385, 199'229'440}, {"Turbo", 662'070'886, 662'070'886},
      {"Turbo", 662'070'887, 601'882'624}, {"Turbo", 0, 601'882'624},           {"small", 0, 0},
      {"Other", 300'000'000, 300'000'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id + " " + std::to_string(c.content_length));
    EXPECT_EQ(progress_total(c.id, c.content_length), c.total);
  }
  // An unknown total gives 0 percent rather than a division by zero.
  EXPECT_EQ(progress_percentage(0, 0), 0u);
  // 99.5 percent is rounded down, so 100 is not shown before the last byte.
  EXPECT_EQ(progress_percentage(199, 200), 99u);
  // More bytes than the total stay at 100.
  EXPECT_EQ(progress_percentage(500, 200), 100u);
  EXPECT_EQ(temporary_download_path("/m/ggml-small-q5_1.bin"), std::filesystem::path("/m/ggml-small-q5_1.bin.part"));
  EXPECT_EQ(temporary_download_path("/"), std::filesystem::path("/model.bin.part"));
}

TEST_F(ModelDownloadTest, AWholeBodyEndsInTheTargetWithProgressPerChunk) {
  auto reply = command("Other", "/model.bin");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_TRUE(shell_.events().empty());  // the reply comes before any work
  run_tasks();
  EXPECT_EQ(files(), std::vector<std::filesystem::path>{"ggml-test.bin"});
  EXPECT_EQ(std::filesystem::file_size(models_ / "ggml-test.bin"), 50'000u);
  const auto events = progress();
  // How the body splits into chunks depends on the transport, so just the lower bound is fixed:
  // one chunk and the closing event.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front().dump().substr(0, 14), R"({"downloaded":)");  // keys in alphabetical order
  EXPECT_EQ(events.front()["total"], 50'000);
  EXPECT_EQ(events.back(),
            PageJson::parse(R"({"downloaded":50000,"model_id":"Other","percentage":100,"total":50000})"));
  EXPECT_EQ(shell_.events_named("model-download-complete").size(), 1u);
  EXPECT_EQ(shell_.events_named("model-download-complete")[0].payload, PageJson("Other"));
}

TEST_F(ModelDownloadTest, WithoutALengthAnUnknownModelReportsZeroUntilTheEnd) {
  ASSERT_TRUE(command("Other", "/unsized.bin"));
  run_tasks();
  const auto events = progress();
  ASSERT_GE(events.size(), 2u);
  // Leaves out the last event, which takes the received bytes as its total: 30,000 of 30,000 is
  // 100 percent.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["total"], 0);
    EXPECT_EQ(events[i]["percentage"], 0);
  }
  EXPECT_EQ(events.back()["total"], 30'000);
  EXPECT_EQ(events.back()["percentage"], 100);
}

TEST_F(ModelDownloadTest, AnnouncedLengthsOverTheBoundAreNotTrusted) {
  for (const auto& [path, total] : std::vector<std::pair<std::string, std::uint64_t>>{
           {"/announces-300M.bin", 199'229'440}, {"/announces-210M.bin", 210'000'000}}) {
    SCOPED_TRACE(path);
    // The shell collects events across cases; clearing them keeps the counts below per case.
    shell_.clear_events();
    ASSERT_TRUE(command("Small", path));
    run_tasks();
    const auto events = progress();
    ASSERT_FALSE(events.empty());
    // The first event is enough to see the chosen total. 300,000,000 is over the bound of
    // 219,152,384 and gives way to the table's value, while 210,000,000 is kept.
    EXPECT_EQ(events.front()["total"], total);
    EXPECT_EQ(shell_.events_named("model-download-error").size(), 1u);  // every attempt was cut short
    EXPECT_TRUE(files().empty());
  }
}

TEST(ModelBodyBounds, CatalogueEntriesHaveTheirOwnAndOtherIdsTheCataloguesWidest) {
  // Each pair is the smallest and the largest body accepted, the latter being the bound up to
  // which an announced length is trusted.
  EXPECT_EQ(model_body_bounds("Small"), (ModelBodyBounds{157'286'400, 219'152'384}));
  EXPECT_EQ(model_body_bounds("Turbo"), (ModelBodyBounds{471'859'200, 662'070'886}));
  // Ids are case-sensitive, so "small" is unknown as well. Unknown ids get Small's minimum and
  // Turbo's maximum.
  for (const char* id : {"small", "Custom", ""})
    EXPECT_EQ(model_body_bounds(id), (ModelBodyBounds{157'286'400, 662'070'886})) << id;
}

// Whatever the id, a file is a model only from the smallest real model's size on.
TEST_F(ModelDownloadTest, AnEmptyBodyIsAFailedAttemptForAnyId) {
  for (const char* id : {"Other", "small", "Custom"}) {
    SCOPED_TRACE(id);
    shell_.clear_events();
    ASSERT_TRUE(command(id, "/empty.bin"));
    run_tasks();
    // Progress is reported for received data, so an empty body produces no event before the error.
    EXPECT_TRUE(progress().empty());
    EXPECT_TRUE(shell_.events_named("model-download-complete").empty());
    const auto errors = shell_.events_named("model-download-error");
    ASSERT_EQ(errors.size(), 1u);
    // The three ids have different minimums, 10,000 for "Other" and 157,286,400 for the rest, but
    // zero bytes are below both.
    EXPECT_NE(errors[0].payload["error"].get<std::string>().find("ended after 0 bytes"), std::string::npos)
        << errors[0].payload["error"];
    EXPECT_TRUE(files().empty());
  }
}

TEST_F(ModelDownloadTest, ABodyPastTheLargestSizeOfItsModelIsAFailedAttempt) {
  ASSERT_TRUE(command("Other", "/long.bin"));
  run_tasks();
  EXPECT_TRUE(shell_.events_named("model-download-complete").empty());
  const auto errors = shell_.events_named("model-download-error");
  ASSERT_EQ(errors.size(), 1u);
  // The limit named is the maximum of "Other"; nothing of the body may stay on disk, not even as a
  // ".part" file.
  EXPECT_NE(errors[0].payload["error"].get<std::string>().find("is larger than the 60000 bytes"), std::string::npos)
      << errors[0].payload["error"];
  EXPECT_TRUE(files().empty());
}

TEST_F(ModelDownloadTest, FailingAttemptsAreRetriedAfter1200And2400Ms) {
  ASSERT_TRUE(command("Small", "/missing.bin"));
  run_tasks();
  // Three attempts have two pauses between them. The sleeper records these without waiting.
  EXPECT_EQ(sleeper_->sleeps(),
            (std::vector<std::chrono::nanoseconds>{std::chrono::milliseconds(1200), std::chrono::milliseconds(2400)}));
  const auto retry_warnings = warnings();
  // The third failure is not followed by a retry and is reported by the error event instead of a
  // warning.
  ASSERT_EQ(retry_warnings.size(), 2u);
  EXPECT_NE(retry_warnings[0].find("download attempt 1/3 failed: HTTP status client error (404)"), std::string::npos)
      << retry_warnings[0];
  EXPECT_NE(retry_warnings[0].find("Retrying in 1200 ms"), std::string::npos);
  EXPECT_NE(retry_warnings[1].find("Retrying in 2400 ms"), std::string::npos);
  const auto errors = shell_.events_named("model-download-error");
  ASSERT_EQ(errors.size(), 1u);
  // The keys are in alphabetical order, so "error" comes before "model_id".
  EXPECT_EQ(errors[0].payload.begin().key(), "error");
  EXPECT_EQ(errors[0].payload["model_id"], "Small");
  EXPECT_TRUE(files().empty());  // no ".part" left behind
}

TEST_F(ModelDownloadTest, ABodyCutShortFailsTheAttemptAndTheNextOneSucceeds) {
  ASSERT_TRUE(command("Other", "/flaky.bin"));
  run_tasks();
  // The cut body had 20,000 bytes, above the minimum of 10,000, so it is the difference from the
  // announced 40,000 that fails the attempt.
  EXPECT_EQ(warnings().size(), 1u);
  // 40,000 and not 60,000: the second attempt starts afresh and does not append to the first one's
  // bytes.
  EXPECT_EQ(std::filesystem::file_size(models_ / "ggml-test.bin"), 40'000u);
  EXPECT_EQ(shell_.events_named("model-download-complete").size(), 1u);
}

TEST_F(ModelDownloadTest, ExistingFilesCountAsPresentFromTheMinimumSize) {
  make_file("small.bin", 157'286'400);
  ASSERT_TRUE(command("Small", "/model.bin", "small.bin"));
  // A file that is already there is answered inside the command: it sends the completion event
  // itself and starts no task, so the server is not asked.
  EXPECT_TRUE(tasks_.empty());
  EXPECT_EQ(shell_.events_named("model-download-complete").size(), 1u);

  make_file("other.bin", kOtherBounds.minimum);
  ASSERT_TRUE(command("Other", "/model.bin", "other.bin"));
  EXPECT_TRUE(tasks_.empty());

  // An id outside the catalogue still needs the size of a real model.
  make_file("custom.bin", 3);
  ASSERT_TRUE(command("Custom", "/model.bin", "custom.bin"));
  // The short file is removed by the command itself, before its task runs.
  EXPECT_FALSE(std::filesystem::exists(models_ / "custom.bin"));
  EXPECT_EQ(tasks_.size(), 1u);
  // Drops the custom download without running it, so the next step counts and runs its own task
  // alone.
  tasks_.clear();

  // One byte below the minimum, together with a leftover temporary file; both must be gone before
  // the new download starts.
  make_file("short.bin", 157'286'399);
  make_file("short.bin.part", 10);
  ASSERT_TRUE(command("Small", "/minimum-small.bin", "short.bin"));
  EXPECT_FALSE(std::filesystem::exists(models_ / "short.bin"));
  EXPECT_FALSE(std::filesystem::exists(models_ / "short.bin.part"));
  ASSERT_EQ(tasks_.size(), 1u);
  run_tasks();
  EXPECT_EQ(std::filesystem::file_size(models_ / "short.bin"), kSmallMinimum);
  EXPECT_EQ(shell_.events_named("model-download-error").size(), 0u);
}

// A whole file that does not load is downloaded again; the new body replaces it at the end.
TEST_F(ModelDownloadTest, AWholeFileThatDoesNotLoadIsDownloadedAgain) {
  // One byte longer than the new body, so the size afterwards tells whether the file was really
  // replaced.
  make_file("small.bin", kSmallMinimum + 1);
  env_.model_file_problem = [](const std::filesystem::path&) -> std::optional<std::string> {
    return "tensor 'decoder.blocks.9.attn.out.weight' is truncated";
  };
  ASSERT_TRUE(command("Small", "/minimum-small.bin", "small.bin"));
  // Completion must not be announced for the damaged file, although its size alone would do.
  EXPECT_TRUE(shell_.events_named("model-download-complete").empty());
  ASSERT_EQ(tasks_.size(), 1u);
  EXPECT_EQ(warnings(), std::vector<std::string>{"Existing model file '" + (models_ / "small.bin").string() +
                                                 "' does not load (tensor 'decoder.blocks.9.attn.out.weight' is "
                                                 "truncated). Re-downloading."});
  run_tasks();
  EXPECT_EQ(std::filesystem::file_size(models_ / "small.bin"), kSmallMinimum);
  EXPECT_EQ(shell_.events_named("model-download-complete").size(), 1u);

  // With a check that finds no problem, the new file, exactly the minimum in size, counts as
  // present and no task is started.
  env_.model_file_problem = [](const std::filesystem::path&) { return std::optional<std::string>(); };
  ASSERT_TRUE(command("Small", "/minimum-small.bin", "small.bin"));
  EXPECT_TRUE(tasks_.empty());
}

TEST_F(ModelDownloadTest, ACatalogueModelShorterThanItsMinimumIsAFailedAttempt) {
  struct Case {
    std::string id;
    std::string path;
    std::string filename;
    std::string expected_text;
  };
  // The 50,000 bytes that suffice for "Other" are too few here, since catalogue ids keep their own
  // minimums. The message names both the received size and the required one.
  const std::vector<Case> cases = {
      {"Small", "/empty.bin", "ggml-small-q5_1.bin",
       "the download of Small ended after 0 bytes, less than the 157286400 bytes of a whole ggml-small-q5_1.bin"},
      {"Small", "/model.bin", "ggml-small-q5_1.bin", "ended after 50000 bytes"},
      {"Turbo", "/model.bin", "ggml-large-v3-turbo-q5_0.bin", "less than the 471859200 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id + " " + c.path);
    shell_.clear_events();
    // Cleared together with the events, so the two retry warnings counted below belong to this
    // case alone.
    capture_.clear();
    ASSERT_TRUE(command(c.id, c.path, c.filename));
    run_tasks();
    EXPECT_EQ(shell_.events_named("model-download-complete").size(), 0u);
    const auto errors = shell_.events_named("model-download-error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].payload["error"].get<std::string>().find(c.expected_text), std::string::npos)
        << errors[0].payload["error"];
    EXPECT_EQ(warnings().size(), 2u);  // every attempt failed
    EXPECT_TRUE(files().empty());      // neither the short target nor its ".part"
  }
}

TEST(ModelDownloadEnvironment, ModelBodiesHaveNoWholeRequestBoundButAStallLimit) {
  const auto env = DownloadEnvironment::system();
  // Zero stands for no limit on the whole request, so a large model may take as long as it needs.
  // A transfer that hangs is caught by the stall limit instead, 1024 bytes per second over 30
  // seconds.
  EXPECT_EQ(env.http.total_timeout, std::chrono::milliseconds::zero());
  ASSERT_TRUE(env.http.stall.has_value());
  EXPECT_EQ(env.http.stall->bytes_per_second, 1024u);
  EXPECT_EQ(env.http.stall->window, std::chrono::seconds(30));
  EXPECT_EQ(env.http.connect_timeout, std::chrono::seconds(20));
}

TEST_F(ModelDownloadTest, RefusedRequestsWriteNothing) {
  struct Case {
    std::string name;
    std::string url;
    std::string filename;
    std::string expected_text;
  };
  // Names ending in ".part" are refused because a download to "ggml-small-q5_1.bin" writes to
  // "ggml-small-q5_1.bin.part", and a second one with that target would share the file. The
  // addresses are refused by their scheme, so nothing needs to listen on port 1.
  const std::vector<Case> cases = {
      {"path separator", server_.url("/model.bin"), "../evil.bin", "Invalid model file name"},
      {"parent folder", server_.url("/model.bin"), "..", "Invalid model file name"},
      {"empty name", server_.url("/model.bin"), "", "Invalid model file name"},
      {"a running download's file", server_.url("/model.bin"), "ggml-small-q5_1.bin.part",
       "the name of a download's temporary file"},
      {"a bare temporary name", server_.url("/model.bin"), ".part", "the name of a download's temporary file"},
      {"a line feed", server_.url("/model.bin"), "ggml\nsmall.bin", "it must be a plain file name"},
      {"a delete character", server_.url("/model.bin"), "ggml\x7f.bin", "it must be a plain file name"},
      {"file address", "file:///etc/passwd", "passwd", "only https addresses are allowed"},
      {"plain http", "http://127.0.0.1:1/model.bin", "m.bin", "only https addresses are allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = download_model(shell_, env_, "Other", c.url, c.filename);
    ASSERT_FALSE(reply);
    EXPECT_NE(reply.error().find(c.expected_text), std::string::npos) << reply.error();
  }
  // All refusals come as the command's reply, before a task, a file or an event exists.
  EXPECT_TRUE(tasks_.empty());
  EXPECT_TRUE(files().empty());
  EXPECT_TRUE(shell_.events().empty());
}

TEST_F(ModelDownloadTest, ARedirectToHttpFailsEveryAttemptAndWritesNothing) {
  ASSERT_TRUE(command("Other", "/to-http.bin"));
  run_tasks();
  // The command itself succeeded, so the refusal can no longer be its reply and arrives as a
  // single error event after the last attempt.
  const auto errors = shell_.events_named("model-download-error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].payload["error"].get<std::string>().find("only https addresses are allowed"), std::string::npos);
  EXPECT_TRUE(files().empty());
}

TEST_F(ModelDownloadTest, ASecondDownloadOfTheSameTargetIsRefusedWhileTheFirstRuns) {
  ASSERT_TRUE(command("Other", "/model.bin"));
  // The first task is still queued, not run. The target is therefore taken by the command, not
  // when its task begins.
  auto second = command("Other", "/model.bin");
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().find("is already running"), std::string::npos);
  // The target file is what counts: the same id and address with another file name may run
  // alongside.
  EXPECT_TRUE(command("Other", "/model.bin", "another.bin"));
  run_tasks();
  EXPECT_TRUE(command("Other", "/model.bin", "third.bin"));  // the guard ends with its task
  // The finished file has 50,000 bytes and would count as present. Without it, the next command
  // has to claim the target again, which works only if the first download gave it up.
  std::filesystem::remove(models_ / "ggml-test.bin");
  EXPECT_TRUE(command("Other", "/model.bin"));
}

TEST_F(ModelDownloadTest, AnUnknownModelsFolderIsReported) {
  // Replaces the folder lookup with a failing one. The command passes its text on behind its own
  // prefix, in the reply.
  env_.models_directory = []() -> std::expected<std::filesystem::path, std::string> {
    return std::unexpected(std::string("no data folder"));
  };
  auto reply = command("Small", "/model.bin");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "Failed to get models directory: no data folder");
}

// Bodies that the server holds after their first piece until the test releases them.
class HeldBodies {
 public:
  explicit HeldBodies(httplib::Server& routes) {
    routes.Get("/held.bin", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(2 * kPiece, "application/octet-stream",
                               [this](size_t offset, size_t, httplib::DataSink& sink) {
                                 // The first call sends its piece at once; the second, at offset
                                 // 20,000, blocks its server thread until release().
                                 if (offset > 0) {
                                   std::unique_lock lock(mutex_);
                                   changed_.wait(lock, [this] { return released_; });
                                 }
                                 const std::string piece(kPiece, 'h');
                                 const bool written = sink.write(piece.data(), piece.size());
                                 if (offset == 0) {
                                   // Counted after the write, so a held body has already handed
                                   // over its first 20,000 bytes. The lock is not kept during the
                                   // write.
                                   std::lock_guard lock(mutex_);
                                   ++holding_;
                                   changed_.notify_all();
                                 }
                                 return written;
                               });
    });
  }
  // Wakes handlers that still wait when a test ends early; they would otherwise block their server
  // threads.
  ~HeldBodies() { release(); }

  // False when fewer than `count` bodies are held after a generous bound.
  bool wait_until_holding(int count) {
    std::unique_lock lock(mutex_);
    // Checks the count again at each wake-up, since the condition variable also signals the
    // release.
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return holding_ >= count; });
  }
  void release() {
    // The flag is set under the lock, so a handler between its check and its wait cannot miss the
    // signal. It is never reset: later bodies pass without waiting.
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  static constexpr std::size_t kPiece = 20'000;
  std::mutex mutex_;
  std::condition_variable changed_;
  int holding_ = 0;
  bool released_ = false;
};

// Through the real wiring: the dispatcher's async runtime of two threads, the download tasks
// and the update check as the application configures them.
TEST(ModelDownloadConcurrency, AnUpdateCheckAnswersWhileTwoDownloadsAreHeld) {
  // The update state outlives a single test, so it is reset before and after.
  update_commands::reset_update_state_for_tests();
  corva::testing::HttpsTestServer server;
  HeldBodies held(server.routes());
  // Declared before the fixture, like the shell, because the downloads use both until they end.
  corva::testing::TempDir folder;
  platform::sim::SimWebviewShell shell;

  auto downloads = DownloadEnvironment::system();
  downloads.models_directory = [&]() -> std::expected<std::filesystem::path, std::string> {
    return folder.path() / "models";
  };
  downloads.http.ca_file = server.ca_file();
  // The held body of 40,000 bytes is then a whole model for both ids.
  downloads.body_bounds = [](std::string_view) { return ModelBodyBounds{1, 1'000'000}; };  // small bodies
  // The configuration applies beyond this test and refers to its local folder, so the end of the
  // test puts the system's back.
  configure_model_downloads(downloads);
  auto checks = update_commands::UpdateCheckEnvironment::system();
  auto updater = std::make_shared<platform::sim::SimUpdater>();
  checks.build_updater = [updater]() -> std::expected<std::shared_ptr<platform::Updater>, std::string> {
    return updater;
  };
  checks.portable_mode = [] { return false; };
  checks.refresh_tray = [](platform::WebviewShell&) {};
  update_commands::configure_update_checks(checks);

  CommandTable table = application_command_table();
  install_download_and_update_commands(table);
  {
    testing::DispatchFixture fixture(std::move(table));
    fixture.app = &shell;
    // Puts the checks on the same runtime as the downloads. With two threads and two held
    // downloads, a download that blocked its runtime thread would leave none for the check.
    run_update_checks_on(fixture.async());
    // The id also serves as file name: two downloads to the same target would be refused.
    for (const std::string id : {"First", "Second"}) {
      const auto started =
          fixture.call("download_model", PageJson{{"modelId", id}, {"url", server.url("/held.bin")}, {"filename", id}});
      // The result has two layers: an empty one for an unknown command, and inside it the
      // command's own success or error.
      ASSERT_TRUE(started && *started) << (started ? started->error() : "unknown command");
    }
    // The check proves something only once both bodies are held; dispatched earlier, it might find
    // a free thread.
    ASSERT_TRUE(held.wait_until_holding(2)) << "the two downloads did not start";

    auto check = testing::pending_reply("check_for_updates_now");
    ASSERT_TRUE(fixture.dispatcher().dispatch("check_for_updates_now", PageJson::object(), "settings", check.reply));
    // Bounded only so that a fault ends the test instead of hanging it.
    const bool answered = check.outcome.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // Read before the release, since afterwards the downloads may finish at any moment.
    const bool downloads_still_held = shell.events_named("model-download-complete").empty();
    held.release();
    EXPECT_TRUE(answered) << "the check waited for the downloads";
    EXPECT_TRUE(downloads_still_held);
    // get() would block without a bound if the answer never came, so it is called only when the
    // wait succeeded.
    if (answered) {
      EXPECT_EQ(check.outcome.get(), Outcome(PageJson(nullptr)));
    }
    EXPECT_EQ(updater->checks(), 1);

    // The tasks end before what they use goes.
    for (int i = 0; i < 6000 && shell.events_named("model-download-complete").size() < 2; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(shell.events_named("model-download-complete").size(), 2u);
    // Two pieces of 20,000 bytes: the held download went on to its end and was not cut or started
    // anew.
    EXPECT_EQ(std::filesystem::file_size(folder.path() / "models" / "First"), 40'000u);
  }
  configure_model_downloads(DownloadEnvironment::system());
  update_commands::configure_update_checks(update_commands::UpdateCheckEnvironment::system());
  update_commands::reset_update_state_for_tests();
}

}  // namespace
}  // namespace corva::commands::content_commands
