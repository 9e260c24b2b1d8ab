/*
 * Checks how the model commands decide which model files are present, where each one is and which
 * model is selected. The tests place sparse files of chosen sizes in the models folder or
 * elsewhere, point the settings or the environment at them, and compare the replies with the
 * expected paths and states. A file passes through two gates: its size must reach the model's
 * minimum, and then a load check, which tests can replace through the command services, must find
 * no problem. The remaining tests cover the helpers for path names and compare the size tables of
 * catalogue and download with each other.
 */
#include <fstream>

#include "commands/model_catalogue.hpp"
#include "commands/model_download.hpp"
#include "commands/model_file_check.hpp"
#include "page_fixture.hpp"

namespace corva::commands {
namespace {

using testing::failure;
using testing::json;
using testing::Reply;
namespace fs = std::filesystem;

// These repeat the catalogue's minimum sizes, 150 and 450 times 1,048,576 bytes. Tests use the
// exact value and one byte less to fix the boundary.
constexpr std::uintmax_t kSmallMinimum = 157'286'400;
constexpr std::uintmax_t kTurboMinimum = 471'859'200;

class ModelCatalogueTest : public testing::PageCommandsTest {
 protected:
  fs::path models() const { return data.path() / "models"; }
  // A (sparse) file of `size` bytes.
  fs::path model_file(const fs::path& path, std::uintmax_t size) {
    // The stream is a temporary, so it is closed before the resize. It truncates an existing file,
    // which lets a test call this again on the same path to change the size. The single 'm'
    // followed by zeros also decides which magic number the load check reports.
    fs::create_directories(path.parent_path());
    std::ofstream(path).put('m');
    fs::resize_file(path, size);
    return path;
  }
  // One flag per catalogue entry, Small first and Turbo second. A failed reply gives an empty
  // list, which matches no expected pair.
  std::vector<bool> downloaded() {
    std::vector<bool> out;
    const auto reply = call("get_available_models");
    if (reply) {
      for (const auto& entry : *reply) out.push_back(entry.at("downloaded").get<bool>());
    }
    return out;
  }
  // Writes the stored settings without touching the live ones; set_live_settings is the way to
  // change those. Everything but the model path goes back to its default.
  void save_model_path(const std::string& path) {
    auto record = core::AppSettings::defaults(false);
    record.model_path = path;
    ASSERT_TRUE(record.save().has_value());
  }
};

TEST_F(ModelCatalogueTest, TheCatalogueListsBothModelsWithTheirFields) {
  const auto reply = call("get_available_models");
  ASSERT_TRUE(reply.has_value());
  ASSERT_EQ(reply->size(), 2u);
  const std::string folder = models().string();
  // The whole entry is compared as text, so a new, renamed or reordered field fails here. The raw
  // strings need the "x" delimiter because the model's name ends in a parenthesis followed by a
  // quote, which would close a plain raw string.
  EXPECT_EQ(reply->at(0).dump(),
            R"x({"downloaded":false,"file_names":["ggml-small-q5_1.bin","small-q5_1.gguf","ggml-small-q5_1.gguf",)x"
            R"x("small-q5_1.bin"],"filename":"ggml-small-q5_1.bin","id":"Small","incomplete":null,)x"
            R"x("models_folder":")x" +
                folder +
                R"x(","name":"Small (190MB, recommended)","size_mb":190,"unusable":null,)x"
                R"x("url":"https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-small-q5_1.bin"})x");
  EXPECT_EQ(reply->at(1).at("id"), "Turbo");
  EXPECT_EQ(reply->at(1).at("name"), "Turbo (574MB, maximum quality)");
  EXPECT_EQ(reply->at(1).at("size_mb"), 574);
  EXPECT_EQ(reply->at(1).at("url"),
            "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-large-v3-turbo-q5_0.bin");
  EXPECT_EQ(reply->at(1).at("file_names"), json::array({"ggml-large-v3-turbo-q5_0.bin"}));
  EXPECT_TRUE(logs.contains(util::log::Level::Info, "corva_vexa_lib::commands::content_commands",
                            "[VEXA] get_available_models called"));
}

TEST_F(ModelCatalogueTest, DownloadStateFollowsTheModelsFolder) {
  EXPECT_EQ(downloaded(), (std::vector<bool>{false, false}));
  model_file(models() / "ggml-large-v3-turbo-q5_0.bin", kTurboMinimum);
  EXPECT_EQ(downloaded(), (std::vector<bool>{false, true}));
  // An unfinished copy is not a downloaded model.
  model_file(models() / "ggml-small-q5_1.bin", kSmallMinimum - 1);
  EXPECT_EQ(downloaded(), (std::vector<bool>{false, true}));
  // One more byte than in the step before turns the same file from unfinished into downloaded.
  model_file(models() / "ggml-small-q5_1.bin", kSmallMinimum);
  EXPECT_EQ(downloaded(), (std::vector<bool>{true, true}));
}

TEST_F(ModelCatalogueTest, ATooSmallFileIsReportedIncomplete) {
  const fs::path partial = model_file(models() / "ggml-large-v3-turbo-q5_0.bin", 12'345);
  const auto reply = call("get_available_models");
  ASSERT_TRUE(reply.has_value());
  // A missing file is not an incomplete one: Small has no file at all and reports null.
  EXPECT_EQ(reply->at(0).at("incomplete"), json(nullptr));
  EXPECT_EQ(reply->at(1).at("downloaded"), false);
  EXPECT_EQ(reply->at(1).at("incomplete"),
            (json{{"minimum_bytes", kTurboMinimum}, {"path", partial.string()}, {"size_bytes", 12'345}}));
  model_file(partial, kTurboMinimum);
  EXPECT_EQ(call("get_available_models")->at(1).at("incomplete"), json(nullptr));
}

// A whole copy that the engine cannot load (here: no model at all) is not downloaded: the entry
// says why, with the loader's own text, and a copy that loads is checked once.
TEST_F(ModelCatalogueTest, AWholeCopyThatDoesNotLoadIsUnusableWithTheLoadersReason) {
  auto services = shell->state().try_get<CommandServices>();
  int checks = 0;
  // Puts the real load check behind a counter. The name inside the lambda is the free function,
  // not the member being assigned.
  services->model_file_problem = [&checks](const fs::path& path) {
    ++checks;
    return model_file_problem(path);
  };
  const fs::path damaged = model_file(models() / "ggml-small-q5_1.bin", kSmallMinimum);
  const auto reply = call("get_available_models");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->at(0).at("downloaded"), false);
  EXPECT_EQ(reply->at(0).at("incomplete"), json(nullptr));
  const json& unusable = reply->at(0).at("unusable");
  EXPECT_EQ(unusable.at("path"), damaged.string());
  // The first four bytes are 'm' (0x6d) and three zeros, which read as a little-endian number give
  // 0x0000006d.
  EXPECT_EQ(unusable.at("reason"),
            "invalid model file '" + damaged.string() + "': not a GGML Whisper model (magic 0x0000006d)");
  EXPECT_EQ(reply->at(1).at("unusable"), json(nullptr));
  EXPECT_EQ(checks, 1);  // a missing or too small copy is not read

  // The file is unchanged, yet the new check's answer counts at once. A remembered verdict
  // therefore belongs to the free function and not to the command.
  services->model_file_problem = [&checks](const fs::path&) -> std::optional<std::string> {
    ++checks;
    return std::nullopt;
  };
  EXPECT_EQ(downloaded(), (std::vector<bool>{true, false}));
  EXPECT_EQ(call("get_available_models")->at(0).at("unusable"), json(nullptr));
}

// The loader's verdict is kept per copy: a file replaced in place is read again.
TEST_F(ModelCatalogueTest, TheLoadCheckReadsACopyAgainOnlyWhenItChanged) {
  const fs::path file = model_file(models() / "ggml-small-q5_1.bin", 16);
  const auto first = model_file_problem(file);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(model_file_problem(file), first);
  // The size drops from 16 bytes to 2, so the change shows even if both writes get the same
  // modification time. Two bytes are also too few for the magic number, which gives a different
  // reason.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "ab";
  const auto second = model_file_problem(file);
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(second, first);
  EXPECT_EQ(*second, "invalid model file '" + file.string() + "': file too short");
}

// The published sizes of the repository's files: each whole file counts as present, and its
// Content-Length is trusted for the progress.
TEST(ModelSizesOfTheRealFiles, AWholeDownloadedFileAlwaysCounts) {
  struct Case {
    std::string_view id;
    std::uint64_t published_bytes;
  };
  for (const auto& c : {Case{"Small", 190'085'487}, Case{"Turbo", 574'041'195}}) {
    SCOPED_TRACE(c.id);
    const auto* entry = find_model(c.id);
    ASSERT_NE(entry, nullptr);
    const auto sizes = content_commands::model_sizes(c.id);
    ASSERT_TRUE(sizes.has_value());
    EXPECT_GE(c.published_bytes, entry->minimum_size_bytes);
    // The catalogue and the download keep separate entry points for the minimum; if they differed,
    // a finished download could still be listed as incomplete.
    EXPECT_EQ(sizes->minimum_existing, entry->minimum_size_bytes);
    EXPECT_EQ(content_commands::progress_total(c.id, c.published_bytes), c.published_bytes);
    // The catalogue's size in MB is the file's, rounded.
    EXPECT_EQ(entry->size_mb, (c.published_bytes + 500'000) / 1'000'000);
  }
}

TEST_F(ModelCatalogueTest, TheEnvironmentOverrideCountsOutsideTheModelsFolder) {
  const fs::path elsewhere = model_file(data.path() / "elsewhere" / "ggml-small-q5_1.bin", kSmallMinimum);
  // The override counts for the model whose file name it carries, so Turbo stays absent.
  environment.set("WHISPER_MODEL", elsewhere.string());
  EXPECT_EQ(downloaded(), (std::vector<bool>{true, false}));
  EXPECT_EQ(call("get_model_path", json{{"modelId", "Small"}}), Reply(json(elsewhere.string())));
}

TEST_F(ModelCatalogueTest, GetModelPathForPresentMissingAndTooSmallFiles) {
  // Ids are case-sensitive.
  EXPECT_EQ(call("get_model_path", json{{"modelId", "small"}}), failure("Invalid model id: small"));
  const std::string expected = (models() / "ggml-small-q5_1.bin").string();
  // Without a file the reply is still a success: the path in the models folder where the file is
  // expected.
  EXPECT_EQ(call("get_model_path", json{{"modelId", "Small"}}), Reply(json(expected)));

  const fs::path custom = model_file(data.path() / "mine" / "ggml-small-q5_1.bin", 10);
  save_model_path(custom.string());
  // The 10-byte file in the settings is ignored and the expected path is given instead; once it
  // reaches the minimum, the same path wins.
  EXPECT_EQ(call("get_model_path", json{{"modelId", "Small"}}), Reply(json(expected)));
  model_file(custom, kSmallMinimum);
  EXPECT_EQ(call("get_model_path", json{{"modelId", "Small"}}), Reply(json(custom.string())));
  // The settings' path names the other model's file: it does not count for Turbo.
  EXPECT_EQ(call("get_model_path", json{{"modelId", "Turbo"}}),
            Reply(json((models() / "ggml-large-v3-turbo-q5_0.bin").string())));
}

TEST_F(ModelCatalogueTest, GetModelPathFailsWithoutAModelsFolder) {
  // A plain file takes the folder's name, so creating the folder fails.
  std::ofstream(models()) << "not a folder";
  const auto reply = call("get_model_path", json{{"modelId", "Turbo"}});
  ASSERT_FALSE(reply.has_value());
  EXPECT_TRUE(
      reply.error().starts_with("Failed to get models directory: Settings error: Failed to create models directory: "))
      << reply.error();
}

TEST_F(ModelCatalogueTest, SetSelectedModelStoresTheFoundOrExpectedPath) {
  EXPECT_EQ(call("set_selected_model", json{{"model", "turbo"}}), failure("Invalid model: turbo"));
  // A refused model leaves the live settings as they were.
  EXPECT_EQ(live_settings(), core::AppSettings::defaults(false));

  EXPECT_EQ(call("set_selected_model", json{{"model", "Turbo"}}), Reply(json(nullptr)));
  EXPECT_EQ(live_settings().selected_model, core::WhisperModel::Turbo);
  EXPECT_EQ(live_settings().model_path, (models() / "ggml-large-v3-turbo-q5_0.bin").string());
  // The choice must reach the stored settings as well as the live ones, and without a
  // "settings-changed" event.
  EXPECT_EQ(core::AppSettings::load()->selected_model, core::WhisperModel::Turbo);
  EXPECT_TRUE(events("settings-changed").empty());

  const fs::path small = model_file(data.path() / "mine" / "ggml-small-q5_1.bin", 10);
  save_model_path(small.string());
  EXPECT_EQ(call("set_selected_model", json{{"model", "Small"}}), Reply(json(nullptr)));
  EXPECT_EQ(live_settings().model_path, (models() / "ggml-small-q5_1.bin").string());
  // The call before replaced the stored model path with the expected one, so the custom path has
  // to be saved again, now with a large enough file.
  save_model_path(model_file(small, kSmallMinimum).string());
  EXPECT_EQ(call("set_selected_model", json{{"model", "Small"}}), Reply(json(nullptr)));
  EXPECT_EQ(live_settings().model_path, small.string());
  EXPECT_TRUE(logs.contains_text("[VEXA] set_selected_model called with: Small"));
}

TEST_F(ModelCatalogueTest, SelectedModelPrefersTheFileNameOfTheModelPath) {
  auto record = core::AppSettings::defaults(false);
  record.selected_model = core::WhisperModel::Turbo;
  // The path and the selected model disagree on purpose: the file name wins, compared without
  // regard to case.
  record.model_path = "/models/GGML-SMALL-Q5_1.BIN";
  set_live_settings(record);
  EXPECT_EQ(call("get_selected_model"), Reply(json("Small")));
  // An unknown file name says nothing about the model, so the selected model decides, as it does
  // without a path.
  record.model_path = "/models/custom.bin";
  set_live_settings(record);
  EXPECT_EQ(call("get_selected_model"), Reply(json("Turbo")));
  record.model_path.reset();
  record.selected_model = core::WhisperModel::Small;
  set_live_settings(record);
  EXPECT_EQ(call("get_selected_model"), Reply(json("Small")));
}

TEST(ModelFiles, TemporaryDownloadPathSitsBesideTheTarget) {
  EXPECT_EQ(temporary_download_path("/data/models/ggml-small-q5_1.bin"),
            fs::path("/data/models/ggml-small-q5_1.bin.part"));
  // A path without a file name falls back to "model.bin".
  EXPECT_EQ(temporary_download_path("/"), fs::path("/model.bin.part"));
}

TEST(ModelFiles, FileNamesOfPathTexts) {
  EXPECT_EQ(path_file_name("/a/b/ggml-small.bin"), "ggml-small.bin");
  EXPECT_EQ(path_file_name("ggml-small.bin"), "ggml-small.bin");
  // A trailing slash is ignored, unlike in std::filesystem, where the file name of "/a/b/" is
  // empty.
  EXPECT_EQ(path_file_name("/a/b/"), "b");
  EXPECT_EQ(path_file_name("/"), std::nullopt);
  EXPECT_EQ(path_file_name("/a/.."), std::nullopt);
  EXPECT_EQ(model_of_path("/x/ggml-large-v3-turbo-q5_0.bin"), core::WhisperModel::Turbo);
  // The byte 0xff cannot occur in UTF-8; such a name belongs to no model and must not raise an
  // error.
  EXPECT_EQ(model_of_path("/x/\xff.bin"), std::nullopt);
}

}  // namespace
}  // namespace corva::commands
