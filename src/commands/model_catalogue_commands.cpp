/*
 * Answers the pages' questions about models as JSON and stores the user's choice. The list and the
 * path lookup work from the catalogue and the disk, while reading or changing the choice goes
 * through the coordinator's settings. Commands that take an id look it up before they touch
 * settings or files, so an unknown one changes nothing.
 */
#include "commands/model_catalogue_commands.hpp"

#include "commands/command_services.hpp"
#include "commands/coordinator_access.hpp"
#include "commands/model_catalogue.hpp"
#include "core/paths.hpp"
#include "util/log.hpp"
#include "util/utf8.hpp"

namespace corva::commands::content_commands {
namespace {

using core::WhisperModel;
using platform::PageJson;

std::string path_text(const std::filesystem::path& path) { return util::utf8_lossy(path.string()); }

const engine::ModelSearch& model_search(const CommandContext& ctx) { return *services_for(ctx).model_search; }

// Why a whole found copy does not load; nothing for a copy that loads or is still too small.
std::optional<std::string> unusable_reason(const std::optional<FoundModelFile>& found, const CommandContext& ctx) {
  // The check is optional: with none set, a complete file counts as usable. The size test comes
  // first, so a short copy is reported as incomplete and not as unusable.
  const auto& check = services_for(ctx).model_file_problem;
  if (!found || !found->complete || !check) return std::nullopt;
  return check(found->path);
}

// Besides the catalogue's fields, what a user placing a file by hand needs: the names that
// count, the folder they go in, a found copy that is too small to be used, and one that does
// not load (with the loader's reason), which is not counted as downloaded.
PageJson catalogue_entry(const ModelEntry& entry, const std::optional<FoundModelFile>& found,
                         const std::optional<std::filesystem::path>& models_folder, const CommandContext& ctx) {
  const auto unusable = unusable_reason(found, ctx);
  PageJson out = PageJson::object();
  out["downloaded"] = found && found->complete && !unusable;
  PageJson names = PageJson::array();
  for (const auto name : core::whisper_model::file_names(entry.model)) names.push_back(name);
  out["file_names"] = std::move(names);
  out["filename"] = entry.filename;
  out["id"] = entry.id;
  // At most one of incomplete and unusable is filled, since the loader's check runs only on
  // complete copies. Both are null when no file was found, so the page finds the same keys in each
  // entry.
  if (found && !found->complete) {
    out["incomplete"] = PageJson{{"minimum_bytes", entry.minimum_size_bytes},
                                 {"path", path_text(found->path)},
                                 {"size_bytes", found->size_bytes}};
  } else {
    out["incomplete"] = nullptr;
  }
  out["models_folder"] = models_folder ? PageJson(path_text(*models_folder)) : PageJson(nullptr);
  out["name"] = entry.name;
  out["size_mb"] = entry.size_mb;
  out["unusable"] = unusable ? PageJson{{"path", path_text(found->path)}, {"reason", *unusable}} : PageJson(nullptr);
  out["url"] = model_download_url(entry);
  return out;
}

}  // namespace

Outcome get_available_models(const PageJson&, const CommandContext& ctx) {
  util::log::info(LOG_TARGET, "[VEXA] get_available_models called");
  std::optional<std::filesystem::path> folder;
  // Without a models folder the list is still returned, with models_folder null in its entries.
  if (auto known = core::paths::get_models_directory()) folder = std::move(*known);
  PageJson models = PageJson::array();
  for (const auto& entry : model_catalogue())
    models.push_back(catalogue_entry(entry, find_model_file(entry.model, model_search(ctx)), folder, ctx));
  return models;
}

Outcome get_selected_model(const PageJson&, const CommandContext& ctx) {
  util::log::info(LOG_TARGET, "[VEXA] get_selected_model called");
  auto coordinator = lock_coordinator(ctx);
  if (!coordinator) return std::unexpected(std::move(coordinator.error()));
  const auto settings = (**coordinator)->get_settings();
  // The file name in model_path outranks selected_model: a path that belongs to Turbo gives
  // "Turbo" even when Small is selected. A path of no known model falls back to the selection.
  std::optional<WhisperModel> from_path;
  if (settings.model_path) from_path = model_of_path(*settings.model_path);
  return PageJson(model_entry(from_path.value_or(settings.selected_model)).id);
}

Outcome set_selected_model(const PageJson& args, const CommandContext& ctx) {
  const auto& requested = args.at("model").get_ref<const std::string&>();
  util::log::info(LOG_TARGET, "[VEXA] set_selected_model called with: {}", requested);
  const ModelEntry* entry = find_model(requested);
  if (entry == nullptr) return std::unexpected("Invalid model: " + requested);
  auto coordinator = lock_coordinator(ctx);
  if (!coordinator) return std::unexpected(std::move(coordinator.error()));
  // A copy is changed and handed back whole while the coordinator stays locked, so that no change
  // made under the same lock is lost in between.
  auto settings = (**coordinator)->get_settings();
  settings.selected_model = entry->model;
  // The path must follow the model, since get_selected_model believes the path first. It becomes
  // the complete file found, else the place where a download would go. Without a models folder it
  // is cleared, and the selection alone decides.
  if (auto existing = resolve_existing_model_path(entry->model, model_search(ctx))) {
    settings.model_path = path_text(*existing);
  } else if (auto expected = default_model_storage_path(entry->model)) {
    settings.model_path = path_text(*expected);
  } else {
    settings.model_path.reset();
  }
  if (auto updated = (**coordinator)->update_settings(std::move(settings)); !updated)
    return std::unexpected("Failed to update coordinator settings: " + updated.error().display());
  return PageJson(nullptr);
}

Outcome get_model_path(const PageJson& args, const CommandContext& ctx) {
  const auto& id = args.at("modelId").get_ref<const std::string&>();
  const ModelEntry* entry = find_model(id);
  if (entry == nullptr) return std::unexpected("Invalid model id: " + id);
  // A complete file wins. Otherwise the page gets the default place, where the file may be absent
  // or still too small.
  const auto existing = resolve_existing_model_path(entry->model, model_search(ctx));
  const auto expected = default_model_storage_path(entry->model);
  if (!expected) return std::unexpected(expected.error());
  return PageJson(path_text(existing ? *existing : *expected));
}

}  // namespace corva::commands::content_commands
