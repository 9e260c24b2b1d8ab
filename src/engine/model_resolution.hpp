// Finding the Whisper model file on disk, loading it into a speech context, and the two
// environment switches that override the decoding and back-end flags.
//
// Every input of the search (environment, data folder, executable, working folder, settings
// file) comes through `ModelSearch`, so the rules run without touching the real process.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "asr/speech_engine.hpp"
#include "core/environment.hpp"
#include "core/settings.hpp"

namespace corva::engine {

namespace fs = std::filesystem;
using core::AppSettings;
using core::WhisperModel;

inline constexpr std::string_view kModelsFolder = "models";

struct ModelSearch {
  const core::Environment* env = nullptr;
  std::function<std::optional<fs::path>()> app_data_dir;
  std::function<std::optional<fs::path>()> executable_path;
  std::function<std::optional<fs::path>()> current_dir;
  std::function<std::optional<AppSettings>()> load_settings;

  // The running process: its environment, data folder, executable, working folder and settings file.
  static const ModelSearch& process();
};

bool file_exists(const fs::path& path);

[[nodiscard]] std::optional<fs::path> find_model_path_in_base(WhisperModel model, const fs::path& base, bool also_base);
[[nodiscard]] std::optional<fs::path> find_any_model_path_in_base(const fs::path& base, bool also_base);
[[nodiscard]] std::optional<fs::path> find_model_path_in_current_dir(WhisperModel model, const fs::path& folder);

// A file for the model, else any known model file.
[[nodiscard]] std::optional<fs::path> resolve_model_path_for(const ModelSearch& search, WhisperModel model,
                                                             const std::optional<std::string>& model_path);
// Only files of the requested model.
[[nodiscard]] std::optional<fs::path> resolve_exact_model_path_for(const ModelSearch& search, WhisperModel model,
                                                                   const std::optional<std::string>& model_path);
[[nodiscard]] std::optional<fs::path> resolve_exact_model_path_from_settings(const ModelSearch& search,
                                                                             const AppSettings& settings);
// Reads the settings file afresh; without one, the Small model and no explicit path.
[[nodiscard]] std::optional<fs::path> resolve_model_path(const ModelSearch& search);

// The same for the running process.
[[nodiscard]] std::optional<fs::path> resolve_model_path_for(WhisperModel model,
                                                             const std::optional<std::string>& model_path);
[[nodiscard]] std::optional<fs::path> resolve_exact_model_path_for(WhisperModel model,
                                                                   const std::optional<std::string>& model_path);
[[nodiscard]] std::optional<fs::path> resolve_exact_model_path_from_settings(const AppSettings& settings);
[[nodiscard]] std::optional<fs::path> resolve_model_path();

// GPU on, flash attention as given, device 0, no DTW timestamps with 128 MiB DTW memory.
asr::ContextParams whisper_context_params(bool flash_attn);

struct LoadedWhisperContext {
  std::shared_ptr<asr::SpeechContext> context;
  std::string model_load_label;  // contains "{X}" for the caller's elapsed milliseconds
};

// One load attempt with the GPU asked for; the error is the engine's failure text.
[[nodiscard]] std::expected<LoadedWhisperContext, std::string> load_whisper_context_with_backend_fallback(
    const asr::SpeechEngine& engine, const std::string& path, bool flash_attn);

// The label with "{X}" replaced by `elapsed_ms`.
std::string fill_model_load_label(std::string_view label, long long elapsed_ms);

namespace helpers {
// "1", "yes", "true" (trimmed, ASCII case folded) are true; any other value false; none none.
[[nodiscard]] std::optional<bool> parse_bool_env_flag(const std::optional<std::string>& value);
}  // namespace helpers

// An environment variable's value when set and valid UTF-8.
[[nodiscard]] std::optional<std::string> unicode_env_var(const core::Environment& env, std::string_view name);

bool resolved_no_timestamps_flag(const core::Environment& env, bool setting);
bool resolved_metal_flash_attn_flag(const core::Environment& env, bool setting);

}  // namespace corva::engine
