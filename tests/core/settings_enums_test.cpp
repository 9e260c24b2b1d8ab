/*
 * Pins down the file names that belong to each speech model and the text names of the settings
 * enumerations. Lookup runs both ways: from a model to its ordered list of names, and from a name
 * back to a model. The reverse lookup is tested on whole names, with letter case as the only
 * tolerated difference.
 */
#include <gtest/gtest.h>

#include "core/settings_enums.hpp"

namespace corva::core {
namespace {

TEST(WhisperModelFileNames, ListsInSearchOrder) {
  const auto small = whisper_model::file_names(WhisperModel::Small);
  ASSERT_EQ(small.size(), 4u);
  // Order is part of the contract here, so each position is checked and not just membership.
  EXPECT_EQ(small[0], "ggml-small-q5_1.bin");
  EXPECT_EQ(small[1], "small-q5_1.gguf");
  EXPECT_EQ(small[2], "ggml-small-q5_1.gguf");
  EXPECT_EQ(small[3], "small-q5_1.bin");
  const auto turbo = whisper_model::file_names(WhisperModel::Turbo);
  ASSERT_EQ(turbo.size(), 1u);
  EXPECT_EQ(turbo[0], "ggml-large-v3-turbo-q5_0.bin");
}

TEST(WhisperModelFileNames, FromFilenameIgnoresOnlyAsciiCase) {
  // A folder prefix, a leading space or a trailing ".part" each make the name unknown: nothing is
  // trimmed or cut off before the comparison.
  const std::pair<std::string_view, std::optional<WhisperModel>> cases[] = {
      {"ggml-small-q5_1.bin", WhisperModel::Small},
      {"GGML-SMALL-Q5_1.BIN", WhisperModel::Small},
      {"Small-Q5_1.gguf", WhisperModel::Small},
      {"ggml-large-v3-turbo-q5_0.bin", WhisperModel::Turbo},
      {"models/ggml-small-q5_1.bin", std::nullopt},
      {" ggml-small-q5_1.bin", std::nullopt},
      {"ggml-small-q5_1.bin.part", std::nullopt},
      {"ggml-small-q5_1.bın", std::nullopt},  // dotless i is not folded
      {"", std::nullopt},
  };
  for (const auto& [name, model] : cases) EXPECT_EQ(whisper_model::from_filename(name), model) << name;
}

TEST(WhisperModelFileNames, MatchesFilenameChecksTheGivenModelOnly) {
  // The name is a known one, but it belongs to Small, so asking about Turbo must say no.
  EXPECT_FALSE(whisper_model::matches_filename(WhisperModel::Turbo, "small-q5_1.bin"));
  EXPECT_TRUE(whisper_model::matches_filename(WhisperModel::Small, "SMALL-Q5_1.BIN"));
  EXPECT_TRUE(whisper_model::matches_filename(WhisperModel::Turbo, "GGML-large-v3-turbo-q5_0.bin"));
  EXPECT_FALSE(whisper_model::matches_filename(WhisperModel::Small, "ggml-large-v3-turbo-q5_0.bin"));
}

TEST(SettingsEnumerations, DebugNamesAreTheVariantNames) {
  // The comparison is exact, so renaming an enumerator's text breaks this test.
  EXPECT_EQ(debug_name(RecordingMode::PushToTalk), "PushToTalk");
  EXPECT_EQ(debug_name(PasteMethod::CtrlV), "CtrlV");
  EXPECT_EQ(debug_name(PasteMethod::NativeInjection), "NativeInjection");
  EXPECT_EQ(debug_name(ClipboardHandling::CopyToClipboard), "CopyToClipboard");
  EXPECT_EQ(debug_name(LogLevel::Warn), "Warn");
  EXPECT_EQ(debug_name(HardwareAccelerationMode::CpuOnly), "CpuOnly");
  EXPECT_EQ(debug_name(WhisperModel::Turbo), "Turbo");
}

}  // namespace
}  // namespace corva::core
