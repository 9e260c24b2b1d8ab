// The tokenizer on any text, and a loaded model's text for any token ids. Properties: the tokens'
// texts put together give the text back, and every id gives a text without fault.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "asr/decode/tokenizer.hpp"
#include "asr/speech_engine.hpp"
#include "fuzz/fuzz_support.hpp"
#include "model_writer/model_writer.hpp"

namespace {

using namespace corva;

// The smallest model the loader takes, with the writer's byte-level vocabulary.
std::shared_ptr<asr::SpeechContext> tiny_model() {
  asr::ModelSpec spec;
  spec.n_audio_ctx = 1;
  spec.n_state = 1;
  spec.n_head = 1;
  spec.n_audio_layer = 1;
  spec.n_text_layer = 1;
  spec.n_text_ctx = 16;
  spec.n_mels = 1;
  std::ostringstream bytes;
  asr::write_model(bytes, spec);
  const auto path = fuzz::write_scratch_file(fuzz::scratch_dir() / "tiny.bin", bytes.str());
  auto context = asr::make_whisper_engine()->load(path.string(), {});
  fuzz::require(context.has_value(), "the tiny model loads");
  return *context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto model = tiny_model();
  FuzzedDataProvider input(data, size);
  const auto ids = input.ConsumeIntegralInRange(0, 16);
  for (int i = 0; i < ids; ++i) (void)model->token_text(input.ConsumeIntegral<asr::Token>());

  const int limit = input.ConsumeIntegralInRange(0, 512);
  const auto text = input.ConsumeRemainingBytesAsString();
  std::vector<asr::Token> tokens;
  const int count = model->tokenize(text, limit, tokens);
  if (count < 0) {
    fuzz::require(tokens.empty() && -count > limit, "too many tokens give none");
    return 0;
  }
  fuzz::require(std::size_t(count) == tokens.size() && count <= limit, "the count is the tokens'");
  std::string joined;
  for (const auto token : tokens) joined += model->token_text(token);
  fuzz::require(joined == text, "the tokens' texts give the text back");
  return 0;
}
