// The settings file reader and the environment overrides: a settings.json of any bytes and
// CORVA_HOTKEY, WHISPER_MODEL, CORVA_MODEL_PATH and CORVA_AUTOPASTE values. Property: what is
// read and saved again reads back equal.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "core/environment.hpp"
#include "core/settings_file.hpp"
#include "core/settings_json.hpp"
#include "fuzz/fuzz_support.hpp"
#include "util/utf8.hpp"

namespace {

corva::core::MapEnvironment environment_from(FuzzedDataProvider& input) {
  corva::core::MapEnvironment env;
  for (const char* name : {"CORVA_HOTKEY", "WHISPER_MODEL", "CORVA_MODEL_PATH", "CORVA_AUTOPASTE"}) {
    if (input.ConsumeBool()) env.set(name, input.ConsumeRandomLengthString(64));
  }
  return env;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corva;
  FuzzedDataProvider input(data, size);
  const auto env = environment_from(input);
  const auto file_text = input.ConsumeRemainingBytesAsString();

  const auto& folder = fuzz::scratch_dir();
  fuzz::write_scratch_file(folder / core::SETTINGS_FILE_NAME, file_text);
  const auto loaded = core::load_settings_from(folder, env, core::SettingsLoadMode::ReadOnly);

  if (const auto parsed = core::from_json_text(file_text, false); parsed) {
    const auto again = core::from_json_text(core::to_pretty_json_text(*parsed), false);
    fuzz::require(again && *again == *parsed, "a settings record written as JSON reads back equal");
  }
  // The file form is JSON: an override that is not UTF-8 cannot be saved as it is.
  bool text_overrides = true;
  for (const char* name : {"CORVA_HOTKEY", "WHISPER_MODEL", "CORVA_MODEL_PATH"}) {
    text_overrides = text_overrides && util::is_valid_utf8(env.get(name).value_or(""));
  }
  if (text_overrides && core::save_settings_to(loaded, folder)) {
    const auto reread = core::load_settings_from(folder, core::MapEnvironment{}, core::SettingsLoadMode::ReadOnly);
    fuzz::require(reread == loaded, "saved settings load back equal");
  }
  return 0;
}
