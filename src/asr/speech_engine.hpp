// The speech-engine interface the audio service transcribes through.
//
// A `SpeechEngine` loads model files into shared `SpeechContext`s; a context
// tokenizes text and creates `SpeechState`s; a state runs one full greedy
// transcription at a time and holds its segments until the next run.
// `make_whisper_engine()` returns the real engine for GGML Whisper files;
// tests put a scripted implementation in its place.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace corva::asr {

using Token = std::int32_t;

// Parameters for loading a model file. There is no GPU here: the GPU and
// flash-attention flags are accepted and recorded in `ModelInfo`.
struct ContextParams {
  bool use_gpu = true;
  bool flash_attn = true;
  int gpu_device = 0;
  bool dtw_token_timestamps = false;
  std::size_t dtw_mem_size = 128u * 1024u * 1024u;
};

// What a loaded context reports about itself (for load-time logs).
struct ModelInfo {
  std::string type;         // "tiny", "base", "small", "medium", "large"
  std::string weight_type;  // "f32", "f16", "q4_0", "q4_1", "q5_0", "q5_1", "q8_0"
  int n_vocab = 0;
  int n_audio_ctx = 0;
  int n_state = 0;
  int n_audio_layer = 0;
  int n_text_layer = 0;
  int n_mels = 0;
  bool multilingual = false;
  bool use_gpu = false;      // as requested in ContextParams
  bool flash_attn = false;   // as requested in ContextParams
  std::int64_t load_ms = 0;  // file open to ready context
  std::size_t file_bytes = 0;
};

// Parameters of one full greedy transcription; `full_default_params_greedy()`
// gives the defaults, callers then set what they need.
struct FullParams {
  int n_threads = 4;
  int best_of = 5;  // decoders at temperature > 0
  bool translate = false;
  bool no_timestamps = false;
  bool no_context = true;
  bool single_segment = false;
  bool suppress_blank = true;
  bool suppress_nst = false;
  // Language code or English name; nullopt, "" or "auto" detect it.
  std::optional<std::string> language = std::string("en");
  bool detect_language = false;
  std::vector<Token> prompt_tokens;  // used instead of initial_prompt when not empty
  std::optional<std::string> initial_prompt;
  int offset_ms = 0;
  int duration_ms = 0;  // 0: to the end
  int audio_ctx = 0;    // 0: the model's
  int max_tokens = 0;   // 0: no limit
  float temperature = 0.0f;
  float temperature_inc = 0.2f;
  float entropy_thold = 2.4f;
  float logprob_thold = -1.0f;
  float no_speech_thold = 0.6f;
  float max_initial_ts = 1.0f;
  // Output switches kept for callers that set them; the engine prints nothing.
  bool print_special = false;
  bool print_progress = true;
  bool print_realtime = false;
  bool print_timestamps = true;
};

// whisper.cpp's defaults for greedy sampling: threads min(4, hardware threads).
inline FullParams full_default_params_greedy() {
  FullParams params;
  const unsigned hardware = std::thread::hardware_concurrency();
  params.n_threads = hardware == 0 ? 4 : static_cast<int>(std::min(4u, hardware));
  return params;
}

struct Segment {
  std::int64_t t0 = 0;  // centiseconds
  std::int64_t t1 = 0;
  std::string text;  // raw token bytes; may end inside a UTF-8 character
  std::vector<Token> tokens;
  float no_speech_prob = 0.0f;
};

// Milliseconds spent per stage by the last run.
struct StageTimings {
  double mel_ms = 0;
  double encode_ms = 0;
  int n_encode = 0;
  double prompt_ms = 0;
  int n_prompt = 0;
  double decode_ms = 0;
  int n_decode = 0;    // decoded tokens: a step of k decoders together counts k
  double pick_ms = 0;  // around the decoded steps: logit filters, picks and stop rules
};

// One transcription's working memory and results. Not shared between threads.
class SpeechState {
 public:
  virtual ~SpeechState() = default;
  virtual int n_segments() const = 0;
  // Raw bytes of segment `i` (0 <= i < n_segments()); may be invalid UTF-8.
  virtual std::string segment_text(int i) const = 0;
  virtual const Segment& segment(int i) const = 0;
  // Language id chosen or detected by the last run (-1 before any run).
  virtual int language_id() const = 0;
  // Where the last run's time went (all zero for an engine that does not measure it).
  virtual StageTimings stage_timings() const { return {}; }
};

// A loaded model. Immutable after loading; shared by all its states.
class SpeechContext {
 public:
  virtual ~SpeechContext() = default;
  virtual const ModelInfo& info() const = 0;
  // Tokenizes `text`. Returns the token count and fills `out` with the
  // tokens; when the count exceeds `n_max_tokens`, `out` is left empty and
  // the negated count is returned.
  virtual int tokenize(std::string_view text, int n_max_tokens, std::vector<Token>& out) const = 0;
  virtual std::string token_text(Token id) const = 0;
  [[nodiscard]] virtual std::expected<std::unique_ptr<SpeechState>, std::string> init_state() const = 0;
  // Full transcription of 16 kHz mono samples into `state`'s segments.
  [[nodiscard]] virtual std::expected<void, std::string> full(SpeechState& state, const FullParams& params,
                                                              std::span<const float> samples) const = 0;
};

// Loads model files. The error text describes why loading failed.
class SpeechEngine {
 public:
  virtual ~SpeechEngine() = default;
  [[nodiscard]] virtual std::expected<std::shared_ptr<SpeechContext>, std::string> load(
      const std::string& path, const ContextParams& params) const = 0;
};

// The engine for GGML Whisper model files.
std::shared_ptr<SpeechEngine> make_whisper_engine();

}  // namespace corva::asr
