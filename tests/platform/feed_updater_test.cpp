// The feed updater over a loopback HTTPS feed: the request address, newer, equal and older
// versions, and installs that replace the executable only with a verified package of the
// offered version and bounded size, one at a time, leaving no staging file behind.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/updater/feed_updater.hpp"
#include "support/https_test_server.hpp"
#include "support/minisign_test_key.hpp"
#include "support/temp_dir.hpp"
#include "support/read_file.hpp"

namespace corva::platform {
namespace {

using corva::testing::read_file;

// Gives each test its own folder with an executable, an HTTPS server and a signing key. Route
// handlers run on the server's threads while the test body runs on its own, so the feed text, the
// recorded paths and the release flag are passed between them under `mutex_`.
class FeedUpdaterTest : public ::testing::Test {
 protected:
  FeedUpdaterTest() {
    executable_ = folder_.path() / "corvane";
    std::ofstream(executable_) << "old executable";
    ::chmod(executable_.c_str(), 0751);
    server_.routes().Get(R"(/api/updates/(\w+)/(\w+)/([\w.]+))",
                         [this](const httplib::Request& req, httplib::Response& res) {
                           std::lock_guard lock(mutex_);
                           requested_paths_.push_back(req.path);
                           // Until a test calls `offer`, the feed answers 204, which the updater
                           // takes as no update.
                           if (feed_.empty()) {
                             res.status = 204;
                             return;
                           }
                           res.set_content(feed_, "application/json");
                         });
    server_.routes().Get("/package", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.set_content(package_, "application/octet-stream");
    });
    // The first request sends half the package, then waits until the test releases it.
    server_.routes().Get("/slow-package", [this](const httplib::Request&, httplib::Response& res) {
      // The old count is compared, so only the first request sees 0 and is held; later ones run
      // straight through.
      const bool held = slow_requests_++ == 0;
      // The server calls the provider again with a growing offset until the announced size is
      // sent. The package has 300,015 bytes, so the first call sends 150,007 and the second, at
      // that offset, the other 150,008.
      res.set_content_provider(package_.size(), "application/octet-stream",
                               [this, held](size_t offset, size_t, httplib::DataSink& sink) {
                                 const std::size_t half = package_.size() / 2;
                                 if (offset == 0) return sink.write(package_.data(), half);
                                 if (held) {
                                   std::unique_lock lock(mutex_);
                                   // The predicate makes the wait return at once if the release
                                   // came first.
                                   released_cv_.wait(lock, [this] { return released_; });
                                 }
                                 return sink.write(package_.data() + offset, package_.size() - offset);
                               });
    });
    // A body with no Content-Length, far larger than any limit the tests set.
    server_.routes().Get("/endless-package", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
        static const std::string chunk(16 * 1024, 'Z');
        // The body ends at 64 MiB, after 4096 chunks of 16 KiB, so a client that ignores its limit
        // makes the test fail instead of run forever.
        if (endless_sent_ >= kEndlessBytes) {
          sink.done();
          return true;
        }
        // The write fails once the client has hung up, and returning false ends the transfer. Only
        // chunks that were written are counted, so the total shows how far the client let it run.
        if (!sink.write(chunk.data(), chunk.size())) return false;
        endless_sent_ += chunk.size();
        return true;
      });
    });
    server_.routes().Get("/cut-package", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(package_.size(), "application/octet-stream",
                               [this](size_t offset, size_t, httplib::DataSink& sink) {
                                 // The full length was announced, so giving up on the second call
                                 // leaves the client 150,008 bytes short.
                                 if (offset > 0) return false;
                                 sink.write(package_.data(), package_.size() / 2);
                                 return true;
                               });
    });
  }

  // A test that ends early may leave the slow handler waiting. This body runs before the members
  // are destroyed, so the handler is woken while the condition variable still exists.
  ~FeedUpdaterTest() override { release_slow_package(); }

  void release_slow_package() {
    {
      // Setting the flag under the mutex keeps the handler from missing the wake-up between
      // checking the flag and going to sleep. A second release changes nothing, so the destructor
      // may repeat one made by a test.
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    released_cv_.notify_all();
  }

  // Signs the package together with a comment that names this build's target and the given
  // version, the two facts the updater compares with the offer. `legacy` chooses the unhashed form
  // of signature.
  std::string signed_for(const std::string& version, const std::string& package, bool legacy = false) const {
    return key_.sign(package,
                     "timestamp:1700000000\tfile:corvane target:" + package_target(config()) + " version:" + version,
                     legacy);
  }

  // A target that this build is not.
  std::string other_target() const {
    // An aarch64 build gets the x86_64 target, and any other build gets the aarch64 one.
    return package_target(config()) == "linux-aarch64" ? "linux-x86_64" : "linux-aarch64";
  }

  // The staging files in the executable's folder.
  std::vector<std::filesystem::path> staging_files() const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
      if (entry.path().filename().string().starts_with(".corvane.update")) found.push_back(entry.path());
    return found;
  }

  // Each call builds a fresh configuration, so a test can alter its copy without touching the
  // others. The placeholders in the address are filled in by the updater. `ca_file` lets it accept
  // the test server's certificate, and `executable` points into the temporary folder, so an
  // install replaces that file and not the running test program.
  UpdaterConfig config() const {
    UpdaterConfig config;
    config.endpoints = {server_.url("/api/updates/{{target}}/{{arch}}/{{current_version}}")};
    config.public_key = key_.public_key_file();
    config.current_version = "1.0.15";
    config.http.ca_file = server_.ca_file();
    config.executable = executable_;
    return config;
  }

  void offer(const std::string& version, const std::string& signature, const std::string& path = "/package",
             std::optional<std::uint64_t> size = std::nullopt) {
    nlohmann::json feed = {{"version", version},
                           {"date", "2025-03-01T12:00:00+00:00"},
                           {"notes", "Faster transcription"},
                           {"url", server_.url(path)},
                           {"signature", signature}};
    // Without a size the field is left out entirely, so the updater's own package limit is the one
    // that counts.
    if (size) feed["size"] = *size;
    std::lock_guard lock(mutex_);
    // Replaces the earlier offer; the next feed request gets the new text.
    feed_ = feed.dump();
  }

  void install_and_expect_the_package();

  std::unique_ptr<FeedUpdater> updater() const {
    auto made = FeedUpdater::create(config());
    if (!made) ADD_FAILURE() << made.error();
    return std::move(*made);
  }

  testing::TempDir folder_;
  std::filesystem::path executable_;
  testing::HttpsTestServer server_;
  testing::MinisignTestKey key_;
  std::mutex mutex_;
  std::string feed_;
  // The size matters to several tests: it exceeds the 65,536-byte limit set below, and it takes
  // more than one write to send, so a download can be held half way.
  std::string package_ = "new executable " + std::string(300'000, 'N');
  std::vector<std::string> requested_paths_;
  std::atomic<int> slow_requests_{0};
  std::condition_variable released_cv_;
  bool released_ = false;
  static constexpr std::size_t kEndlessBytes = 64 * 1024 * 1024;
  std::atomic<std::size_t> endless_sent_{0};
};

// An install on its own thread that reports when its first bytes arrived. `release` lets the
// held download go on; it also runs before the thread is joined when a test ends early.
struct BackgroundInstall {
  // The update is copied into the thread, but the updater is used by reference and must outlive
  // this object.
  BackgroundInstall(FeedUpdater& updater, const AvailableUpdate& update, std::function<void()> release)
      : release(std::move(release)) {
    // The thread starts in the constructor's body, when the promise, the flag and the result it
    // uses have already been built.
    thread = std::thread([this, &updater, update] {
      result = updater.download_and_install(update, [this](const UpdateDownloadEvent& event) {
        // Progress is reported many times, but a promise can be set only once and throws on a
        // second try, hence the `call_once`.
        if (event.kind == UpdateDownloadEvent::Kind::Progress)
          std::call_once(first_bytes_once, [this] { first_bytes.set_value(); });
      });
      // An install that fails before any bytes arrive still sets the promise, so
      // `wait_for_first_bytes` cannot hang.
      std::call_once(first_bytes_once, [this] { first_bytes.set_value(); });
    });
  }
  // After `finish` the thread is no longer joinable and nothing is left to do. Otherwise the
  // download has to be released before the join, which would wait for it forever, and destroying a
  // thread that is still joinable would end the process.
  ~BackgroundInstall() {
    if (!thread.joinable()) return;
    release();
    thread.join();
  }
  // A promise gives out its future only once, so this may be called once per install.
  void wait_for_first_bytes() { first_bytes.get_future().wait(); }
  std::expected<void, std::string> finish() {
    release();
    thread.join();
    // The thread writes `result`, so it is read only after the join.
    return result;
  }

  std::function<void()> release;

  std::promise<void> first_bytes;
  std::once_flag first_bytes_once;
  std::expected<void, std::string> result;
  std::thread thread;
};

TEST_F(FeedUpdaterTest, TheFeedIsAskedWithTargetArchitectureAndVersion) {
  auto checked = updater()->check();
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_FALSE(*checked);  // 204
  ASSERT_EQ(requested_paths_.size(), 1u);
  // The path carries the operating system, the architecture and the installed version, in the
  // order of the placeholders in `config()`.
  EXPECT_EQ(requested_paths_[0], "/api/updates/linux/" + std::string(build_architecture()) + "/1.0.15");
  // The compiler's architecture agrees with the processor CMake builds for.
  EXPECT_FALSE(build_architecture().empty());
  EXPECT_TRUE(std::string_view(CORVA_BUILD_PROCESSOR).starts_with(build_architecture())) << CORVA_BUILD_PROCESSOR;
}

// The installed version is 1.0.15. "1.1.0-beta.1" is newer because its minor number decides before
// the pre-release part is looked at, while "1.0.15+rebuild" is equal because build metadata does
// not count in the ordering.
TEST_F(FeedUpdaterTest, OnlyANewerVersionIsAnUpdate) {
  for (const auto& [version, offered] : std::vector<std::pair<std::string, bool>>{
           {"1.0.16", true}, {"1.0.15", false}, {"1.0.14", false}, {"1.1.0-beta.1", true}, {"1.0.15+rebuild", false}}) {
    SCOPED_TRACE(version);
    offer(version, signed_for(version, package_));
    auto checked = updater()->check();
    // A version that is not newer is a successful check with nothing in it, not an error.
    ASSERT_TRUE(checked) << checked.error();
    ASSERT_EQ(checked->has_value(), offered);
    if (offered) {
      EXPECT_EQ((*checked)->current_version, "1.0.15");
      EXPECT_EQ((*checked)->version, version);
      EXPECT_EQ((*checked)->date, "2025-03-01T12:00:00+00:00");
      EXPECT_EQ((*checked)->body, "Faster transcription");
    }
  }
}

TEST_F(FeedUpdaterTest, BrokenFeedAnswersAreErrors) {
  struct Case {
    long status;
    std::string body;
    std::string expected_text;
  };
  // The replies go straight to the parser, without the server. Each row after the second is valid
  // JSON with a single thing wrong, so the expected text shows which rule refused it.
  const std::vector<Case> cases = {
      {503, "", "HTTP status 503"},
      {200, "not json", "not a JSON object"},
      {200, R"({"version":"1.0.16","url":"https://x/p"})", "no `signature`"},
      {200, R"({"version":"soon","url":"https://x/p","signature":"s"})", "is not a version"},
      {200, R"({"version":"1.0.16","url":"http://x/p","signature":"s"})", "not https"},
      {200, R"({"version":"1.0.16","url":"https://x/p","signature":"s","notes":7})", "`notes` is not a text"},
      {200, R"({"version":"1.0.16","url":"https://x/p","signature":"s","size":-1})", "`size` is not a byte count"},
      {200, R"({"version":"1.0.16","url":"https://x/p","signature":"s","size":"9"})", "`size` is not a byte count"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto parsed = parse_feed_reply(c.status, c.body, "1.0.15");
    ASSERT_FALSE(parsed);
    EXPECT_NE(parsed.error().find(c.expected_text), std::string::npos) << parsed.error();
  }
  // A null date is treated like a missing one, and leaving out the notes and the size is no error
  // either.
  auto bare =
      parse_feed_reply(200, R"({"version":"1.0.16","url":"https://x/p","signature":"s","date":null})", "1.0.15");
  ASSERT_TRUE(bare && *bare);
  EXPECT_EQ((*bare)->date, std::nullopt);
  EXPECT_EQ((*bare)->body, std::nullopt);
  EXPECT_EQ((*bare)->package_size, std::nullopt);
  auto sized =
      parse_feed_reply(200, R"({"version":"1.0.16","url":"https://x/p","signature":"s","size":70000})", "1.0.15");
  ASSERT_TRUE(sized && *sized);
  EXPECT_EQ((*sized)->package_size, 70000u);
}

TEST_F(FeedUpdaterTest, AVerifiedPackageReplacesTheExecutableWithProgress) {
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "unhashed signature" : "prehashed signature");
    // The first round replaced this file, so the old content and mode are put back before the
    // second kind of signature is tried.
    std::ofstream(executable_) << "old executable";
    ::chmod(executable_.c_str(), 0751);
    offer("1.0.16", signed_for("1.0.16", package_, legacy));
    install_and_expect_the_package();
  }
}

TEST_F(FeedUpdaterTest, APackageOfExactlyTheFeedsSizeIsInstalled) {
  // The feed's size is a limit that may be reached: 300,015 bytes are announced and 300,015 are
  // sent.
  offer("1.0.16", signed_for("1.0.16", package_), "/package", package_.size());
  install_and_expect_the_package();
}

// Runs one check and one install against the current offer, then looks at the file, its mode, the
// folder and the progress events. A failed assertion returns only from this helper, not from the
// test that called it.
void FeedUpdaterTest::install_and_expect_the_package() {
  auto made = updater();
  auto update = made->check();
  ASSERT_TRUE(update && *update);
  std::vector<UpdateDownloadEvent> events;
  auto installed = made->download_and_install(**update, [&](const UpdateDownloadEvent& e) { events.push_back(e); });
  ASSERT_TRUE(installed) << installed.error();

  EXPECT_EQ(read_file(executable_), package_);
  struct stat status {};
  ASSERT_EQ(::stat(executable_.c_str(), &status), 0);
  // The mask drops the file type bits from `st_mode`. The replacement keeps the old file's
  // permissions, 0751, instead of taking those of a newly created file.
  EXPECT_EQ(status.st_mode & 07777, 0751u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()), {}), 1);  // no staging file

  // The least possible sequence is a start, one piece of progress and a finish.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().kind, UpdateDownloadEvent::Kind::Started);
  EXPECT_EQ(events.front().content_length, package_.size());
  EXPECT_EQ(events.back().kind, UpdateDownloadEvent::Kind::Finished);
  std::uint64_t received = 0;
  // The lengths are added over every event, so the start and finish events must carry zero for the
  // sum to match.
  for (const auto& e : events) received += e.chunk_length;
  EXPECT_EQ(received, package_.size());
}

TEST_F(FeedUpdaterTest, NothingIsInstalledWithoutAGoodSignatureOrAWholePackage) {
  testing::MinisignTestKey stranger;
  std::string flipped = package_;
  // One changed bit keeps the length the same, so only the signature can tell the two packages
  // apart.
  flipped[1000] ^= 0x01;
  std::string flipped_comment = signed_for("1.0.16", package_);
  // The search text has 18 characters, so adding 21 lands on the fourth character of the comment:
  // "timestamp" becomes "timdstamp". Target and version still read correctly, which leaves the
  // signature over the comment as the only thing broken.
  flipped_comment[flipped_comment.find("\ntrusted comment: ") + 21] ^= 0x01;

  struct Case {
    std::string name;
    std::string signature;
    std::string path;
    std::string expected_text;
  };
  // Each row breaks one condition and otherwise offers 1.0.16. The 1.0.160 row matters because
  // 1.0.16 is its beginning, so comparing only the start of the version would let it through.
  const std::vector<Case> cases = {
      {"signed by another key", stranger.sign(package_, "version:1.0.16"), "/package", "key id"},
      {"signature of other bytes", signed_for("1.0.16", flipped), "/package", "does not verify"},
      {"unhashed signature of other bytes", signed_for("1.0.16", flipped, true), "/package", "does not verify"},
      {"trusted comment altered", flipped_comment, "/package", "trusted comment does not verify"},
      {"download cut short", signed_for("1.0.16", package_), "/cut-package", ""},
      // A genuine older package offered as a newer version.
      {"signed for an older version", signed_for("1.0.10", package_), "/package",
       "signature is for version 1.0.10, not the offered 1.0.16"},
      {"signed for a longer version", signed_for("1.0.160", package_), "/package", "is for version 1.0.160"},
      {"signed without a version", key_.sign(package_, "timestamp:1700000000\tfile:corvane"), "/package",
       "names no version"},
      // A genuine package of this version, built for another processor.
      {"signed for another target", key_.sign(package_, "file:corvane target:" + other_target() + " version:1.0.16"),
       "/package", "signature is for " + other_target() + ", not this " + package_target(config()) + " build"},
      {"signed without a target", key_.sign(package_, "file:corvane version:1.0.16"), "/package", "names no target"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    offer("1.0.16", c.signature, c.path);
    auto made = updater();
    auto update = made->check();
    ASSERT_TRUE(update && *update);
    auto installed = made->download_and_install(**update, [](const UpdateDownloadEvent&) {});
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().find(c.expected_text), std::string::npos) << installed.error();
    EXPECT_EQ(read_file(executable_), "old executable");
    // The executable is the only file left in the folder, so a refused install has removed its
    // staging file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()), {}), 1);
  }
}

TEST_F(FeedUpdaterTest, APackageOverItsLimitIsRefusedWhileItStreams) {
  struct Case {
    std::string name;
    std::string path;
    std::optional<std::uint64_t> feed_size;
    std::string expected_text;
  };
  // The smaller limit wins: with no size in the feed it is the configured 65,536 bytes, and with
  // one it is the 1000 bytes given there. Both are tried with a length announced up front and with
  // a chunked body, where the excess shows only as bytes arrive.
  const std::vector<Case> cases = {
      {"announced length over the ceiling", "/package", std::nullopt, "larger than 65536 bytes"},
      {"unannounced length over the ceiling", "/endless-package", std::nullopt, "larger than 65536 bytes"},
      {"announced length over the feed's size", "/package", 1000, "larger than 1000 bytes"},
      {"unannounced length over the feed's size", "/endless-package", 1000, "larger than 1000 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The server lives through all rows, so its count has to start again for each.
    endless_sent_ = 0;
    offer("1.0.16", signed_for("1.0.16", package_), c.path, c.feed_size);
    auto limited = config();
    limited.package_limit_bytes = 64 * 1024;
    auto made = FeedUpdater::create(limited);
    ASSERT_TRUE(made) << made.error();
    auto update = (*made)->check();
    ASSERT_TRUE(update && *update);
    auto installed = (*made)->download_and_install(**update, [](const UpdateDownloadEvent&) {});
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().find(c.expected_text), std::string::npos) << installed.error();
    EXPECT_LT(endless_sent_.load(), kEndlessBytes);  // the transfer was cut, not read to its end
    EXPECT_EQ(read_file(executable_), "old executable");
    EXPECT_TRUE(staging_files().empty());
  }
}

TEST_F(FeedUpdaterTest, ASecondInstallIsRefusedWhileTheFirstRuns) {
  offer("1.0.16", signed_for("1.0.16", package_), "/slow-package");
  auto first_updater = updater();
  auto update = first_updater->check();
  ASSERT_TRUE(update && *update);
  // The callback is what `finish`, or the destructor after a failed assertion, uses to let the
  // held download go on.
  BackgroundInstall first(*first_updater, **update, [this] { release_slow_package(); });
  // Once bytes have arrived the first install is surely under way, so the second attempt cannot
  // get in ahead of it.
  first.wait_for_first_bytes();

  // Another updater, as each page command builds its own.
  auto second = updater()->download_and_install(**update, [](const UpdateDownloadEvent&) {});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), UPDATE_INSTALL_BUSY_ERROR);
  EXPECT_EQ(read_file(executable_), "old executable");

  // Releases the second half and joins the thread, so the first install is completely over before
  // the next one is tried.
  auto installed = first.finish();
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read_file(executable_), package_);
  EXPECT_TRUE(staging_files().empty());

  // The slot is free again once the first install is over.
  offer("1.0.17", signed_for("1.0.17", package_));
  auto next = updater()->check();
  ASSERT_TRUE(next && *next);
  EXPECT_TRUE(updater()->download_and_install(**next, [](const UpdateDownloadEvent&) {}));
}

TEST_F(FeedUpdaterTest, TheStagedFileIsVerifiedAsItIsOnTheDisk) {
  offer("1.0.16", signed_for("1.0.16", package_), "/slow-package");
  auto made = updater();
  auto update = made->check();
  ASSERT_TRUE(update && *update);
  BackgroundInstall install(*made, **update, [this] { release_slow_package(); });
  // By the first progress event the staging file exists, and the server holds back the second
  // half, which gives the test time to change the file.
  install.wait_for_first_bytes();

  // Something else changes the staged file while the download goes on.
  const auto staged = staging_files();
  ASSERT_EQ(staged.size(), 1u);
  {
    // Opening for both reading and writing keeps the existing content. Only byte 0 changes, from
    // 'n' to 'X', and the length stays the same.
    std::fstream file(staged[0], std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(0);
    file.put('X');
  }
  auto installed = install.finish();
  // The bytes that came over the network were correct, so this fails only if verification reads
  // the file back from the disk.
  ASSERT_FALSE(installed);
  EXPECT_NE(installed.error().find("does not verify"), std::string::npos) << installed.error();
  EXPECT_EQ(read_file(executable_), "old executable");
  EXPECT_TRUE(staging_files().empty());
}

TEST_F(FeedUpdaterTest, StagingFilesOfAnUnfinishedInstallAreRemoved) {
  for (const auto* name : {".corvane.update", ".corvane.update.0123abcd4567ef89", "notes.txt", ".other.update.1"})
    std::ofstream(folder_.path() / name) << std::string(1000, '\0');
  auto removed = remove_unfinished_update_files(executable_);
  ASSERT_TRUE(removed) << removed.error();
  // Two of the four names belong to this executable: the plain ".corvane.update" and the one with
  // a suffix. The notes and the staging file of another program have to stay.
  EXPECT_EQ(*removed, 2u);
  EXPECT_TRUE(staging_files().empty());
  EXPECT_EQ(read_file(executable_), "old executable");
  EXPECT_TRUE(std::filesystem::exists(folder_.path() / "notes.txt"));
  EXPECT_TRUE(std::filesystem::exists(folder_.path() / ".other.update.1"));
}

// Creation fails without an endpoint or with a key that cannot be read, so such mistakes show
// before any request is made.
TEST_F(FeedUpdaterTest, AnUnusableConfigurationBuildsNoUpdater) {
  auto no_endpoint = config();
  no_endpoint.endpoints.clear();
  EXPECT_FALSE(FeedUpdater::create(no_endpoint));
  auto bad_key = config();
  bad_key.public_key = "not a key";
  EXPECT_FALSE(FeedUpdater::create(bad_key));
  auto base64_key = config();
  const auto text = key_.public_key_file();
  // The key may be given as the key file's text or as that text in base64. The span only points
  // into `text`, which is why the text is kept in a variable of its own.
  base64_key.public_key = minisign::base64_encode(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  EXPECT_TRUE(FeedUpdater::create(base64_key));
}

// A feed or package server that stops sending must not hold a runtime thread (and every other
// install) until the whole-request limit: the updater has the model downloads' stall limit.
TEST(UpdaterConfigDefaults, TransfersFailWhenTheyStallAsModelDownloadsDo) {
  // A default configuration is used, not the fixture's, because the built-in values are what is
  // being checked.
  const UpdaterConfig config;
  ASSERT_TRUE(config.http.stall.has_value());
  EXPECT_EQ(config.http.stall->bytes_per_second, 1024u);
  EXPECT_EQ(config.http.stall->window, std::chrono::seconds(30));
}

}  // namespace
}  // namespace corva::platform
