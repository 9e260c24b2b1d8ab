// The feed updater over a loopback HTTPS feed: the request address, newer, equal and older
// versions, and installs that replace the executable only with a verified package.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/updater/feed_updater.hpp"
#include "support/https_test_server.hpp"
#include "support/minisign_test_key.hpp"
#include "support/temp_dir.hpp"
#include "support/read_file.hpp"

namespace corva::platform {
namespace {

using corva::testing::read_file;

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
    server_.routes().Get("/cut-package", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(package_.size(), "application/octet-stream",
                               [this](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset > 0) return false;
                                 sink.write(package_.data(), package_.size() / 2);
                                 return true;
                               });
    });
  }

  UpdaterConfig config() const {
    UpdaterConfig config;
    config.endpoints = {server_.url("/api/updates/{{target}}/{{arch}}/{{current_version}}")};
    config.public_key = key_.public_key_file();
    config.current_version = "1.0.15";
    config.http.ca_file = server_.ca_file();
    config.executable = executable_;
    return config;
  }

  void offer(const std::string& version, const std::string& signature, const std::string& path = "/package") {
    nlohmann::json feed = {{"version", version},
                           {"date", "2025-03-01T12:00:00+00:00"},
                           {"notes", "Faster transcription"},
                           {"url", server_.url(path)},
                           {"signature", signature}};
    std::lock_guard lock(mutex_);
    feed_ = feed.dump();
  }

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
  std::string package_ = "new executable " + std::string(300'000, 'N');
  std::vector<std::string> requested_paths_;
};

TEST_F(FeedUpdaterTest, TheFeedIsAskedWithTargetArchitectureAndVersion) {
  auto checked = updater()->check();
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_FALSE(*checked);  // 204
  ASSERT_EQ(requested_paths_.size(), 1u);
  EXPECT_EQ(requested_paths_[0], "/api/updates/linux/x86_64/1.0.15");
}

TEST_F(FeedUpdaterTest, OnlyANewerVersionIsAnUpdate) {
  for (const auto& [version, offered] : std::vector<std::pair<std::string, bool>>{
           {"1.0.16", true}, {"1.0.15", false}, {"1.0.14", false}, {"1.1.0-beta.1", true}, {"1.0.15+rebuild", false}}) {
    SCOPED_TRACE(version);
    offer(version, key_.sign(package_));
    auto checked = updater()->check();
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
  const std::vector<Case> cases = {
      {503, "", "HTTP status 503"},
      {200, "not json", "not a JSON object"},
      {200, R"({"version":"1.0.16","url":"https://x/p"})", "no `signature`"},
      {200, R"({"version":"soon","url":"https://x/p","signature":"s"})", "is not a version"},
      {200, R"({"version":"1.0.16","url":"http://x/p","signature":"s"})", "not https"},
      {200, R"({"version":"1.0.16","url":"https://x/p","signature":"s","notes":7})", "`notes` is not a text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto parsed = parse_feed_reply(c.status, c.body, "1.0.15");
    ASSERT_FALSE(parsed);
    EXPECT_NE(parsed.error().find(c.expected_text), std::string::npos) << parsed.error();
  }
  auto bare =
      parse_feed_reply(200, R"({"version":"1.0.16","url":"https://x/p","signature":"s","date":null})", "1.0.15");
  ASSERT_TRUE(bare && *bare);
  EXPECT_EQ((*bare)->date, std::nullopt);
  EXPECT_EQ((*bare)->body, std::nullopt);
}

TEST_F(FeedUpdaterTest, AVerifiedPackageReplacesTheExecutableWithProgress) {
  offer("1.0.16", key_.sign(package_));
  auto made = updater();
  auto update = made->check();
  ASSERT_TRUE(update && *update);
  std::vector<UpdateDownloadEvent> events;
  auto installed = made->download_and_install(**update, [&](const UpdateDownloadEvent& e) { events.push_back(e); });
  ASSERT_TRUE(installed) << installed.error();

  EXPECT_EQ(read_file(executable_), package_);
  struct stat status {};
  ASSERT_EQ(::stat(executable_.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0751u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()), {}), 1);  // no staging file

  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().kind, UpdateDownloadEvent::Kind::Started);
  EXPECT_EQ(events.front().content_length, package_.size());
  EXPECT_EQ(events.back().kind, UpdateDownloadEvent::Kind::Finished);
  std::uint64_t received = 0;
  for (const auto& e : events) received += e.chunk_length;
  EXPECT_EQ(received, package_.size());
}

TEST_F(FeedUpdaterTest, NothingIsInstalledWithoutAGoodSignatureOrAWholePackage) {
  testing::MinisignTestKey stranger;
  std::string flipped = package_;
  flipped[1000] ^= 0x01;
  std::string flipped_comment = key_.sign(package_);
  flipped_comment[flipped_comment.find("\ntrusted comment: ") + 21] ^= 0x01;

  struct Case {
    std::string name;
    std::string signature;
    std::string path;
    std::string expected_text;
  };
  const std::vector<Case> cases = {
      {"signed by another key", stranger.sign(package_), "/package", "key id"},
      {"signature of other bytes", key_.sign(flipped), "/package", "does not verify"},
      {"trusted comment altered", flipped_comment, "/package", "trusted comment does not verify"},
      {"download cut short", key_.sign(package_), "/cut-package", ""},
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
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()), {}), 1);
  }
}

TEST_F(FeedUpdaterTest, AnUnusableConfigurationBuildsNoUpdater) {
  auto no_endpoint = config();
  no_endpoint.endpoints.clear();
  EXPECT_FALSE(FeedUpdater::create(no_endpoint));
  auto bad_key = config();
  bad_key.public_key = "not a key";
  EXPECT_FALSE(FeedUpdater::create(bad_key));
  auto base64_key = config();
  const auto text = key_.public_key_file();
  base64_key.public_key = minisign::base64_encode(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  EXPECT_TRUE(FeedUpdater::create(base64_key));
}

}  // namespace
}  // namespace corva::platform
