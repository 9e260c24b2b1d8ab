#pragma once
// A loaded Whisper model: hyperparameters, mel filters, vocabulary and views of the weights
// in the mapped file. Large weights stay in the file's storage type; small f32 vectors are copied.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "asr/model/weight_type.hpp"
#include "asr/model/mapped_file.hpp"
#include "asr/model/vocabulary.hpp"

namespace corva::asr {

struct Hparams {
  int n_vocab = 0;
  int n_audio_ctx = 0;
  int n_audio_state = 0;
  int n_audio_head = 0;
  int n_audio_layer = 0;
  int n_text_ctx = 0;
  int n_text_state = 0;
  int n_text_head = 0;
  int n_text_layer = 0;
  int n_mels = 0;
  int ftype = 0;
};

// A matrix of `rows` stored rows of `cols` elements: y[r] = Σ_c W[r, c]·x[c].
struct Weight {
  GgmlType type = GgmlType::F32;
  std::int64_t rows = 0;
  std::int64_t cols = 0;
  const std::byte* data = nullptr;
  std::size_t row_stride = 0;  // bytes per row

  const std::byte* row(std::int64_t r) const { return data + static_cast<std::size_t>(r) * row_stride; }
};

struct LayerNorm {
  std::vector<float> gain;
  std::vector<float> bias;
};

struct Attention {
  Weight query, key, value, out;
  std::vector<float> query_bias, value_bias, out_bias;
};

struct Mlp {
  Weight fc1, fc2;
  std::vector<float> fc1_bias, fc2_bias;
};

struct EncoderLayer {
  LayerNorm attn_ln;
  Attention attn;
  LayerNorm mlp_ln;
  Mlp mlp;
};

struct DecoderLayer {
  LayerNorm attn_ln;
  Attention attn;
  LayerNorm cross_attn_ln;
  Attention cross_attn;
  LayerNorm mlp_ln;
  Mlp mlp;
};

struct WhisperModel {
  Hparams hparams;
  GgmlType weight_type = GgmlType::F32;
  MappedFile file;
  int n_fft_bins = 0;
  std::vector<float> mel_filters;  // n_mels × n_fft_bins
  Vocabulary vocab;

  std::vector<float> encoder_positional;  // n_audio_ctx × d
  Weight conv1, conv2;                    // rows: output channels; cols: input channels × 3
  std::vector<float> conv1_bias, conv2_bias;
  std::vector<EncoderLayer> encoder_layers;
  LayerNorm encoder_ln_post;

  std::vector<float> decoder_positional;  // n_text_ctx × d
  Weight token_embedding;                 // n_vocab × d
  std::vector<DecoderLayer> decoder_layers;
  LayerNorm decoder_ln;
};

// "tiny", "base", "small", "medium", "large" or "unknown" from the encoder's layer count.
std::string model_type_name(int n_audio_layer);

// Maps the file and reads it; the model keeps the mapping.
[[nodiscard]] std::expected<WhisperModel, std::string> load_model(const std::string& path);
// Reads a model from memory that the caller keeps alive as long as the model.
[[nodiscard]] std::expected<WhisperModel, std::string> load_model_bytes(std::span<const std::byte> bytes);

}  // namespace corva::asr
