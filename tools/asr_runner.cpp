// Transcribes a 16 kHz mono WAV file with a Whisper model file and prints the text, the tokens
// and the time of each stage.
//   asr_runner MODEL.bin AUDIO.wav [--threads N] [--language CODE|auto] [--no-timestamps]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "asr/speech_engine.hpp"
#include "wav_input.hpp"
#include "asr/whisper_state.hpp"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: asr_runner MODEL.bin AUDIO.wav [--threads N] [--language CODE|auto] [--no-timestamps]\n");
    return 2;
  }
  corva::asr::FullParams params = corva::asr::full_default_params_greedy();
  params.best_of = 1;
  for (int i = 3; i < argc; ++i) {
    const std::string key = argv[i];
    if (key == "--threads" && i + 1 < argc) {
      params.n_threads = std::atoi(argv[++i]);
    } else if (key == "--language" && i + 1 < argc) {
      params.language = std::string(argv[++i]);
    } else if (key == "--no-timestamps") {
      params.no_timestamps = true;
    } else {
      std::fprintf(stderr, "unknown option %s\n", key.c_str());
      return 2;
    }
  }
  auto samples = read_wav_16k_mono(argv[2]);
  if (!samples) {
    std::fprintf(stderr, "%s\n", samples.error().c_str());
    return 1;
  }
  auto engine = corva::asr::make_whisper_engine();
  auto context = engine->load(argv[1], corva::asr::ContextParams{});
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    return 1;
  }
  const auto& info = (*context)->info();
  std::printf("model: %s %s, loaded in %lld ms\n", info.type.c_str(), info.weight_type.c_str(),
              static_cast<long long>(info.load_ms));
  auto state = (*context)->init_state();
  if (!state) {
    std::fprintf(stderr, "%s\n", state.error().c_str());
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  if (auto ok = (*context)->full(**state, params, *samples); !ok) {
    std::fprintf(stderr, "transcription failed: %s\n", ok.error().c_str());
    return 1;
  }
  const double total = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::string text;
  for (int i = 0; i < (*state)->n_segments(); ++i) {
    const auto& seg = (*state)->segment(i);
    text += seg.text;
    std::printf("segment %d [%lld, %lld]:", i, static_cast<long long>(seg.t0), static_cast<long long>(seg.t1));
    for (auto t : seg.tokens) std::printf(" %d", t);
    std::printf("\n");
  }
  std::printf("text: %s\n", text.c_str());
  if (const auto* ws = dynamic_cast<const corva::asr::WhisperState*>(state->get())) {
    const auto& t = ws->timings;
    std::printf("language: %d\n", ws->lang_id);
    std::printf("mel: %.1f ms\n", t.mel_ms);
    std::printf("encoder: %.1f ms for %d windows\n", t.encode_ms, t.n_encode);
    std::printf("prompt: %.1f ms for %d prompts\n", t.prompt_ms, t.n_prompt);
    std::printf("decoder: %.1f ms for %d steps (%.2f ms per step)\n", t.decode_ms, t.n_decode,
                t.n_decode > 0 ? t.decode_ms / t.n_decode : 0.0);
  }
  std::printf("total: %.1f ms\n", total);
  return 0;
}
