/*
 * Keeps the user's custom words in memory, loaded from the settings at construction and written
 * back only when save_to_settings is called. add_word cleans an entry before it takes the lock,
 * and the list's shared mutex lets readers copy the words side by side while changes have it
 * alone.
 */
#include "delivery/vocabulary_manager.hpp"

#include <algorithm>
#include <mutex>

#include "core/settings_validation.hpp"
#include "util/log.hpp"
#include "util/unicode.hpp"

namespace corva::delivery {
namespace {

using core::CorvaError;

constexpr std::string_view kLogTarget = "corva::services::vocabulary_manager";
constexpr std::string_view kRemovedCharacters = "\"&'<>";

std::expected<std::string, std::string> normalise_custom_word(std::string_view word) {
  const std::string_view trimmed = util::trim(word);
  if (trimmed.empty()) return std::unexpected("Word cannot be empty");
  std::string collapsed;
  for (std::string_view piece : util::split_whitespace(trimmed)) {
    if (!collapsed.empty()) collapsed += ' ';
    collapsed += piece;
  }
  // The length is measured before characters are stripped, so 50 letters inside quotes are refused
  // as 52.
  if (util::char_count(collapsed) > MAX_CUSTOM_WORD_CHARS) {
    return std::unexpected("Word cannot exceed 50 characters");
  }
  // Removing single bytes cannot break a UTF-8 sequence, because the stripped characters are all
  // ASCII. The checks below must follow, as an entry such as "<>" is empty only now.
  std::erase_if(collapsed, [](char c) { return kRemovedCharacters.find(c) != std::string_view::npos; });
  if (core::validation::shows_nothing(collapsed)) return std::unexpected("Word contains only invalid characters");
  if (core::validation::has_control_character(collapsed))
    return std::unexpected("Word cannot contain control characters");
  return collapsed;
}

}  // namespace

CustomVocabularyManager::CustomVocabularyManager(const core::AppSettings& settings)
    : list_(std::make_shared<WordList>()) {
  list_->words = settings.custom_words;
  util::log::info(kLogTarget, "[VOCABULARY] Initialized with {} custom words", list_->words.size());
}

core::Result<> CustomVocabularyManager::add_word(std::string word) {
  auto cleaned = normalise_custom_word(word);
  if (!cleaned) return std::unexpected(CorvaError::settings(cleaned.error()));
  std::unique_lock lock(list_->mutex);
  // Search and append share one exclusive lock, so two callers cannot both add the same word. The
  // comparison is case-sensitive, and a duplicate counts as success.
  if (std::ranges::find(list_->words, *cleaned) != list_->words.end()) {
    util::log::debug(kLogTarget, "[VOCABULARY] Word '{}' already exists", *cleaned);
    return {};
  }
  list_->words.push_back(*cleaned);
  util::log::info(kLogTarget, "[VOCABULARY] Added word: '{}'", *cleaned);
  return {};
}

core::Result<> CustomVocabularyManager::remove_word(std::string_view word) {
  std::unique_lock lock(list_->mutex);
  std::erase(list_->words, word);
  util::log::info(kLogTarget, "[VOCABULARY] Removed word: '{}'", word);
  return {};
}

core::Result<> CustomVocabularyManager::save_to_settings(core::AppSettings& settings) const {
  std::size_t count = 0;
  {
    // The lock covers only the copy and the count, so saving does not hold up other users of the
    // list.
    std::shared_lock lock(list_->mutex);
    settings.custom_words = list_->words;
    count = list_->words.size();
  }
  if (auto saved = settings.save(); !saved) return saved;
  util::log::info(kLogTarget, "[VOCABULARY] Saved {} words to settings", count);
  return {};
}

std::vector<std::string> CustomVocabularyManager::words() const {
  std::shared_lock lock(list_->mutex);
  return list_->words;
}

}  // namespace corva::delivery
