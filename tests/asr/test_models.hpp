#pragma once
// Small random-weight model files for the engine's tests, written once per process.

#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <tuple>

#include <fmt/format.h>

#include "model_writer/model_writer.hpp"
#include "support/temp_dir.hpp"

namespace corva::asr::testing {

// A model small enough for sanitizer builds: width 64, two layers each, 64 audio positions, the real vocabulary.
inline ModelSpec small_spec(int ftype = 1, int n_vocab = 51865) {
  ModelSpec s;
  s.n_vocab = n_vocab;
  s.n_audio_ctx = 64;
  s.n_state = 64;
  s.n_head = 2;
  s.n_audio_layer = 2;
  s.n_text_layer = 2;
  s.n_text_ctx = 64;  // 28 decoding steps per window keep fallback runs short
  s.n_mels = 80;
  s.ftype = ftype;
  s.seed = 7;
  s.embedding_scale = 1.0f;
  return s;
}

// The folder of this process's test files, removed when the process ends.
inline const std::filesystem::path& temp_dir() {
  static const corva::testing::TempDir dir;
  return dir.path();
}

// The file bytes of `spec` and where its tensor records start.
struct ModelBytes {
  std::string bytes;
  std::vector<TensorRecordOffset> records;
};

inline ModelBytes model_bytes(const ModelSpec& spec) {
  std::ostringstream out;
  ModelBytes m;
  m.records = write_model(out, spec);
  m.bytes = out.str();
  return m;
}

inline std::string write_temp_file(const std::string& name, const std::string& bytes) {
  const auto path = temp_dir() / name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path.string();
}

// Path of a model file for `spec`, written on first use.
inline std::string model_path(const ModelSpec& spec) {
  static std::mutex mutex;
  static std::map<std::tuple<int, int, int, int, std::uint64_t>, std::string> cache;
  std::lock_guard lock(mutex);
  const auto key = std::make_tuple(spec.ftype, spec.n_vocab, spec.n_state, spec.n_text_layer, spec.seed);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  const std::string path = write_temp_file(
      fmt::format("model_{}_{}_{}_{}_{}.bin", spec.ftype, spec.n_vocab, spec.n_state, spec.n_text_layer, spec.seed),
      model_bytes(spec).bytes);
  cache.emplace(key, path);
  return path;
}

}  // namespace corva::asr::testing
