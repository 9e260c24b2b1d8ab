/*
 * Runs transcription and warm-up jobs against a scripted speech engine, then checks the delivered
 * result, the calls the engine recorded and the context left in the shared slot. The first tests
 * cover plain functions: joining segment texts, choosing a thread count and filling decoding
 * parameters. The others share a fixture whose jobs use one context slot and one reload flag, so a
 * context loaded by one run is there for the next. Tests that call the run functions directly can
 * read the result as soon as the call returns. The tests with real threads hold the engine at a
 * chosen call, which fixes the order of events without sleeping.
 */
#include "engine/transcription.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>

#include <fmt/format.h>

#include "engine/support/fake_speech_engine.hpp"
#include "engine/support/tracked_threads.hpp"
#include "support/temp_dir.hpp"
#include "util/log.hpp"

namespace corva::engine {
namespace {

using fakes::FakeScript;
using fakes::FakeSpeechEngine;

// A state with fixed raw segment texts.
class TextState final : public asr::SpeechState {
 public:
  explicit TextState(std::vector<std::string> texts) : texts_(std::move(texts)) {}
  int n_segments() const override { return static_cast<int>(texts_.size()); }
  // `at` throws on an index outside the list, so a join that reads past n_segments() fails the
  // test instead of reading stray memory.
  std::string segment_text(int i) const override { return texts_.at(static_cast<std::size_t>(i)); }
  // One default segment answers for every index, because the table varies only the texts.
  const asr::Segment& segment(int) const override { return segment_; }
  int language_id() const override { return 0; }

 private:
  std::vector<std::string> texts_;
  asr::Segment segment_;
};

// The placeholder stands for "no readable segment", not for "no text": a single blank segment is
// readable and gives an empty string. A segment with invalid UTF-8 is dropped whole, so "t\xc3"
// does not even leave its "t" behind.
TEST(TranscriptionText, SegmentJoinTable) {
  struct Case {
    std::vector<std::string> segments;
    std::string text;
  };
  for (const auto& c : std::vector<Case>{
           {{" Hello", " world."}, "Hello world."},
           {{"  Hello  ", "   ", "world."}, "Hello  world."},  // a blank segment adds one space
           {{}, "(speech copied to clipboard)"},
           {{"\xff\xfe"}, "(speech copied to clipboard)"},  // unreadable segments are skipped
           {{" one", "t\xc3", " two"}, "one two"},
           {{"   "}, ""},
       }) {
    EXPECT_EQ(join_segment_texts(TextState(c.segments)), c.text);
  }
}

// One core is left to the indicator's page only when the engine keeps at least two threads.
TEST(TranscriptionParams, EngineThreadsForTheUsableCores) {
  // Two cores keep 2 threads, since giving one up would leave 1; three cores give 3 - 1 = 2 and
  // eight give 7. A core count of 0 still yields one thread.
  for (const auto& [cores, threads] : std::vector<std::pair<int, int>>{{0, 1}, {1, 1}, {2, 2}, {3, 2}, {8, 7}}) {
    EXPECT_EQ(engine_thread_count(cores), threads) << cores;
  }
}

// The language setting is trimmed and lower-cased before it is compared, so "  AUTO " counts as
// "auto" and " De\t" becomes "de". Both "auto" and an empty setting leave the language unset.
TEST(TranscriptionParams, LanguageThreadsAndDecoding) {
  struct Case {
    std::string setting;
    std::optional<std::string> language;
  };
  for (const auto& c : std::vector<Case>{{"auto", std::nullopt},
                                         {"  AUTO ", std::nullopt},
                                         {"", std::nullopt},
                                         {"EN", std::string("en")},
                                         {" De\t", std::string("de")}}) {
    const auto params = transcription_params(c.setting, true, 6);
    EXPECT_EQ(params.language, c.language) << c.setting;
    EXPECT_EQ(params.best_of, 1);
    EXPECT_EQ(params.n_threads, 6);
    EXPECT_FALSE(params.translate);
    EXPECT_TRUE(params.no_timestamps);
  }
  const auto warm = warmup_params(false, 3);
  EXPECT_EQ(warm.language, std::nullopt);
  // Bounded: the encoder and the language step's one decoder step, no decoding.
  EXPECT_TRUE(warm.detect_language);
  EXPECT_EQ(warm.n_threads, 3);
  // One combined check: it fails as soon as a single print flag is on.
  EXPECT_FALSE(warm.print_progress || warm.print_special || warm.print_realtime || warm.print_timestamps);
  EXPECT_TRUE(warm.prompt_tokens.empty());
}

// A transcription job against the fake engine with a model file in a temporary folder.
class TranscriptionFixture : public ::testing::Test {
 protected:
  // The model file holds just the word "model", so these tests need it to exist under the right
  // name, not to be loadable. The stream is a temporary and closes at the end of its statement, so
  // the file is complete before a search looks for it.
  void SetUp() override {
    std::filesystem::create_directories(folder_ / "models");
    std::ofstream(folder_ / "models" / "ggml-small-q5_1.bin") << "model";
    search_.env = &env_;
    search_.app_data_dir = [this] { return std::optional(folder_); };
    runtime_.engine = engine_;
    // This is the address of a fixture member. Copies of runtime_ made for the threaded tests
    // still point at this search_, so the fixture has to outlive their workers.
    runtime_.model_search = &search_;
    // Seven cores lead to 6 engine threads, the number the later tests expect.
    runtime_.physical_cores = [] { return 7; };
  }
  // Runs before the fixture's members are destroyed. Detached workers may still be using search_
  // and the folder, so the test waits for them here; running into the time limit counts as a
  // failure.
  void TearDown() override { EXPECT_TRUE(threads_.wait_all()); }

  // Jobs built here share the slot and the reload flag, which is what lets one run see the context
  // of an earlier one. The model choice stays at its default, which the tests expect to resolve to
  // ggml-small-q5_1.bin.
  TranscriptionJob job(ResultSender sender) {
    TranscriptionJob job;
    job.sender = std::move(sender);
    job.context_slot = slot_;
    job.model_reload_requested = reload_;
    job.selected_language = "auto";
    job.samples.assign(16000, 0.1f);
    return job;
  }
  // Puts in a sender of its own, whatever the job carried, and runs the job on the calling thread.
  // The result must therefore be waiting when the call returns, and try_recv is enough. If nothing
  // came, the placeholder failure also makes the caller's comparison fail.
  TranscriptionResult run(TranscriptionJob configured) {
    auto [sender, receiver] = util::channel<TranscriptionResult>();
    configured.sender = std::move(sender);
    run_transcription(std::move(configured), runtime_);
    auto result = receiver.try_recv();
    EXPECT_TRUE(result.has_value());
    return result.value_or(TranscriptionResult::Failure("<nothing delivered>"));
  }
  // The receiver of this channel is gone once the statement ends. That does no harm to run(),
  // which replaces the sender before the job starts.
  TranscriptionJob job() { return job(util::channel<TranscriptionResult>().first); }

  corva::testing::TempDir temp_;
  // Initialized from temp_, so it must stay declared after it.
  const std::filesystem::path folder_ = temp_.path();
  core::MapEnvironment env_;
  ModelSearch search_;
  std::shared_ptr<FakeSpeechEngine> engine_ = std::make_shared<FakeSpeechEngine>();
  SpeechRuntime runtime_;
  std::shared_ptr<ContextSlot> slot_ = std::make_shared<ContextSlot>();
  std::shared_ptr<std::atomic<bool>> reload_ = std::make_shared<std::atomic<bool>>(false);
  fakes::TrackedThreads threads_;
};

TEST_F(TranscriptionFixture, LoadsOnceTranscribesAndKeepsTheContext) {
  EXPECT_EQ(run(job()), TranscriptionResult::Success("Hello world."));
  EXPECT_EQ(run(job()), TranscriptionResult::Success("Hello world."));
  // The counters add up over both runs: two inferences but one load show that the second run
  // reused the context in the slot.
  const auto stats = engine_->stats();
  EXPECT_EQ(stats.loads, 1);
  EXPECT_EQ(stats.full_calls, 2);
  EXPECT_EQ(stats.full_params[0].n_threads, 6);  // one of the 7 cores left to the indicator's page
  EXPECT_EQ(stats.full_sample_counts[0], 16000u);
  EXPECT_EQ(stats.load_paths[0], (folder_ / "models" / "ggml-small-q5_1.bin").string());
  EXPECT_TRUE(slot_->context != nullptr);
}

TEST_F(TranscriptionFixture, FailuresAreDeliveredWithTheirTexts) {
  struct Case {
    const char* label;
    FakeScript script;
    std::string text;
  };
  FakeScript load_fails;
  load_fails.load_error = "bad magic";
  FakeScript state_fails;
  state_fails.state_error = "out of memory";
  FakeScript inference_fails;
  inference_fails.full_error = "decoder failed";
  FakeScript no_segments;
  no_segments.segments = {};
  const std::vector<Case> cases{
      {"load", load_fails, "Whisper model load failed: bad magic"},
      {"state", state_fails, "State creation error: out of memory"},
      {"inference", inference_fails, "Inference error: decoder failed"},
  };
  util::log::CaptureSink sink;
  for (const auto& c : cases) {
    engine_->set_script(c.script);
    // Empties the slot so that each case goes through its own load. A context left by an earlier
    // case would be reused, and a scripted load error would never show.
    slot_->context.reset();
    EXPECT_EQ(run(job()), TranscriptionResult::Failure(c.text)) << c.label;
  }
  EXPECT_TRUE(
      sink.contains(util::log::Level::Error, "corva::core::audio_service", "Whisper model load failed: bad magic"));
  // The logged text starts with "Whisper inference error", while the delivered one says only
  // "Inference error".
  EXPECT_TRUE(
      sink.contains(util::log::Level::Error, "corva::core::audio_service", "Whisper inference error: decoder failed"));
  // An inference that ends without segments is a success with the placeholder text, not a failure.
  engine_->set_script(no_segments);
  EXPECT_EQ(run(job()), TranscriptionResult::Success("(speech copied to clipboard)"));
}

TEST_F(TranscriptionFixture, ReloadRequestReplacesTheContextAndMissingFileFails) {
  EXPECT_TRUE(run(job()).is_success());
  reload_->store(true);
  auto turbo = job();
  turbo.selected_model = core::WhisperModel::Turbo;
  // The turbo file was never created, so removing the small one leaves no model at all to find.
  std::filesystem::remove(folder_ / "models" / "ggml-small-q5_1.bin");
  util::log::CaptureSink sink;
  EXPECT_EQ(run(std::move(turbo)), TranscriptionResult::Failure("No Whisper model path found"));
  EXPECT_TRUE(sink.contains(util::log::Level::Error, "corva::core::audio_service", "No Whisper model path found"));
  // The request is used up even though the reload failed, and the old context is not put back. The
  // next run therefore has to load again.
  EXPECT_FALSE(reload_->load());
  EXPECT_EQ(slot_->context, nullptr);
  EXPECT_EQ(engine_->stats().live_contexts, 0);  // the old context was freed

  // With a context loaded, a missing file does not matter.
  std::ofstream(folder_ / "models" / "ggml-large-v3-turbo-q5_0.bin") << "model";
  auto again = job();
  again.selected_model = core::WhisperModel::Turbo;
  EXPECT_TRUE(run(std::move(again)).is_success());
  std::filesystem::remove(folder_ / "models" / "ggml-large-v3-turbo-q5_0.bin");
  // Both model files are gone by now, so this run can succeed only on the context already in the
  // slot.
  EXPECT_TRUE(run(job()).is_success());
  // The first run and the turbo run loaded. The failed search never reached the engine, and the
  // last run reused the turbo context.
  EXPECT_EQ(engine_->stats().loads, 2);
}

TEST_F(TranscriptionFixture, VocabularyBecomesThePromptWithinTheTokenLimit) {
  auto with_words = job();
  with_words.custom_words = {"Foo", "Bar"};
  EXPECT_TRUE(run(std::move(with_words)).is_success());
  auto stats = engine_->stats();
  ASSERT_EQ(stats.tokenized_texts.size(), 1u);
  EXPECT_EQ(stats.tokenized_texts[0], "Foo, Bar");
  // Two words at one token each in the default script give 2 prompt tokens.
  EXPECT_EQ(stats.full_params[0].prompt_tokens.size(), 2u);

  FakeScript long_words;
  long_words.tokens_per_word = 200;  // two words need 400 tokens
  engine_->set_script(long_words);
  util::log::CaptureSink sink;
  auto too_long = job();
  too_long.custom_words = {"Foo", "Bar"};
  // A vocabulary over the limit costs the run its prompt, not its result: the job still succeeds,
  // with an empty prompt and a log line.
  EXPECT_TRUE(run(std::move(too_long)).is_success());
  // The earlier `stats` is a copy taken after the first run, so it has to be fetched again to see
  // the second.
  stats = engine_->stats();
  EXPECT_TRUE(stats.full_params[1].prompt_tokens.empty());
  EXPECT_TRUE(sink.contains_text("Failed to tokenize custom vocabulary: "));
}

TEST_F(TranscriptionFixture, DeliveryToAGoneReceiverIsIgnored) {
  // Moving the receiver into an inner scope destroys it before the run starts, so the result has
  // nowhere to go.
  auto [sender, receiver] = util::channel<TranscriptionResult>();
  { auto dropped = std::move(receiver); }
  run_transcription(job(std::move(sender)), runtime_);
  EXPECT_EQ(engine_->stats().full_calls, 1);
}

TEST_F(TranscriptionFixture, ThreadThatCannotStartDeliversAFailure) {
  auto [sender, receiver] = util::channel<TranscriptionResult>();
  // Never calls the body it is given, so the failure has to be delivered by the starting function
  // itself, on the calling thread. That is why try_recv finds it at once.
  const ThreadSpawner refuse = [](std::function<void()>) -> std::expected<void, std::string> {
    return std::unexpected(std::string("Resource temporarily unavailable"));
  };
  start_transcription_thread(job(std::move(sender)), std::make_shared<SpeechRuntime>(runtime_), refuse);
  auto result = receiver.try_recv();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result,
            TranscriptionResult::Failure("Failed to start transcription thread: Resource temporarily unavailable"));
  EXPECT_EQ(engine_->stats().loads, 0);
}

TEST_F(TranscriptionFixture, WarmupLoadsAndRunsOnSilenceUnlessLoaded) {
  WarmupJob warm{folder_ / "models" / "ggml-small-q5_1.bin", slot_, true, false};
  run_warmup(warm, runtime_);
  auto stats = engine_->stats();
  EXPECT_EQ(stats.loads, 1);
  EXPECT_TRUE(stats.load_params[0].flash_attn);
  ASSERT_EQ(stats.full_calls, 1);
  EXPECT_EQ(stats.full_sample_counts[0], 3200u);
  EXPECT_EQ(stats.full_params[0].language, std::nullopt);
  util::log::CaptureSink sink;
  // The second warm-up finds a context in the slot, so it neither loads nor replaces it and says
  // so in the log.
  run_warmup(warm, runtime_);
  EXPECT_EQ(engine_->stats().loads, 1);
  EXPECT_TRUE(
      sink.contains(util::log::Level::Info, "corva::core::audio_service", "Warmup: model already loaded, skipping"));
}

// The benchmark reads each run's engine stages from these lines.
TEST_F(TranscriptionFixture, EachRunLogsTheEngineStages) {
  FakeScript script;
  script.stage_timings = {.mel_ms = 1.5,
                          .encode_ms = 47.5,
                          .n_encode = 1,
                          .prompt_ms = 2.0,
                          .n_prompt = 1,
                          .decode_ms = 12.6,
                          .n_decode = 30,
                          .pick_ms = 0.9};
  engine_->set_script(script);
  util::log::CaptureSink sink;
  EXPECT_EQ(run(job()), TranscriptionResult::Success("Hello world."));
  // Because this warm-up is skipped, it must not log a stage line; only the one after the slot is
  // emptied does. That leaves exactly one line for each kind of run.
  run_warmup({folder_ / "models" / "ggml-small-q5_1.bin", slot_, false, false}, runtime_);  // loaded: no run
  slot_->context.reset();
  run_warmup({folder_ / "models" / "ggml-small-q5_1.bin", slot_, false, false}, runtime_);
  for (const std::string_view run : {"transcription", "warmup"}) {
    const std::string prefix = fmt::format("[stage-timing] engine run={} threads=6 inference_ms=", run);
    std::vector<std::string> lines;
    for (const auto& record : sink.records()) {
      if (record.message.starts_with(prefix)) lines.push_back(record.message);
    }
    ASSERT_EQ(lines.size(), 1u) << run;
    // Times are printed with one decimal. The measured values of inference_ms and page_faults
    // differ between runs, so the match stops short of both.
    EXPECT_NE(lines[0].find(" mel_ms=1.5 encoder_ms=47.5 encoder_windows=1 prompt_ms=2.0 prompts=1 decoder_ms=12.6 "
                            "decoder_steps=30 picks_ms=0.9 page_faults="),
              std::string::npos)
        << lines[0];
  }
}

TEST_F(TranscriptionFixture, TranscriptionDuringTheWarmupRunDoesNotWaitForIt) {
  // Must be set before the warm-up thread starts, or its inference could slip past before the hold
  // is in place.
  auto warm_run = engine_->hold_next_full();
  auto shared_runtime = std::make_shared<SpeechRuntime>(runtime_);
  start_warmup_thread({folder_ / "models" / "ggml-small-q5_1.bin", slot_, false, false}, shared_runtime,
                      threads_.spawner());
  ASSERT_TRUE(warm_run->wait_entered());  // the warm-up's inference is under way

  auto [sender, receiver] = util::channel<TranscriptionResult>();
  start_transcription_thread(job(std::move(sender)), shared_runtime, threads_.spawner());
  // The warm-up stays held until open() below, so a transcription that waited for it would run
  // into this limit.
  auto result = receiver.recv_timeout(std::chrono::seconds(10));  // comes while the warm-up still runs
  // Opened before the result is asserted: a failed assertion leaves the test at once, and a
  // warm-up still held would then keep TearDown waiting.
  warm_run->open();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, TranscriptionResult::Success("Hello world."));
  EXPECT_EQ(engine_->stats().loads, 1);  // on the warm-up's context
}

TEST_F(TranscriptionFixture, WarmupAndTranscriptionRacingKeepExactlyOneContext) {
  // Holds the warm-up inside its load, so the slot is still empty when the transcription looks at
  // it.
  auto warm_load = engine_->hold_next_load();
  auto shared_runtime = std::make_shared<SpeechRuntime>(runtime_);
  start_warmup_thread({folder_ / "models" / "ggml-small-q5_1.bin", slot_, false, false}, shared_runtime,
                      threads_.spawner());
  ASSERT_TRUE(warm_load->wait_entered());  // the warm-up is loading, without the slot's lock

  EXPECT_EQ(run(job()), TranscriptionResult::Success("Hello world."));  // loads its own context
  // Taken while the warm-up is still held, so this is the context the transcription loaded.
  const auto transcription_context = slot_->context;
  warm_load->open();
  // The warm-up has finished its own load by now, but must give that context up for the one in the
  // slot. Two inferences and a single live context show that it ran and that the spare was freed.
  ASSERT_TRUE(engine_->wait_until([](const fakes::FakeStats& s) { return s.full_calls == 2 && s.live_contexts == 1; }));
  EXPECT_EQ(engine_->stats().loads, 2);
  EXPECT_EQ(engine_->stats().max_full_running, 1);
  // The warm-up thread may not have ended yet, so the slot is read under its lock. The guard
  // belongs to the test body and is released before TearDown waits for the thread.
  std::lock_guard lock(slot_->mutex);
  EXPECT_EQ(slot_->context, transcription_context);
}

}  // namespace
}  // namespace corva::engine
