// Writes a small random-weight model, a test signal and this engine's intermediate results
// (log-mel, encoder output, first-step logits, greedy tokens) for check_reference.py.
//   reference_dump OUT_DIR FTYPE N_STEPS

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "asr/decode/decoder.hpp"
#include "asr/encode/encoder.hpp"
#include "asr/encode/mel.hpp"
#include "asr/model/model.hpp"
#include "model_writer/model_writer.hpp"

namespace {

using namespace corva::asr;

// Raw floats in host byte order with no header, so the reader has to know the shape already.
void write_floats(const std::string& path, const float* data, std::size_t n) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n * sizeof(float)));
}

// Two tones under a slow swell, plus a little noise, computed from the sample index alone so that
// each run gives the same signal.
std::vector<float> test_signal(int n) {
  std::vector<float> x(static_cast<std::size_t>(n));
  std::uint32_t noise = 12345;
  for (int i = 0; i < n; ++i) {
    const double t = i / 16000.0;
    // A linear congruential generator that relies on unsigned 32-bit wraparound. Its low bits
    // repeat with short periods, so the next line drops eight of them; the other 24 give a value
    // in [0, 1), which becomes hiss within ±0.01.
    noise = noise * 1664525u + 1013904223u;
    const double hiss = (static_cast<double>(noise >> 8) / (1 << 24) - 0.5) * 0.02;
    // Swings between 0 and 1 at 1.5 Hz, so the signal peaks below 0.3 + 0.2 + 0.01 = 0.51 and
    // never clips.
    const double envelope = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 1.5 * t);
    x[static_cast<std::size_t>(i)] = static_cast<float>(
        envelope * (0.3 * std::sin(2 * std::numbers::pi * 220 * t) + 0.2 * std::sin(2 * std::numbers::pi * 1250 * t)) +
        hiss);
  }
  return x;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: reference_dump OUT_DIR FTYPE N_STEPS\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int ftype = std::atoi(argv[2]);
  const int n_steps = std::atoi(argv[3]);

  ModelSpec spec;
  spec.n_vocab = 51865;
  spec.n_audio_ctx = 64;
  spec.n_state = 64;
  spec.n_head = 2;
  spec.n_audio_layer = 2;
  spec.n_text_layer = 2;
  spec.ftype = ftype;
  // A fixed seed keeps the random weights the same from run to run.
  spec.seed = 21;
  const std::string model_path = dir + "/model.bin";
  if (auto ok = write_model_file(model_path, spec); !ok) {
    std::fprintf(stderr, "%s\n", ok.error().c_str());
    return 1;
  }
  // The model is read back from the file just written, so the engine and the reference start from
  // the same stored weights.
  auto model = load_model(model_path);
  if (!model) {
    std::fprintf(stderr, "%s\n", model.error().c_str());
    return 1;
  }
  const Hparams& hp = model->hparams;
  ThreadPool pool(3);

  // Two seconds at 16 kHz: 32000 samples.
  const std::vector<float> audio = test_signal(2 * 16000);
  write_floats(dir + "/audio.f32", audio.data(), audio.size());
  const MelSpectrogram mel = log_mel_spectrogram(audio, model->mel_filters, hp.n_mels, pool);
  write_floats(dir + "/mel.f32", mel.data.data(), mel.data.size());

  // Block-type weights on their float path, the arithmetic the reference computes; the integer products
  // are checked against it in int_products_test.cpp.
  EncoderBuffers enc;
  enc.scratch.block_products = BlockProducts::Float;
  CrossKv cross;
  // Must come before any decode: it fills `cross`, which each decoder call below reads.
  encode(*model, mel, 0, hp.n_audio_ctx, enc, cross, pool);
  write_floats(dir + "/encoder.f32", enc.output().data(), static_cast<std::size_t>(hp.n_audio_ctx) * hp.n_audio_state);

  // Prompt [sot, en, transcribe], then greedy steps on the raw logits.
  const SpecialTokens& s = model->vocab.special;
  std::vector<Token> tokens{s.sot, model->vocab.language_token(0), s.transcribe};
  KvCache cache;
  init_kv_cache(*model, cache);
  DecoderBuffers dec;
  dec.scratch.block_products = BlockProducts::Float;
  std::vector<float> logits(static_cast<std::size_t>(hp.n_vocab));
  // Index 2 of the three prompt tokens. Logits are requested for this position alone, so one row
  // of n_vocab floats is enough.
  const int last = static_cast<int>(tokens.size()) - 1;
  decode(*model, cross, tokens, 0, std::span<const int>(&last, 1), cache, dec, logits.data(), pool);
  // Written before the loop, which masks entries and then overwrites the row.
  write_floats(dir + "/logits.f32", logits.data(), logits.size());
  std::ofstream out(dir + "/tokens.txt");
  std::vector<Token> chosen;
  for (int step = 0; step < n_steps; ++step) {
    // Random weights tend to repeat the input token: take the best token not yet chosen.
    for (Token t : chosen) logits[static_cast<std::size_t>(t)] = -INFINITY;
    Token best = 0;
    for (Token i = 1; i < hp.n_vocab; ++i) {
      // The strict comparison keeps the lowest id on a tie, a rule the reference needs to share to
      // get the same tokens.
      if (logits[static_cast<std::size_t>(i)] > logits[static_cast<std::size_t>(best)]) best = i;
    }
    chosen.push_back(best);
    out << best << "\n";
    const int row = 0;
    // The token's position is the number of tokens before it, 3 on the first step, so `best` joins
    // `tokens` only after this call.
    decode(*model, cross, std::span<const Token>(&best, 1), static_cast<int>(tokens.size()),
           std::span<const int>(&row, 1), cache, dec, logits.data(), pool);
    tokens.push_back(best);
  }
  return 0;
}
