/*
 * Gives settings values their texts and ties model file names to models. The text functions read
 * the spelling tables of the header, so a new spelling is added there and not here. The file-name
 * functions share one list per model, which serves both the listing and the match.
 */
#include "core/settings_enums.hpp"

#include <array>

#include "util/ascii_case.hpp"

namespace corva::core {

std::string_view written_text(RecordingMode value) { return spelling_of(value).written; }
std::string_view written_text(PasteMethod value) { return spelling_of(value).written; }
std::string_view written_text(ClipboardHandling value) { return spelling_of(value).written; }
std::string_view written_text(ModelUnloadTimeout value) { return spelling_of(value).written; }
std::string_view written_text(LogLevel value) { return spelling_of(value).written; }
std::string_view written_text(HardwareAccelerationMode value) { return spelling_of(value).written; }
std::string_view written_text(TextPostProcessingMethod value) { return spelling_of(value).written; }
std::string_view written_text(WhisperModel value) { return spelling_of(value).written; }
std::string_view written_text(OverlayPosition::Kind value) { return spelling_of(value).written; }

std::string_view debug_name(RecordingMode value) { return spelling_of(value).debug; }
std::string_view debug_name(PasteMethod value) { return spelling_of(value).debug; }
std::string_view debug_name(ClipboardHandling value) { return spelling_of(value).debug; }
std::string_view debug_name(LogLevel value) { return spelling_of(value).debug; }
std::string_view debug_name(HardwareAccelerationMode value) { return spelling_of(value).debug; }
std::string_view debug_name(WhisperModel value) { return spelling_of(value).debug; }

namespace whisper_model {
namespace {

// The order matters: it is the order in which callers are offered the names.
constexpr std::array<std::string_view, 4> kSmallFiles = {"ggml-small-q5_1.bin", "small-q5_1.gguf",
                                                         "ggml-small-q5_1.gguf", "small-q5_1.bin"};
constexpr std::array<std::string_view, 1> kTurboFiles = {"ggml-large-v3-turbo-q5_0.bin"};

using util::equals_ignoring_ascii_case;

}  // namespace

// The span points at constants with static storage, so it stays valid for the whole run. A value
// other than Turbo gets the Small list.
std::span<const std::string_view> file_names(WhisperModel model) {
  if (model == WhisperModel::Turbo) return kTurboFiles;
  return kSmallFiles;
}

bool matches_filename(WhisperModel model, std::string_view name) {
  for (std::string_view candidate : file_names(model)) {
    if (equals_ignoring_ascii_case(candidate, name)) return true;
  }
  return false;
}

// No name stands in both lists, so the order of the models does not affect the result.
// "GGML-SMALL-Q5_1.BIN" gives Small; the same name with a folder in front gives nothing.
std::optional<WhisperModel> from_filename(std::string_view name) {
  for (WhisperModel model : {WhisperModel::Small, WhisperModel::Turbo}) {
    if (matches_filename(model, name)) return model;
  }
  return std::nullopt;
}

}  // namespace whisper_model

}  // namespace corva::core
