/*
 * Connects the speech engine interface to the model loader and the transcriber. The engine loads a
 * model file into a context, which owns the weights, a summary of them and a stock of working
 * memory. The context then creates states, and a transcription runs the model against the state
 * the caller passes in. The context's methods are const and leave the model unchanged, so results
 * and scratch memory live in the state.
 */
#include <chrono>

#include "asr/model/model.hpp"
#include "asr/speech_engine.hpp"
#include "asr/decode/tokenizer.hpp"
#include "asr/transcriber.hpp"
#include "asr/whisper_state.hpp"

namespace corva::asr {
namespace {

ModelInfo describe(const WhisperModel& m, const ContextParams& params, std::int64_t load_ms) {
  ModelInfo info;
  const Hparams& h = m.hparams;
  info.type = model_type_name(h.n_audio_layer);
  info.weight_type = std::string(type_info(m.weight_type).name);
  info.n_vocab = h.n_vocab;
  info.n_audio_ctx = h.n_audio_ctx;
  info.n_state = h.n_audio_state;
  info.n_audio_layer = h.n_audio_layer;
  info.n_text_layer = h.n_text_layer;
  info.n_mels = h.n_mels;
  info.multilingual = m.vocab.multilingual;
  info.use_gpu = params.use_gpu;
  info.flash_attn = params.flash_attn;
  info.load_ms = load_ms;
  info.file_bytes = m.file.bytes().size();
  return info;
}

class WhisperContext final : public SpeechContext {
 public:
  WhisperContext(WhisperModel model, ModelInfo info) : model_(std::move(model)), info_(std::move(info)) {}

  const ModelInfo& info() const override { return info_; }

  int tokenize(std::string_view text, int n_max_tokens, std::vector<Token>& out) const override {
    return asr::tokenize(model_.vocab, text, n_max_tokens, out);
  }

  std::string token_text(Token id) const override {
    // The range check has to come before the cast, which would turn an id of -1 into a huge index.
    // Ids outside the vocabulary give an empty string.
    if (id < 0 || id >= model_.vocab.n_vocab) return {};
    return model_.vocab.id_to_token[static_cast<std::size_t>(id)];
  }

  std::expected<std::unique_ptr<SpeechState>, std::string> init_state() const override {
    // The state shares ownership of the stock, so it can still give its buffers back after the
    // context is gone. A second state created while the first is alive finds no spare and starts
    // with empty buffers.
    return std::make_unique<WhisperState>(stock_);
  }

  std::expected<void, std::string> full(SpeechState& state, const FullParams& params,
                                        std::span<const float> samples) const override {
    // Transcription needs the buffers of this concrete state type, so a state of another type is
    // refused with an error.
    auto* whisper_state = dynamic_cast<WhisperState*>(&state);
    if (!whisper_state) return std::unexpected("state was not created by this engine");
    return transcribe(model_, *whisper_state, params, samples);
  }

  const WhisperModel& model() const { return model_; }

 private:
  WhisperModel model_;
  ModelInfo info_;
  // Buffers and threads kept from one state to the next, so each dictation starts warm.
  std::shared_ptr<WorkspaceStock> stock_ = std::make_shared<WorkspaceStock>();
};

class WhisperEngine final : public SpeechEngine {
 public:
  std::expected<std::shared_ptr<SpeechContext>, std::string> load(const std::string& path,
                                                                  const ContextParams& params) const override {
    const auto start = std::chrono::steady_clock::now();
    auto model = load_model(path);
    if (!model) return std::unexpected(model.error());
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // The summary must be taken before the model is moved into the context on the next line.
    ModelInfo info = describe(*model, params, ms.count());
    return std::make_shared<WhisperContext>(std::move(*model), std::move(info));
  }
};

}  // namespace

std::shared_ptr<SpeechEngine> make_whisper_engine() { return std::make_shared<WhisperEngine>(); }

}  // namespace corva::asr
