#pragma once
// Writes Whisper model files in the GGML container with random weights, for tests and benchmarks.

#include <cstdint>
#include <expected>
#include <ostream>
#include <string>
#include <vector>

namespace corva::asr {

struct ModelSpec {
  int n_vocab = 51865;
  int n_audio_ctx = 1500;
  int n_state = 384;
  int n_head = 6;
  int n_audio_layer = 4;
  int n_text_ctx = 448;
  int n_text_layer = 4;
  int n_mels = 80;
  int ftype = 1;        // as in the header: 0 f32, 1 f16, 2 q4_0, 3 q4_1, 7 q8_0, 8 q5_0, 9 q5_1 (+ 1000 × version)
  int vocab_count = 0;  // stored vocabulary strings; 0: 50256 for English-only, else 50257
  std::uint64_t seed = 1;
  float embedding_scale = 1.0f;  // spread of the token embedding (larger: sharper logits)
  std::string says;              // when set, every stored vocabulary string is this text: the model says only it
};

// Where each tensor record starts in the written file.
struct TensorRecordOffset {
  std::string name;
  std::size_t record = 0;  // n_dims field
  std::size_t data = 0;    // first data byte
};

// The model dimensions of the official sizes: "tiny", "base", "small", "medium", "large-v3-turbo".
[[nodiscard]] std::expected<ModelSpec, std::string> official_spec(const std::string& name);

// `count` distinct byte strings: the 256 single bytes first, then common words and pieces.
std::vector<std::string> byte_level_vocabulary(int count);

std::vector<TensorRecordOffset> write_model(std::ostream& out, const ModelSpec& spec);
[[nodiscard]] std::expected<void, std::string> write_model_file(const std::string& path, const ModelSpec& spec);

}  // namespace corva::asr
