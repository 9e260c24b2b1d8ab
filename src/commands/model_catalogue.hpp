#pragma once
// The fixed catalogue of speech models ("Small" and "Turbo") and where their files live: found
// on disk, expected in the models folder, or being downloaded beside their target.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/settings.hpp"
#include "engine/model_resolution.hpp"

namespace corva::commands {

struct ModelEntry {
  core::WhisperModel model;
  std::string_view id;  // the model's name on the wire
  std::string_view name;
  std::uint32_t size_mb;
  std::string_view filename;
  // An existing file smaller than this is an unfinished copy: it counts as missing and a
  // download replaces it; a downloaded body shorter than this is a failed attempt.
  std::uint64_t minimum_size_bytes;
  // What progress is measured against when the server's length is missing or not trusted.
  std::uint64_t expected_size_bytes;
};

// The whisper.cpp project's repository of GGML model files on the Hugging Face hub.
inline constexpr std::string_view MODEL_REPOSITORY_BASE = "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/";

std::span<const ModelEntry> model_catalogue();
// The entry whose id equals `id` exactly ("Small", "Turbo").
const ModelEntry* find_model(std::string_view id);
const ModelEntry& model_entry(core::WhisperModel model);
std::string model_download_url(const ModelEntry& entry);

// The last component of a path text, nothing when it has none ("/", "..", "").
[[nodiscard]] std::optional<std::string> path_file_name(std::string_view path_text);
// The model a path text's file name belongs to (ASCII case ignored), when it is valid text.
[[nodiscard]] std::optional<core::WhisperModel> model_of_path(std::string_view path_text);

// The target's folder with the target's file name and ".part" ("model.bin.part" without one).
std::filesystem::path temporary_download_path(const std::filesystem::path& target);
// The models folder joined with the model's default file name.
[[nodiscard]] std::expected<std::filesystem::path, std::string> default_model_storage_path(core::WhisperModel model);
// The file the search finds for exactly this model, whatever its size.
struct FoundModelFile {
  std::filesystem::path path;
  std::uintmax_t size_bytes = 0;
  bool complete = false;  // at least the model's minimum size
};
[[nodiscard]] std::optional<FoundModelFile> find_model_file(core::WhisperModel model,
                                                            const engine::ModelSearch& search);
// An existing, large enough file of exactly this model, searched with the settings file's
// `model_path` when that names a file of this model.
[[nodiscard]] std::optional<std::filesystem::path> resolve_existing_model_path(core::WhisperModel model,
                                                                               const engine::ModelSearch& search);

}  // namespace corva::commands
