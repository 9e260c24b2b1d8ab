/*
 * Answers which speech models exist and where their files are, from one fixed table of two
 * entries. Lookups go by id, by enum value or by the file name in a path. The searches combine an
 * entry's sizes and names with the settings file and the engine's path search, and give a file
 * with a completeness flag or nothing. No result is cached, so each search reads the settings and
 * the disk anew.
 */
#include "commands/model_catalogue.hpp"

#include <array>
#include <system_error>

#include "core/paths.hpp"
#include "util/utf8.hpp"

namespace corva::commands {
namespace {

using core::WhisperModel;
namespace fs = std::filesystem;

constexpr std::array<ModelEntry, 2> kCatalogue{{
    {WhisperModel::Small, "Small", "Small (190MB, recommended)", 190, "ggml-small-q5_1.bin", 157'286'400, 199'229'440},
    {WhisperModel::Turbo, "Turbo", "Turbo (574MB, maximum quality)", 574, "ggml-large-v3-turbo-q5_0.bin", 471'859'200,
     601'882'624},
}};

}  // namespace

std::span<const ModelEntry> model_catalogue() { return kCatalogue; }

const ModelEntry* find_model(std::string_view id) {
  for (const auto& entry : kCatalogue) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

// Picks by position, so the order of kCatalogue matters: Small must stay first and Turbo second.
// Any value but Turbo gets the Small entry.
const ModelEntry& model_entry(WhisperModel model) {
  return model == WhisperModel::Turbo ? kCatalogue[1] : kCatalogue[0];
}

std::string model_download_url(const ModelEntry& entry) {
  return std::string(MODEL_REPOSITORY_BASE) + std::string(entry.filename);
}

// Trailing slashes are dropped first: "/models/a.bin//" gives "a.bin". A lone "/" is kept, has no
// text after its slash and so gives nothing.
std::optional<std::string> path_file_name(std::string_view path_text) {
  while (path_text.size() > 1 && path_text.back() == '/') path_text.remove_suffix(1);
  const auto slash = path_text.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path_text : path_text.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  return std::string(last);
}

std::optional<WhisperModel> model_of_path(std::string_view path_text) {
  const auto name = path_file_name(path_text);
  if (!name || !util::is_valid_utf8(*name)) return std::nullopt;
  return core::whisper_model::from_filename(*name);
}

fs::path temporary_download_path(const fs::path& target) {
  const fs::path name = target.filename();
  const std::string text = name.empty() ? std::string("model.bin") : util::utf8_lossy(name.string());
  // A target that ends in a slash has no file name and is itself the folder: "models/" gives
  // "models/model.bin.part".
  const fs::path folder = target.filename().empty() ? target : target.parent_path();
  return folder / (text + ".part");
}

std::expected<fs::path, std::string> default_model_storage_path(WhisperModel model) {
  auto folder = core::paths::get_models_directory();
  if (!folder) return std::unexpected("Failed to get models directory: " + folder.error().display());
  return *folder / std::string(model_entry(model).filename);
}

std::optional<FoundModelFile> find_model_file(WhisperModel model, const engine::ModelSearch& search) {
  // A read: the file is never written here, whatever it holds.
  auto loaded = core::AppSettings::load_read_only();
  core::AppSettings settings = loaded ? std::move(*loaded) : core::AppSettings::defaults();
  settings.selected_model = model;
  // A configured path counts only when its file name fits the model asked for. Otherwise it is
  // dropped from this copy, so that it cannot steer the search to another model's file.
  if (settings.model_path) {
    const auto name = path_file_name(*settings.model_path);
    if (!name || !util::is_valid_utf8(*name) || !core::whisper_model::matches_filename(model, *name))
      settings.model_path.reset();
  }
  auto found = engine::resolve_exact_model_path_from_settings(search, settings);
  if (!found) return std::nullopt;
  std::error_code error;
  const auto size = fs::file_size(*found, error);
  if (error) return std::nullopt;
  return FoundModelFile{std::move(*found), size, size >= model_entry(model).minimum_size_bytes};
}

std::optional<fs::path> resolve_existing_model_path(WhisperModel model, const engine::ModelSearch& search) {
  auto found = find_model_file(model, search);
  if (!found || !found->complete) return std::nullopt;
  return std::move(found->path);
}

}  // namespace corva::commands
