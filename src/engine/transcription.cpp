/*
 * Runs the speech engine for two kinds of thread, transcription and warm-up, around one model
 * context kept in a ContextSlot. A transcription takes the slot's lock, drops the context if a
 * reload was requested, loads the model when the slot is empty, runs the inference and sends one
 * result. A warm-up loads the model outside the lock, stores it if the slot is still empty, then
 * runs a short inference on silence with no lock held. Each run creates its own state from the
 * shared context. Transcription errors reach the job's channel; warm-up errors are only logged.
 */
#include "engine/transcription.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "util/log.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace corva::engine {
namespace {

constexpr std::string_view kTarget = "corva::core::audio_service";
constexpr int kWarmupNice = 19;

long long elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// The calling thread, and the threads it starts, at the lowest priority (Linux keeps the nice
// value per thread).
void lower_thread_priority() {
  // A failure is only logged; the warm-up then goes on at the priority it already had.
  if (::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kWarmupNice) != 0)
    util::log::debug(kTarget, "Warmup: could not lower the thread priority");
}

// A runtime without a core counter is treated as having one core, which gives one engine thread.
int thread_count(const SpeechRuntime& runtime) {
  return engine_thread_count(runtime.physical_cores ? runtime.physical_cores() : 1);
}

// A job without a sender drops its result here.
void deliver(const TranscriptionJob& job, TranscriptionResult result) {
  if (job.sender) (void)job.sender->send(std::move(result));  // a receiver that is gone is ignored
}

void fail(const TranscriptionJob& job, std::string text) {
  deliver(job, TranscriptionResult::Failure(std::move(text)));
}

// The process's minor page faults so far: a run that still allocates and touches new memory shows
// them, whatever the machine's load.
long minor_page_faults() {
  rusage usage{};
  return ::getrusage(RUSAGE_SELF, &usage) == 0 ? usage.ru_minflt : 0;
}

// Wall time and page faults of one engine run, started at construction.
struct RunMeter {
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  long faults_before = minor_page_faults();
};

// The engine's own stages of one run, for the stage-timing log (`run` names it: "transcription"
// or "warmup").
void log_stage_timings(std::string_view run, const asr::SpeechState& state, int threads, const RunMeter& meter) {
  // Time and page faults are both read at this call, so it belongs right after the run: work done
  // in between is counted too. The faults are those of the whole process, so another run going on
  // at the same time adds to them.
  const double inference_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - meter.started).count();
  const asr::StageTimings t = state.stage_timings();
  util::log::info(kTarget,
                  "[stage-timing] engine run={} threads={} inference_ms={:.1f} mel_ms={:.1f} encoder_ms={:.1f} "
                  "encoder_windows={} prompt_ms={:.1f} prompts={} decoder_ms={:.1f} decoder_steps={} picks_ms={:.1f} "
                  "page_faults={}",
                  run, threads, inference_ms, t.mel_ms, t.encode_ms, t.n_encode, t.prompt_ms, t.n_prompt, t.decode_ms,
                  t.n_decode, t.pick_ms, minor_page_faults() - meter.faults_before);
}

// Logs and wraps the text but sends nothing; the caller has to deliver or return the result.
TranscriptionResult logged_failure(std::string text) {
  util::log::error(kTarget, "{}", text);
  return TranscriptionResult::Failure(std::move(text));
}

// Loads the model into the empty slot (lock held). False when a failure was delivered.
bool load_into_slot(const TranscriptionJob& job, const SpeechRuntime& runtime) {
  const auto path = resolve_model_path_for(*runtime.model_search, job.selected_model, job.model_path);
  if (!path) {
    deliver(job, logged_failure(std::string(kNoModelPathText)));
    return false;
  }
  const auto started = std::chrono::steady_clock::now();
  const std::string text = util::lossy_text(*path);
  // The slot's lock stays held during the load, so other transcriptions wait and then find the
  // model in place instead of loading it again.
  auto loaded = load_whisper_context_with_backend_fallback(*runtime.engine, path->string(), job.flash_attn);
  if (!loaded) {
    deliver(job, logged_failure("Whisper model load failed: " + loaded.error()));
    return false;
  }
  job.context_slot->context = std::move(loaded->context);
  const long long ms = elapsed_ms(started);
  util::log::info(kTarget, "Whisper model lazy-loaded: {}", text);
  util::log::info(kTarget, "{}", fill_model_load_label(loaded->model_load_label, ms));
  util::log::info(kTarget, "Whisper model load took {} ms", ms);
  return true;
}

void add_vocabulary_prompt(const asr::SpeechContext& context, const std::vector<std::string>& words,
                           asr::FullParams& params) {
  if (words.empty()) return;
  std::string prompt;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) prompt += ", ";
    prompt += words[i];
  }
  std::vector<asr::Token> tokens;
  const int count = context.tokenize(prompt, kVocabularyTokenLimit, tokens);
  // A negative count is the needed number of tokens with its sign flipped: -300 is reported as
  // 300. The vocabulary is then left out as a whole and the transcription goes on without it.
  if (count < 0) {
    util::log::warn(kTarget, "Failed to tokenize custom vocabulary: {}",
                    fmt::format("the text needs {} tokens, more than the limit of {}", -count, kVocabularyTokenLimit));
    return;
  }
  tokens.resize(static_cast<std::size_t>(count));
  util::log::debug(kTarget, "Injected {} vocabulary tokens", tokens.size());
  params.prompt_tokens = std::move(tokens);
}

// Runs the inference on the slot's context (lock held).
TranscriptionResult transcribe_with(const asr::SpeechContext& context, const TranscriptionJob& job,
                                    const SpeechRuntime& runtime) {
  const int threads = thread_count(runtime);
  auto params = transcription_params(job.selected_language, job.no_timestamps, threads);
  add_vocabulary_prompt(context, job.custom_words, params);
  util::log::info(kTarget, "Whisper decode options: no_timestamps={} flash_attn={}", job.no_timestamps, job.flash_attn);
  util::log::debug(kTarget, "Starting transcription: {} samples", job.samples.size());
  auto state = context.init_state();
  if (!state) return logged_failure("State creation error: " + state.error());
  // Started after the state exists, so creating the state counts in neither the time nor the page
  // faults.
  const RunMeter meter;
  if (auto ran = context.full(**state, params, job.samples); !ran) {
    // Logged directly rather than through logged_failure because the log and the delivered result
    // use different prefixes.
    util::log::error(kTarget, "Whisper inference error: {}", ran.error());
    return TranscriptionResult::Failure("Inference error: " + ran.error());
  }
  util::log::info(kTarget, "Whisper inference took {} ms", elapsed_ms(meter.started));
  log_stage_timings("transcription", **state, threads, meter);
  std::string text = join_segment_texts(**state);
  // The placeholder text is still returned as a success; it is just not logged as a transcript.
  if (text != kNoSegmentsText) util::log::info(kTarget, "Transcription completed: {}", text);
  return TranscriptionResult::Success(std::move(text));
}

}  // namespace

ThreadSpawner detached_thread_spawner() {
  return [](std::function<void()> body) -> std::expected<void, std::string> {
    try {
      // Nobody joins the thread, so the body must own or share everything it uses. std::thread
      // reports a failed start by throwing, which is turned into the error value below.
      std::thread(std::move(body)).detach();
      return {};
    } catch (const std::system_error& error) {
      return std::unexpected(std::string(error.what()));
    }
  };
}

// 8 cores give 7 threads, 3 give 2, 2 give 2, and 1 or 0 give 1.
int engine_thread_count(int cores) { return cores > 2 ? cores - 1 : std::max(cores, 1); }

asr::FullParams transcription_params(std::string_view selected_language, bool no_timestamps, int threads) {
  asr::FullParams params = asr::full_default_params_greedy();
  params.best_of = 1;
  params.n_threads = threads;
  params.translate = false;
  params.no_timestamps = no_timestamps;
  // Normalised before the comparison, so " Auto " selects detection and " EN " becomes "en".
  const std::string language = util::to_lower(util::trim(selected_language));
  if (language.empty() || language == "auto") {
    params.language = std::nullopt;
  } else {
    params.language = language;
  }
  return params;
}

// Built separately from transcription_params, so a setting changed there has to be repeated here
// if the warm-up is to run with it.
asr::FullParams warmup_params(bool no_timestamps, int threads) {
  asr::FullParams params = asr::full_default_params_greedy();
  params.best_of = 1;
  params.n_threads = threads;
  params.translate = false;
  params.print_special = false;
  params.print_progress = false;
  params.print_realtime = false;
  params.print_timestamps = false;
  params.no_timestamps = no_timestamps;
  params.language = std::nullopt;
  params.prompt_tokens.clear();
  params.initial_prompt.reset();
  params.detect_language = true;
  return params;
}

std::string join_segment_texts(const asr::SpeechState& state) {
  std::string joined;
  // Tracks whether a readable segment was seen, which differs from having text: a single segment
  // of spaces gives an empty string, not the placeholder.
  bool appended = false;
  for (int i = 0; i < state.n_segments(); ++i) {
    const std::string raw = state.segment_text(i);
    // A segment with invalid UTF-8 is skipped whole and the others are kept. " Hello" and "
    // world." join to "Hello world. " before the final trim.
    if (!util::is_valid_utf8(raw)) continue;
    joined += util::trim(raw);
    joined += ' ';
    appended = true;
  }
  if (!appended) return std::string(kNoSegmentsText);
  return std::string(util::trim(joined));
}

void run_transcription(TranscriptionJob job, const SpeechRuntime& runtime) {
  std::unique_lock lock(job.context_slot->mutex);
  // Reading the flag also clears it, so one request causes one reload however many jobs are
  // queued. If the load then fails, the slot stays empty and the next job tries again.
  if (job.model_reload_requested->exchange(false)) {
    job.context_slot->context.reset();
    util::log::info(kTarget, "AudioService: model selection changed; reloading on this transcription");
  }
  if (!job.context_slot->context && !load_into_slot(job, runtime)) return;
  lock.unlock();
  lock.lock();
  const std::shared_ptr<asr::SpeechContext> context = job.context_slot->context;
  // Another job can take the lock in the gap above, reset the context for a new reload request and
  // fail to load, so the slot may be empty again here.
  if (!context) {
    fail(job, "Whisper context not initialized");
    return;
  }
  TranscriptionResult result = transcribe_with(*context, job, runtime);
  // The lock covers the whole inference and is released before delivery, so sending the result
  // does not hold up the next job.
  lock.unlock();
  deliver(job, std::move(result));
}

void run_warmup(WarmupJob job, const SpeechRuntime& runtime) {
  // Without a gate there is no wait. A timeout is only logged, and the warm-up starts anyway.
  if (job.gate != nullptr && !job.gate->wait(kWarmupGateLimit))
    util::log::info(kTarget, "Warmup: starting before the first window has painted");
  {
    // The lock covers just this check, so a transcription can load the model itself while the load
    // below is running.
    std::lock_guard lock(job.context_slot->mutex);
    if (job.context_slot->context) {
      util::log::info(kTarget, "Warmup: model already loaded, skipping");
      return;
    }
  }
  const auto started = std::chrono::steady_clock::now();
  auto loaded = load_whisper_context_with_backend_fallback(*runtime.engine, job.model_path.string(), job.flash_attn);
  if (!loaded) {
    util::log::error(kTarget, "Warmup: model load failed: {}", loaded.error());
    return;
  }
  const long long ms = elapsed_ms(started);
  util::log::info(kTarget, "{}", fill_model_load_label(loaded->model_load_label, ms));
  util::log::info(kTarget, "Warmup: model loaded in {} ms", ms);

  std::shared_ptr<asr::SpeechContext> shared;
  {
    std::lock_guard lock(job.context_slot->mutex);
    // If a transcription filled the slot during the load, its context stays and the warm run uses
    // that one; the context loaded here goes away with `loaded`.
    if (!job.context_slot->context) job.context_slot->context = loaded->context;
    // This reference keeps the context alive through the warm run even if a transcription resets
    // the slot for a reload.
    shared = job.context_slot->context;
  }
  // The run itself goes without the slot's lock: a dictation that comes meanwhile runs beside it
  // at its own priority instead of waiting for this low-priority one.
  const auto& context = *shared;
  auto state = context.init_state();
  if (!state) {
    util::log::warn(kTarget, "Warmup: failed to create state: {}", state.error());
    return;
  }
  // 3200 zero samples are 0.2 s at 16 kHz.
  const std::vector<float> silence(kWarmupSamples, 0.0f);
  const int threads = thread_count(runtime);
  const RunMeter meter;
  if (auto ran = context.full(**state, warmup_params(job.no_timestamps, threads), silence); !ran) {
    util::log::warn(kTarget, "Warmup: inference failed: {}", ran.error());
    return;
  }
  util::log::info(kTarget, "Warmup: inference took {} ms", elapsed_ms(meter.started));
  log_stage_timings("warmup", **state, threads, meter);
}

void start_transcription_thread(TranscriptionJob job, std::shared_ptr<const SpeechRuntime> runtime,
                                const ThreadSpawner& spawn) {
  // The job lives in a shared holder so that a failed spawn can still deliver on its channel.
  auto holder = std::make_shared<TranscriptionJob>(std::move(job));
  // The job is moved out of the holder only when the body runs, so after a failed spawn its sender
  // is still there for fail. Capturing shared pointers also keeps the closure copyable, as
  // std::function requires.
  auto started = spawn([holder, runtime] { run_transcription(std::move(*holder), *runtime); });
  if (!started) {
    const std::string failure = "Failed to start transcription thread: " + started.error();
    util::log::error(kTarget, "{}", failure);
    fail(*holder, failure);
  }
}

void start_warmup_thread(WarmupJob job, std::shared_ptr<const SpeechRuntime> runtime, const ThreadSpawner& spawn) {
  // The body moves the captured job out, so it can run only once.
  auto started = spawn([job = std::move(job), runtime]() mutable {
    // Has to come first: the engine's threads inherit the priority in force when they are created.
    lower_thread_priority();
    run_warmup(std::move(job), *runtime);
  });
  // No one waits for a warm-up, so logging is enough; the first transcription then loads the model
  // itself.
  if (!started) util::log::error(kTarget, "Warmup: failed to start warm-up thread: {}", started.error());
}

}  // namespace corva::engine
