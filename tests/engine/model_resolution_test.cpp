/*
 * Checks where the model file is found, how environment flags override settings, and how a model
 * is loaded through a fake engine. The fixture makes real folders under a temporary root and
 * points the sources of a ModelSearch at them, so a test first creates files and sets variables,
 * then compares the path it gets back. The loose lookup may settle for something other than the
 * requested model, while the exact one may not. Files persist within a test unless removed, so
 * later expectations build on earlier ones.
 */
#include "engine/model_resolution.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "engine/support/fake_speech_engine.hpp"
#include "support/temp_dir.hpp"

namespace corva::engine {
namespace {

// The tests also spell names without the prefix or with .gguf by hand, because the search accepts
// those for the same model.
constexpr const char* kSmall = "ggml-small-q5_1.bin";
constexpr const char* kTurbo = "ggml-large-v3-turbo-q5_0.bin";

// Temporary data, executable and working folders with an environment of our own.
class ModelFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"data", "app", "cwd", "elsewhere"}) fs::create_directories(root_ / folder);
    // The search holds a pointer, so a later env_.set takes effect without rebuilding search_, and
    // a test can swap in another environment.
    search_.env = &env_;
    search_.app_data_dir = [this] { return std::optional(root_ / "data"); };
    // Names a file that is never created. Models beside it are still found, so only its parent
    // folder matters.
    search_.executable_path = [this] { return std::optional(root_ / "app" / "corvane"); };
    search_.current_dir = [this] { return std::optional(root_ / "cwd"); };
  }

  // Creates the parent folders first, since ofstream does not. The temporary stream closes at the
  // end of its statement, so the file is complete when the path is returned. Its content is no
  // real model, which is enough because the lookup goes by path.
  fs::path touch(const fs::path& relative) {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "model";
    return path;
  }
  std::optional<fs::path> resolve(WhisperModel model, std::optional<std::string> model_path = std::nullopt) {
    return resolve_model_path_for(search_, model, model_path);
  }
  std::optional<fs::path> resolve_exact(WhisperModel model, std::optional<std::string> model_path = std::nullopt) {
    return resolve_exact_model_path_for(search_, model, model_path);
  }

  corva::testing::TempDir temp_;
  // Initialised from temp_, so it must stay declared after it.
  const fs::path root_ = temp_.path();
  core::MapEnvironment env_;
  ModelSearch search_;
};

// The loose search takes whatever existing file WHISPER_MODEL names, even notes.txt. The exact
// search passes over it and goes on to the data folder.
TEST_F(ModelFolders, EnvironmentFileWinsInTheLooseSearchOnly) {
  touch(fs::path("data/models") / kSmall);
  const auto other = touch("elsewhere/notes.txt");
  env_.set("WHISPER_MODEL", other.string());
  EXPECT_EQ(resolve(WhisperModel::Small), other);
  EXPECT_EQ(resolve_exact(WhisperModel::Small), root_ / "data/models" / kSmall);

  // The exact search does accept the variable once the file name is that of the requested model,
  // compared without regard to case.
  const auto turbo = touch(fs::path("elsewhere") / "GGML-LARGE-V3-TURBO-Q5_0.BIN");
  env_.set("WHISPER_MODEL", turbo.string());
  EXPECT_EQ(resolve_exact(WhisperModel::Turbo), turbo);
}

// A WHISPER_MODEL that is set but names no file still hides CORVA_MODEL_PATH, although that one
// exists. The lookup goes on to the settings path and, without one, finds nothing, since
// elsewhere/ is not a searched folder.
TEST_F(ModelFolders, MissingWhisperModelStopsTheEnvironmentStep) {
  const auto named = touch(fs::path("elsewhere") / kSmall);
  const auto configured = touch(fs::path("elsewhere/configured") / kSmall);
  env_.set("WHISPER_MODEL", (root_ / "missing.bin").string());
  env_.set("CORVA_MODEL_PATH", named.string());
  EXPECT_EQ(resolve(WhisperModel::Small, configured.string()), configured);
  EXPECT_EQ(resolve(WhisperModel::Small), std::nullopt);

  // With WHISPER_MODEL absent, CORVA_MODEL_PATH is used and beats the settings path. This local
  // must outlive the resolve call that reads it through the pointer.
  core::MapEnvironment only_corva{{"CORVA_MODEL_PATH", named.string()}};
  search_.env = &only_corva;
  EXPECT_EQ(resolve(WhisperModel::Small, configured.string()), named);
}

// The bytes ff and fe never occur in UTF-8. Unlike a missing file, such a value does not end the
// environment step, so CORVA_MODEL_PATH is still read.
TEST_F(ModelFolders, InvalidUnicodeEnvironmentValueCountsAsUnset) {
  const auto named = touch(fs::path("elsewhere") / kSmall);
  env_.set("WHISPER_MODEL", "\xff\xfe");
  env_.set("CORVA_MODEL_PATH", named.string());
  EXPECT_EQ(resolve(WhisperModel::Small), named);
}

TEST_F(ModelFolders, SettingsPathIsTrimmedAndBlankIgnored) {
  const auto configured = touch(fs::path("elsewhere") / kSmall);
  // Turbo alone in the data folder makes the fallback visible: a blank settings path leads a
  // request for Small to this file.
  touch(fs::path("data/models") / kTurbo);
  EXPECT_EQ(resolve(WhisperModel::Small, "  " + configured.string() + " \t"), configured);
  EXPECT_EQ(resolve(WhisperModel::Small, std::string("   ")), root_ / "data/models" / kTurbo);
  // The exact search refuses a settings path of another model.
  EXPECT_EQ(resolve_exact(WhisperModel::Turbo, configured.string()), root_ / "data/models" / kTurbo);
}

TEST_F(ModelFolders, OnlyTheOtherModelInTheDataFolder) {
  touch(fs::path("data/models") / kTurbo);
  EXPECT_EQ(resolve(WhisperModel::Small), root_ / "data/models" / kTurbo);
  EXPECT_EQ(resolve_exact(WhisperModel::Small), std::nullopt);
}

// Each file is removed before the next case, so it cannot satisfy a later lookup.
TEST_F(ModelFolders, SearchOrderOverFolders) {
  struct Case {
    const char* file;
    bool found;
  };
  // One file at a time: data folder only in models/, executable folder and cwd also directly.
  for (const Case c : {Case{"data/ggml-small-q5_1.bin", false}, Case{"data/models/small-q5_1.gguf", true},
                       Case{"app/ggml-small-q5_1.gguf", true}, Case{"app/models/small-q5_1.bin", true},
                       Case{"cwd/small-q5_1.bin", true}, Case{"cwd/models/ggml-small-q5_1.bin", true}}) {
    const auto path = touch(c.file);
    const auto found = resolve(WhisperModel::Small);
    EXPECT_EQ(found.has_value(), c.found) << c.file;
    if (c.found && found) {
      // Compares the files themselves rather than the spelling of their paths, so it has to run
      // before the removal.
      EXPECT_TRUE(fs::equivalent(*found, path)) << c.file;
    }
    fs::remove(path);
  }
}

// Files are added from lowest to highest priority and none is removed, so each expectation shows
// the newest file beating all earlier ones. At the end Turbo in the data folder wins over an exact
// match for Small beside the executable.
TEST_F(ModelFolders, EarlierFoldersAndNamesWin) {
  touch(fs::path("cwd") / kSmall);
  touch(fs::path("app") / kSmall);
  EXPECT_EQ(resolve(WhisperModel::Small), root_ / "app" / kSmall);
  touch("app/models/small-q5_1.bin");
  EXPECT_EQ(resolve(WhisperModel::Small), root_ / "app/models/small-q5_1.bin");  // models/ before the folder
  touch("app/models/ggml-small-q5_1.bin");
  EXPECT_EQ(resolve(WhisperModel::Small), root_ / "app/models/ggml-small-q5_1.bin");  // name order
  touch(fs::path("data/models") / kTurbo);
  EXPECT_EQ(resolve(WhisperModel::Small), root_ / "data/models" / kTurbo);  // any model of the data folder first
}

// A directory with a model's name must not count as a hit, so existence alone is not enough.
// Sources that return nullopt are passed over, and with none left the result is nullopt.
TEST_F(ModelFolders, FolderNamedLikeAModelIsSkippedAndMissingSourcesAreSilent) {
  fs::create_directories(root_ / "data/models" / kSmall);
  search_.executable_path = [] { return std::optional<fs::path>(); };
  search_.current_dir = [] { return std::optional<fs::path>(); };
  EXPECT_EQ(resolve(WhisperModel::Small), std::nullopt);
  search_.app_data_dir = [] { return std::optional<fs::path>(); };
  EXPECT_EQ(resolve(WhisperModel::Small), std::nullopt);
}

TEST_F(ModelFolders, ResolveFromTheSettingsFileOrSmall) {
  touch(fs::path("data/models") / kSmall);
  const auto turbo = touch(fs::path("data/models") / kTurbo);
  // Both models exist here, so the selected model alone decides. Without settings that is Small.
  search_.load_settings = [] { return std::optional<AppSettings>(); };
  EXPECT_EQ(resolve_model_path(search_), root_ / "data/models" / kSmall);
  search_.load_settings = [] {
    AppSettings settings;
    settings.selected_model = WhisperModel::Turbo;
    return std::optional(settings);
  };
  EXPECT_EQ(resolve_model_path(search_), turbo);
  AppSettings settings;
  settings.selected_model = WhisperModel::Turbo;
  EXPECT_EQ(resolve_exact_model_path_from_settings(search_, settings), turbo);
}

// An unset value stays nullopt so that the caller can fall back to its setting. A value that is
// set always gives a bool after trimming and ignoring case, so "on" and the empty string are
// false.
TEST(ModelFlags, ParseBoolEnvFlag) {
  struct Case {
    std::optional<std::string> value;
    std::optional<bool> parsed;
  };
  for (const auto& c : std::vector<Case>{{std::nullopt, std::nullopt},
                                         {std::string("1"), true},
                                         {std::string("  YES \n"), true},
                                         {std::string("True"), true},
                                         {std::string("0"), false},
                                         {std::string("no"), false},
                                         {std::string("on"), false},
                                         {std::string(""), false}}) {
    EXPECT_EQ(helpers::parse_bool_env_flag(c.value), c.parsed) << c.value.value_or("<unset>");
  }
}

TEST(ModelFlags, EnvironmentOverridesTheSetting) {
  core::MapEnvironment env{{"CORVA_NO_TIMESTAMPS", " YES "}, {"CORVA_METAL_FLASH_ATTN", "0"}};
  EXPECT_TRUE(resolved_no_timestamps_flag(env, false));
  EXPECT_FALSE(resolved_metal_flash_attn_flag(env, true));
  core::MapEnvironment empty;
  EXPECT_TRUE(resolved_no_timestamps_flag(empty, true));
  EXPECT_FALSE(resolved_metal_flash_attn_flag(empty, false));
  // A lone c3 byte starts a two-byte UTF-8 sequence that never ends, so the variable counts as
  // unset and the setting's true survives. Parsed as ordinary text it would have given false.
  core::MapEnvironment invalid{{"CORVA_NO_TIMESTAMPS", "\xc3"}};
  EXPECT_TRUE(resolved_no_timestamps_flag(invalid, true));
}

// Each call makes a single load attempt, also when it fails: the count goes from 1 to 2, with no
// second try using other parameters.
TEST(ModelLoading, OneLoadWithGpuAndTheCallersFlashAttention) {
  fakes::FakeSpeechEngine engine;
  auto loaded = load_whisper_context_with_backend_fallback(engine, "/models/\xff.bin", true);
  ASSERT_TRUE(loaded.has_value());
  // The {X} is a placeholder that fill_model_load_label replaces with the measured milliseconds.
  EXPECT_EQ(loaded->model_load_label, "Whisper backend: default backend (flash_attn=true, loaded in {X}ms)");
  EXPECT_EQ(fill_model_load_label(loaded->model_load_label, 42),
            "Whisper backend: default backend (flash_attn=true, loaded in 42ms)");
  const auto stats = engine.stats();
  ASSERT_EQ(stats.loads, 1);
  EXPECT_EQ(stats.load_paths[0], "/models/\xff.bin");  // passed as is
  const auto& params = stats.load_params[0];
  EXPECT_TRUE(params.use_gpu);
  EXPECT_TRUE(params.flash_attn);
  EXPECT_EQ(params.gpu_device, 0);
  EXPECT_FALSE(params.dtw_token_timestamps);
  EXPECT_EQ(params.dtw_mem_size, 134217728u);

  fakes::FakeScript script;
  script.load_error = "bad magic";
  engine.set_script(script);
  auto failed = load_whisper_context_with_backend_fallback(engine, "/m.bin", false);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "bad magic");
  EXPECT_EQ(engine.stats().loads, 2);
  // Index 1 is the failed load, because the fake records a call before it reports the scripted
  // error.
  EXPECT_FALSE(engine.stats().load_params[1].flash_attn);
}

}  // namespace
}  // namespace corva::engine
