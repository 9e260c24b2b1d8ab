#pragma once
// Editor of the custom vocabulary (the custom_words setting): validates and normalises new
// entries, skips duplicates, removes entries and saves the list into the settings file.

#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.hpp"
#include "core/settings.hpp"
#include "core/settings_validation.hpp"

namespace corva::delivery {

inline constexpr std::size_t MAX_CUSTOM_WORD_CHARS = core::validation::MAX_CUSTOM_WORD_CHARS;

class CustomVocabularyManager {
 public:
  explicit CustomVocabularyManager(const core::AppSettings& settings);

  // Trims, collapses inner white space, checks the length (in characters), strips
  // " & ' < >, refuses what shows nothing or holds a control character, and appends the
  // result unless an equal entry is already there.
  [[nodiscard]] core::Result<> add_word(std::string word);
  // Removes every entry equal byte for byte to `word`.
  [[nodiscard]] core::Result<> remove_word(std::string_view word);
  // Puts a copy of the list into `settings` and saves them.
  [[nodiscard]] core::Result<> save_to_settings(core::AppSettings& settings) const;

  std::vector<std::string> words() const;

 private:
  struct WordList {
    std::shared_mutex mutex;
    std::vector<std::string> words;
  };
  std::shared_ptr<WordList> list_;
};

}  // namespace corva::delivery
