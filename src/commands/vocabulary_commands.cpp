/*
 * Reads and edits the custom word list for the pages. Each change loads the settings file afresh,
 * alters that record, saves it, and only then passes it to the coordinator and emits the change
 * event. A failure ends the sequence at that step and is returned as text, so a failed load or
 * save leaves the live settings untouched.
 */
#include "commands/vocabulary_commands.hpp"

#include "commands/coordinator_access.hpp"
#include "commands/settings_event.hpp"
#include "delivery/vocabulary_manager.hpp"
#include "util/log.hpp"

namespace corva::commands::content_commands {
namespace {

using core::AppSettings;
using platform::PageJson;

// The file's record; never the defaults standing in for a file that cannot be read, which would
// replace the live settings. Nothing is written while loading.
std::expected<AppSettings, std::string> loaded_or_error(std::expected<AppSettings, core::CorvaError> loaded) {
  // The prefix is added here so that the four commands report a failed load in the same words.
  if (!loaded) return std::unexpected("Failed to load settings: " + loaded.error().display());
  return std::move(*loaded);
}

// Hands the changed record to the coordinator and tells the pages.
std::expected<void, std::string> apply_to_coordinator(const AppSettings& settings, const CommandContext& ctx) {
  auto coordinator = lock_coordinator(ctx);
  // By now the file is already saved: an error from here on means the new words are on disk but
  // the running coordinator may still have the old ones.
  if (!coordinator) return std::unexpected(std::move(coordinator.error()));
  // The coordinator gets its own clone, because the same record is still needed for the event
  // below.
  if (auto updated = (**coordinator)->update_settings(settings.clone()); !updated)
    return std::unexpected("Failed to update settings: " + updated.error().display());
  return emit_settings_changed(ctx, settings);
}

// Copies the manager's list into the settings, then applies them.
std::expected<void, std::string> store_words(const delivery::CustomVocabularyManager& manager, AppSettings& settings,
                                             const CommandContext& ctx) {
  // save_to_settings takes the record by reference, and that same record is what goes to the
  // coordinator next.
  if (auto saved = manager.save_to_settings(settings); !saved)
    return std::unexpected("Failed to save settings: " + saved.error().display());
  return apply_to_coordinator(settings, ctx);
}

}  // namespace

Outcome get_custom_words(const PageJson&, const CommandContext&) {
  util::log::info(LOG_TARGET, "[VEXA] get_custom_words called");
  auto settings = loaded_or_error(AppSettings::load_existing());
  if (!settings) return std::unexpected(std::move(settings.error()));
  // Answers from the file rather than from the coordinator's live settings.
  return PageJson(settings->custom_words);
}

Outcome add_custom_word(const PageJson& args, const CommandContext& ctx) {
  // A reference into args, not a copy. An absent key or a value that is not a string throws here,
  // before anything is loaded or changed.
  const auto& word = args.at("word").get_ref<const std::string&>();
  util::log::info(LOG_TARGET, "[VEXA] add_custom_word called: {}", word);
  auto settings = loaded_or_error(AppSettings::load_existing());
  if (!settings) return std::unexpected(std::move(settings.error()));
  // The manager starts from the words just loaded, so the edit applies to the file's current list
  // and not to one a page may have kept.
  delivery::CustomVocabularyManager manager(*settings);
  // A word the manager refuses returns here, before the save, so file and coordinator stay as they
  // were.
  if (auto added = manager.add_word(word); !added)
    return std::unexpected("Failed to add word: " + added.error().display());
  if (auto stored = store_words(manager, *settings, ctx); !stored) return std::unexpected(std::move(stored.error()));
  util::log::info(LOG_TARGET, "[VEXA] Custom word '{}' added successfully", word);
  return PageJson(nullptr);
}

Outcome remove_custom_word(const PageJson& args, const CommandContext& ctx) {
  const auto& word = args.at("word").get_ref<const std::string&>();
  util::log::info(LOG_TARGET, "[VEXA] remove_custom_word called: {}", word);
  auto settings = loaded_or_error(AppSettings::load_existing());
  if (!settings) return std::unexpected(std::move(settings.error()));
  delivery::CustomVocabularyManager manager(*settings);
  // A failed removal is reported as an error and nothing is saved.
  if (auto removed = manager.remove_word(word); !removed)
    return std::unexpected("Failed to remove word: " + removed.error().display());
  if (auto stored = store_words(manager, *settings, ctx); !stored) return std::unexpected(std::move(stored.error()));
  util::log::info(LOG_TARGET, "[VEXA] Custom word '{}' removed successfully", word);
  return PageJson(nullptr);
}

Outcome update_custom_words(const PageJson& args, const CommandContext& ctx) {
  // Copied out of args so the list can be moved into the settings. An element that is not a string
  // throws before the file is touched.
  auto words = args.at("words").get<std::vector<std::string>>();
  util::log::info(LOG_TARGET, "[VEXA] update_custom_words called with {} words", words.size());
  auto settings = loaded_or_error(AppSettings::load_existing());
  if (!settings) return std::unexpected(std::move(settings.error()));
  // Replaces the whole list without going through the vocabulary manager, so add_word's checks do
  // not apply, and an empty list removes all words.
  settings->custom_words = std::move(words);
  if (auto saved = settings->save(); !saved)
    return std::unexpected("Failed to save settings: " + saved.error().display());
  if (auto applied = apply_to_coordinator(*settings, ctx); !applied) return std::unexpected(std::move(applied.error()));
  util::log::info(LOG_TARGET, "[VEXA] Custom words updated successfully");
  return PageJson(nullptr);
}

}  // namespace corva::commands::content_commands
