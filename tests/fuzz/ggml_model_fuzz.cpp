// The GGML Whisper model loader on a whole file held in memory: header, hyper-parameters, mel
// filters, vocabulary and the tensor table. Run with -malloc_limit_mb, so that an allocation sized
// by what the file claims rather than what it holds is reported.

#include <cstddef>
#include <cstdint>
#include <span>

#include "asr/model/model.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using corva::fuzz::require;
  const auto model = corva::asr::load_model_bytes(std::as_bytes(std::span(data, size)));
  if (!model) {
    require(!model.error().empty(), "a refused model says why");
    return 0;
  }
  const auto& vocab = model->vocab;
  require(vocab.n_vocab == model->hparams.n_vocab && vocab.id_to_token.size() == std::size_t(vocab.n_vocab),
          "every token id has a text");
  const auto end = data + size;
  const auto inside = [&](const corva::asr::Weight& w) {
    const auto first = reinterpret_cast<const std::uint8_t*>(w.data);
    return first >= data && first + std::size_t(w.rows) * w.row_stride <= end;
  };
  require(inside(model->token_embedding) && inside(model->conv1) && inside(model->conv2), "weights lie in the file");
  for (const auto& layer : model->decoder_layers) {
    require(inside(layer.attn.query) && inside(layer.cross_attn.out) && inside(layer.mlp.fc2),
            "weights lie in the file");
  }
  return 0;
}
