/*
 * Maps between Whisper language ids and their names through one constant table, in which an
 * entry's position is its id. language_id scans the table from the front, and language_code
 * indexes it directly. The vocabulary code relies on the same numbering: language token ids are
 * the sot id plus 1 plus the position, so the order is part of the model format.
 */
#include "asr/model/languages.hpp"

#include <array>
#include <utility>

namespace corva::asr {
namespace {

// Append or reorder nothing here without changing the token numbering. "en" is 0, "de" is 2 and
// "yue" is 99; a vocabulary with 99 languages has tokens for ids 0 to 98 only.
constexpr std::array<std::pair<std::string_view, std::string_view>, kLanguageCount> kLanguages{{
    {"en", "english"},        {"zh", "chinese"},       {"de", "german"},    {"es", "spanish"},    {"ru", "russian"},
    {"ko", "korean"},         {"fr", "french"},        {"ja", "japanese"},  {"pt", "portuguese"}, {"tr", "turkish"},
    {"pl", "polish"},         {"ca", "catalan"},       {"nl", "dutch"},     {"ar", "arabic"},     {"sv", "swedish"},
    {"it", "italian"},        {"id", "indonesian"},    {"hi", "hindi"},     {"fi", "finnish"},    {"vi", "vietnamese"},
    {"he", "hebrew"},         {"uk", "ukrainian"},     {"el", "greek"},     {"ms", "malay"},      {"cs", "czech"},
    {"ro", "romanian"},       {"da", "danish"},        {"hu", "hungarian"}, {"ta", "tamil"},      {"no", "norwegian"},
    {"th", "thai"},           {"ur", "urdu"},          {"hr", "croatian"},  {"bg", "bulgarian"},  {"lt", "lithuanian"},
    {"la", "latin"},          {"mi", "maori"},         {"ml", "malayalam"}, {"cy", "welsh"},      {"sk", "slovak"},
    {"te", "telugu"},         {"fa", "persian"},       {"lv", "latvian"},   {"bn", "bengali"},    {"sr", "serbian"},
    {"az", "azerbaijani"},    {"sl", "slovenian"},     {"kn", "kannada"},   {"et", "estonian"},   {"mk", "macedonian"},
    {"br", "breton"},         {"eu", "basque"},        {"is", "icelandic"}, {"hy", "armenian"},   {"ne", "nepali"},
    {"mn", "mongolian"},      {"bs", "bosnian"},       {"kk", "kazakh"},    {"sq", "albanian"},   {"sw", "swahili"},
    {"gl", "galician"},       {"mr", "marathi"},       {"pa", "punjabi"},   {"si", "sinhala"},    {"km", "khmer"},
    {"sn", "shona"},          {"yo", "yoruba"},        {"so", "somali"},    {"af", "afrikaans"},  {"oc", "occitan"},
    {"ka", "georgian"},       {"be", "belarusian"},    {"tg", "tajik"},     {"sd", "sindhi"},     {"gu", "gujarati"},
    {"am", "amharic"},        {"yi", "yiddish"},       {"lo", "lao"},       {"uz", "uzbek"},      {"fo", "faroese"},
    {"ht", "haitian creole"}, {"ps", "pashto"},        {"tk", "turkmen"},   {"nn", "nynorsk"},    {"mt", "maltese"},
    {"sa", "sanskrit"},       {"lb", "luxembourgish"}, {"my", "myanmar"},   {"bo", "tibetan"},    {"tl", "tagalog"},
    {"mg", "malagasy"},       {"as", "assamese"},      {"tt", "tatar"},     {"haw", "hawaiian"},  {"ln", "lingala"},
    {"ha", "hausa"},          {"ba", "bashkir"},       {"jw", "javanese"},  {"su", "sundanese"},  {"yue", "cantonese"},
}};

}  // namespace

// The match is exact and case-sensitive: "de" and "german" both give 2, while "German" gives -1. A
// linear scan is enough for 100 entries.
int language_id(std::string_view code_or_name) {
  for (int i = 0; i < kLanguageCount; ++i) {
    const auto& [code, name] = kLanguages[static_cast<std::size_t>(i)];
    if (code == code_or_name || name == code_or_name) return i;
  }
  return -1;
}

// The id is not checked, so a -1 from language_id must be caught before it gets here. The view
// refers to a string literal and stays valid for the whole run.
std::string_view language_code(int id) { return kLanguages[static_cast<std::size_t>(id)].first; }

}  // namespace corva::asr
