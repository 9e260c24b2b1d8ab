/*
 * Finds a Whisper model file and loads it into a speech context. The search asks the environment
 * first, then the configured path, then the data folder, the executable's folder and the working
 * folder, and stops at the first hit. The resolve_model_path_for functions accept another known
 * model as a substitute, while the exact variants go on until a file of the requested model turns
 * up. Overloads without a ModelSearch run the same rules on ModelSearch::process(). Failures along
 * the way count as not found, so the next place is tried.
 */
#include "engine/model_resolution.hpp"

#include <array>
#include <system_error>

#include <fmt/format.h>

#include "core/data_folder.hpp"
#include "util/ascii_case.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace corva::engine {
namespace {

// The order of preference when any model will do: Turbo files are tried before Small ones.
constexpr std::array<WhisperModel, 2> kAnyModelOrder{WhisperModel::Turbo, WhisperModel::Small};

// The order of names is the priority: the first one that exists as a regular file in the folder
// wins.
std::optional<fs::path> first_existing(const fs::path& folder, std::span<const std::string_view> names) {
  for (const auto name : names) {
    fs::path candidate = folder / fs::path(std::string(name));
    if (file_exists(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<fs::path> first_existing_any(const fs::path& folder) {
  for (const auto model : kAnyModelOrder) {
    if (auto found = first_existing(folder, core::whisper_model::file_names(model))) return found;
  }
  return std::nullopt;
}

// Calling an empty std::function would throw, so a source that was not set counts as one without
// an answer.
std::optional<fs::path> call(const std::function<std::optional<fs::path>()>& source) {
  return source ? source() : std::nullopt;
}

// WHISPER_MODEL, or CORVA_MODEL_PATH when WHISPER_MODEL is not set; used untrimmed.
std::optional<fs::path> env_model_file(const ModelSearch& search) {
  if (search.env == nullptr) return std::nullopt;
  auto value = unicode_env_var(*search.env, "WHISPER_MODEL");
  // The second variable is read only when the first gives no value. If WHISPER_MODEL names a
  // missing file, the result is nullopt and CORVA_MODEL_PATH is not tried.
  if (!value) value = unicode_env_var(*search.env, "CORVA_MODEL_PATH");
  if (!value || !file_exists(*value)) return std::nullopt;
  return fs::path(*value);
}

std::optional<fs::path> settings_model_file(const std::optional<std::string>& model_path) {
  if (!model_path) return std::nullopt;
  const std::string trimmed(util::trim(*model_path));
  // A path of blanks only is treated like no path at all.
  if (trimmed.empty() || !file_exists(trimmed)) return std::nullopt;
  return fs::path(trimmed);
}

// Judges by the file name alone, not the folder or the contents. The UTF-8 check comes first, so
// matches_filename only sees valid text.
bool is_file_of(WhisperModel model, const fs::path& path) {
  const std::string name = path.filename().string();
  return util::is_valid_utf8(name) && core::whisper_model::matches_filename(model, name);
}

std::optional<fs::path> executable_dir(const ModelSearch& search) {
  auto executable = call(search.executable_path);
  // A bare file name has no parent folder to search, so this place is skipped.
  if (!executable || !executable->has_parent_path()) return std::nullopt;
  return executable->parent_path();
}

}  // namespace

const ModelSearch& ModelSearch::process() {
  // Built once, on the first call, but the lambdas run on each search, so a changed working folder
  // or settings file is noticed. The initialisers are positional and must keep the order of
  // ModelSearch's members.
  static const ModelSearch search{
      &core::process_environment(),
      []() -> std::optional<fs::path> {
        auto dir = core::get_app_data_dir();
        if (!dir) return std::nullopt;
        return *dir;
      },
      [] { return core::current_executable_path(); },
      []() -> std::optional<fs::path> {
        std::error_code error;
        // The error_code overload turns a failure, such as a deleted working folder, into nullopt
        // instead of an exception.
        auto dir = fs::current_path(error);
        if (error) return std::nullopt;
        return dir;
      },
      []() -> std::optional<AppSettings> {
        auto loaded = AppSettings::load_read_only();
        if (!loaded) return std::nullopt;
        return *loaded;
      },
  };
  return search;
}

// Directories do not count, symbolic links are followed, and an error while checking means the
// file is treated as absent.
bool file_exists(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && !error;
}

// The models subfolder goes before the base folder itself, which is searched only when also_base
// is set.
std::optional<fs::path> find_model_path_in_base(WhisperModel model, const fs::path& base, bool also_base) {
  const auto names = core::whisper_model::file_names(model);
  if (auto found = first_existing(base / kModelsFolder, names)) return found;
  if (also_base) return first_existing(base, names);
  return std::nullopt;
}

std::optional<fs::path> find_any_model_path_in_base(const fs::path& base, bool also_base) {
  if (auto found = first_existing_any(base / kModelsFolder)) return found;
  if (also_base) return first_existing_any(base);
  return std::nullopt;
}

std::optional<fs::path> find_model_path_in_current_dir(WhisperModel model, const fs::path& folder) {
  const auto names = core::whisper_model::file_names(model);
  if (auto found = first_existing(folder / kModelsFolder, names)) return found;
  // The added dot stays in the returned path: a hit in /work comes back as /work/./name.
  return first_existing(folder / ".", names);
}

// Files from the environment or the settings are taken whatever model they hold. After that each
// place is exhausted before the next: a Turbo file in the data folder beats a requested Small file
// beside the executable.
std::optional<fs::path> resolve_model_path_for(const ModelSearch& search, WhisperModel model,
                                               const std::optional<std::string>& model_path) {
  if (auto found = env_model_file(search)) return found;
  if (auto found = settings_model_file(model_path)) return found;
  if (auto data = call(search.app_data_dir)) {
    if (auto found = find_model_path_in_base(model, *data, false)) return found;
    if (auto found = find_any_model_path_in_base(*data, false)) return found;
  }
  if (auto exe_dir = executable_dir(search)) {
    if (auto found = find_model_path_in_base(model, *exe_dir, true)) return found;
    if (auto found = find_any_model_path_in_base(*exe_dir, true)) return found;
  }
  if (auto cwd = call(search.current_dir)) {
    if (auto found = find_model_path_in_current_dir(model, *cwd)) return found;
    if (auto found = first_existing_any(*cwd / kModelsFolder)) return found;
    if (auto found = first_existing_any(*cwd / ".")) return found;
  }
  return std::nullopt;
}

std::optional<fs::path> resolve_exact_model_path_for(const ModelSearch& search, WhisperModel model,
                                                     const std::optional<std::string>& model_path) {
  // A file of another model does not end the search here; it is passed over and the next source is
  // tried.
  if (auto found = env_model_file(search); found && is_file_of(model, *found)) return found;
  if (auto found = settings_model_file(model_path); found && is_file_of(model, *found)) return found;
  if (auto data = call(search.app_data_dir)) {
    if (auto found = find_model_path_in_base(model, *data, false)) return found;
  }
  if (auto exe_dir = executable_dir(search)) {
    if (auto found = find_model_path_in_base(model, *exe_dir, true)) return found;
  }
  if (auto cwd = call(search.current_dir)) {
    if (auto found = find_model_path_in_current_dir(model, *cwd)) return found;
  }
  return std::nullopt;
}

std::optional<fs::path> resolve_exact_model_path_from_settings(const ModelSearch& search, const AppSettings& settings) {
  return resolve_exact_model_path_for(search, settings.selected_model, settings.model_path);
}

std::optional<fs::path> resolve_model_path(const ModelSearch& search) {
  // Falls through to the defaults both when no loader is set and when loading gives nothing.
  if (search.load_settings) {
    if (auto loaded = search.load_settings()) {
      return resolve_model_path_for(search, loaded->selected_model, loaded->model_path);
    }
  }
  return resolve_model_path_for(search, WhisperModel::Small, std::nullopt);
}

std::optional<fs::path> resolve_model_path_for(WhisperModel model, const std::optional<std::string>& model_path) {
  return resolve_model_path_for(ModelSearch::process(), model, model_path);
}
std::optional<fs::path> resolve_exact_model_path_for(WhisperModel model, const std::optional<std::string>& model_path) {
  return resolve_exact_model_path_for(ModelSearch::process(), model, model_path);
}
std::optional<fs::path> resolve_exact_model_path_from_settings(const AppSettings& settings) {
  return resolve_exact_model_path_from_settings(ModelSearch::process(), settings);
}
std::optional<fs::path> resolve_model_path() { return resolve_model_path(ModelSearch::process()); }

asr::ContextParams whisper_context_params(bool flash_attn) {
  asr::ContextParams params;
  params.use_gpu = true;
  params.flash_attn = flash_attn;
  params.gpu_device = 0;
  params.dtw_token_timestamps = false;
  params.dtw_mem_size = 134217728;
  return params;
}

std::expected<LoadedWhisperContext, std::string> load_whisper_context_with_backend_fallback(
    const asr::SpeechEngine& engine, const std::string& path, bool flash_attn) {
  auto context = engine.load(path, whisper_context_params(flash_attn));
  if (!context) return std::unexpected(context.error());
  // The doubled braces make fmt emit a literal {X}, so the label reads "loaded in {X}ms" until
  // fill_model_load_label puts the time in.
  return LoadedWhisperContext{
      std::move(*context),
      fmt::format("Whisper backend: default backend (flash_attn={}, loaded in {{X}}ms)", flash_attn),
  };
}

std::string fill_model_load_label(std::string_view label, long long elapsed_ms) {
  std::string filled(label);
  // Only the first placeholder is replaced, and a label without one comes back unchanged. With 250
  // elapsed, "loaded in {X}ms" becomes "loaded in 250ms".
  const auto at = filled.find("{X}");
  if (at != std::string::npos) filled.replace(at, 3, std::to_string(elapsed_ms));
  return filled;
}

namespace helpers {

// A value that is set but not recognised is false, not none: an empty string, "0" and even "on"
// all give false.
std::optional<bool> parse_bool_env_flag(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  const std::string folded = util::ascii_lowercase(util::trim(*value));
  return folded == "1" || folded == "yes" || folded == "true";
}

}  // namespace helpers

std::optional<std::string> unicode_env_var(const core::Environment& env, std::string_view name) {
  auto value = env.get(name);
  // A value that is not valid UTF-8 is treated as if the variable were not set.
  if (!value || !util::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

// The variable wins in both directions: when set to "0" it turns off a setting that is true. The
// setting counts only when the variable gives no value.
bool resolved_no_timestamps_flag(const core::Environment& env, bool setting) {
  return helpers::parse_bool_env_flag(unicode_env_var(env, "CORVA_NO_TIMESTAMPS")).value_or(setting);
}

bool resolved_metal_flash_attn_flag(const core::Environment& env, bool setting) {
  return helpers::parse_bool_env_flag(unicode_env_var(env, "CORVA_METAL_FLASH_ATTN")).value_or(setting);
}

}  // namespace corva::engine
