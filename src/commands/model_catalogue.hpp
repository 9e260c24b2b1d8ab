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
  // download replaces it.
  std::uintmax_t minimum_size_bytes;
};

// The host and owner of the public repository the model files are downloaded from.
inline constexpr std::string_view MODEL_REPOSITORY_BASE =
    "https://models.corvane.invalid/corvane/whisper.cpp/resolve/main/";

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
// An existing, large enough file of exactly this model, searched with the settings file's
// `model_path` when that names a file of this model.
[[nodiscard]] std::optional<std::filesystem::path> resolve_existing_model_path(core::WhisperModel model,
                                                                               const engine::ModelSearch& search);

}  // namespace corva::commands
