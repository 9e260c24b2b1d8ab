/*
 * Checks that a change in the models folder is passed on to the pages only when the changed entry
 * bears a model file's name. A fake watcher keeps the folder and the callback it is given, and the
 * test then calls that callback with names of its choice. A watcher that fails must lead to a
 * warning in the log.
 */
#include "shell/model_files_watch.hpp"

#include <gtest/gtest.h>

#include "shell_fixture.hpp"

namespace corva::shell {
namespace {

class ModelFilesWatchTest : public testing::ShellTest {
 protected:
  // A watcher that hands the test the watch's callback.
  FolderWatcher capturing_watcher() {
    // The lambda writes to the fixture's fields through `this`. The FolderWatch it returns only
    // signals success; changes come from the test calling `change` itself.
    return
        [this](const std::filesystem::path& folder,
               platform::FolderChange on_change) -> std::expected<std::unique_ptr<platform::FolderWatch>, std::string> {
          watched = folder;
          change = std::move(on_change);
          return std::make_unique<platform::FolderWatch>();
        };
  }
  std::filesystem::path watched;
  platform::FolderChange change;
};

// A model file's name (any of its names, ASCII case ignored) tells the pages; a download's
// temporary file and other entries do not.
TEST_F(ModelFilesWatchTest, OnlyModelFileNamesTellThePages) {
  watch_model_files(*shell, "/data/models", capturing_watcher());
  EXPECT_EQ(watched, "/data/models");
  ASSERT_TRUE(change);
  // The last three names count: one in upper case, one with the .gguf ending and one of another
  // model. A .part ending or a trailing space is enough to make a name no match.
  for (const auto* name : {"ggml-small-q5_1.bin.part", "notes.txt", "settings.json", "ggml-small-q5_1.bin ",
                           "GGML-SMALL-Q5_1.BIN", "small-q5_1.gguf", "ggml-large-v3-turbo-q5_0.bin"})
    change(name);
  const auto sent = shell->events_named("models-changed");
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_TRUE(sent[0].payload.is_null());
}

TEST_F(ModelFilesWatchTest, AFolderThatCannotBeWatchedIsLogged) {
  watch_model_files(*shell, "/data/models",
                    [](const std::filesystem::path&,
                       platform::FolderChange) -> std::expected<std::unique_ptr<platform::FolderWatch>, std::string> {
                      return std::unexpected(std::string("no inotify watches left"));
                    });
  EXPECT_TRUE(logs.contains(util::log::Level::Warn, "corva_vexa_lib",
                            "Cannot watch the models folder \"/data/models\": no inotify watches left"));
}

}  // namespace
}  // namespace corva::shell
