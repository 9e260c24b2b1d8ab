// Several decoders stepped together read each weight once; every row must come out as the decoder
// stepped alone gives it, bit for bit, so the tokens picked from them are the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "asr/decode/decoder.hpp"
#include "asr/encode/mel.hpp"
#include "asr/model/model.hpp"
#include "test_models.hpp"

namespace corva::asr {
namespace {

// Ties go to the lowest index, because max_element returns the first maximum, so two bitwise equal
// rows give the same token.
Token argmax(const float* row, int n) { return static_cast<Token>(std::max_element(row, row + n) - row); }

TEST(DecodeStep, BatchedRowsEqualTheDecodersSteppedAlone) {
  for (int ftype : {0, 1, 2, 3, 7, 8, 9}) {
    auto model = load_model(testing::model_path(testing::small_spec(ftype)));
    ASSERT_TRUE(model) << model.error();
    const Hparams& hp = model->hparams;
    const int V = hp.n_vocab;
    ThreadPool pool(4);
    std::vector<float> audio(kSampleRate);
    // A fixed pattern in [0, 0.1) keeps every run identical: sample 1 is 0.1 * 119 / 200 = 0.0595,
    // since 7919 % 200 is 119.
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = 0.1f * static_cast<float>((i * 7919) % 200) / 200.0f;
    const MelSpectrogram mel = log_mel_spectrogram(audio, model->mel_filters, hp.n_mels, pool);
    EncoderBuffers enc;
    CrossKv cross;
    encode(*model, mel, 0, hp.n_audio_ctx, enc, cross, pool);

    const SpecialTokens& s = model->vocab.special;
    const std::vector<Token> prompt{s.sot, model->vocab.language_token(0), s.transcribe};
    // Only the row of the last prompt position (index 2) is asked for, so logits needs room for
    // just V floats.
    const int last = static_cast<int>(prompt.size()) - 1;
    KvCache prompted;
    init_kv_cache(*model, prompted);
    DecoderBuffers buffers;
    std::vector<float> logits(static_cast<std::size_t>(V));
    ASSERT_TRUE(
        decode(*model, cross, prompt, 0, std::span<const int>(&last, 1), prompted, buffers, logits.data(), pool));

    // Five decoders fill the AVX2 kernels' group of four and start another (AVX-512 takes all five at once);
    // later fewer remain.
    constexpr int kDecoders = 5;
    // Both sets start from the same prompted cache, so any later difference comes from the
    // stepping itself.
    std::vector<KvCache> batched(kDecoders, prompted), alone(kDecoders, prompted);
    // Five different first tokens make the rows differ, so a row written to another decoder's
    // place fails the comparison.
    std::vector<Token> tokens{440, s.beg + 3, 1000, 7, 50000};
    std::vector<int> live{0, 1, 2, 3, 4};
    for (int step = 0; step < 6; ++step) {
      // From here the row index and the decoder index part: row 3 belongs to decoder 4. Caches and
      // tokens must be looked up by decoder, output rows by k.
      if (step == 2) live = {0, 1, 2, 4};  // a decoder that finished leaves the batch
      if (step == 4) live = {0, 4};
      // One position serves the whole batch, so the live decoders must have equally long
      // histories: 3 at step 0, 8 at step 5.
      const int n_past = static_cast<int>(prompt.size()) + step;
      std::vector<Token> step_tokens;
      std::vector<KvCache*> caches;
      for (int j : live) {
        step_tokens.push_back(tokens[static_cast<std::size_t>(j)]);
        caches.push_back(&batched[static_cast<std::size_t>(j)]);
      }
      std::vector<float> rows(live.size() * static_cast<std::size_t>(V));
      ASSERT_TRUE(decode_step(*model, cross, step_tokens, n_past, caches, buffers, rows.data(), pool));
      for (std::size_t k = 0; k < live.size(); ++k) {
        const auto j = static_cast<std::size_t>(live[k]);
        const int row = 0;
        ASSERT_TRUE(decode(*model, cross, std::span<const Token>(&tokens[j], 1), n_past, std::span<const int>(&row, 1),
                           alone[j], buffers, logits.data(), pool));
        const float* together = rows.data() + k * static_cast<std::size_t>(V);
        ASSERT_TRUE(std::equal(logits.begin(), logits.end(), together))
            << "ftype " << ftype << " step " << step << " decoder " << j;
        // The batched row has just been shown equal to the lone one, so this token is the right
        // next input for both paths.
        tokens[j] = argmax(together, V);
      }
    }
    // Decoders that left are compared too: decoder 3 last stepped at step 1, and later batches
    // must not have touched its cache.
    for (int j = 0; j < kDecoders; ++j) {
      const auto jj = static_cast<std::size_t>(j);
      EXPECT_EQ(batched[jj].k, alone[jj].k) << "ftype " << ftype << " decoder " << j;
      EXPECT_EQ(batched[jj].v, alone[jj].v) << "ftype " << ftype << " decoder " << j;
    }
  }
}

TEST(DecodeStep, PositionsPastTheTextContextFail) {
  auto model = load_model(testing::model_path(testing::small_spec()));
  ASSERT_TRUE(model) << model.error();
  ThreadPool pool(2);
  CrossKv cross;
  KvCache cache;
  init_kv_cache(*model, cache);
  DecoderBuffers buffers;
  std::vector<float> logits(static_cast<std::size_t>(model->hparams.n_vocab) * 2);
  const std::vector<Token> tokens{440, 441};
  std::vector<KvCache*> caches{&cache, &cache};
  // Positions run from 0 to n_ctx - 1, so n_ctx itself is the first one to be refused.
  EXPECT_FALSE(decode_step(*model, cross, tokens, cache.n_ctx, caches, buffers, logits.data(), pool));
  // Here the position is in range, but two tokens come with one cache; the mismatch in counts must
  // fail by itself.
  EXPECT_FALSE(
      decode_step(*model, cross, tokens, 0, std::span<KvCache* const>(caches.data(), 1), buffers, logits.data(), pool));
}

}  // namespace
}  // namespace corva::asr
