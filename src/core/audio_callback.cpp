/*
 * Filters microphone levels by session. begin_audio_level_session hands out an id,
 * notify_audio_level_for_session drops a level whose id is not the active one, and a level that
 * passes goes to the atomic and then to the callback, on the caller's thread.
 */
#include "core/audio_callback.hpp"

#include "core/hook_slot.hpp"
#include "util/numeric.hpp"

namespace corva::core::audio_callback {

std::atomic<std::uint64_t> ACTIVE_AUDIO_LEVEL_SESSION_ID{0};
std::atomic<std::uint64_t> NEXT_AUDIO_LEVEL_SESSION_ID{1};
std::atomic<std::uint32_t> AUDIO_LEVEL_ATOMIC{0};

namespace {

hook_detail::HookSlot<AudioLevelCallback>& slot() {
  // Never deleted, so a level that arrives during static destruction still finds a live slot.
  static auto* instance = new hook_detail::HookSlot<AudioLevelCallback>();  // lives for the process
  return *instance;
}

void call(float level) {
  if (const auto* callback = slot().get(); callback && *callback) (*callback)(level);
}

}  // namespace

void set_audio_level_callback(AudioLevelCallback callback) { slot().set(std::move(callback)); }

void notify_audio_level_for_session(std::uint64_t session_id, float level) {
  const std::uint64_t active = ACTIVE_AUDIO_LEVEL_SESSION_ID.load(std::memory_order_acquire);
  // The test for 0 is needed too: without it, id 0 would match while no session is active.
  if (active == 0 || active != session_id) return;
  // A level of 0.25 is stored as 250.
  AUDIO_LEVEL_ATOMIC.store(util::saturating_cast<std::uint32_t>(level * 1000.0f), std::memory_order_relaxed);
  call(level);
}

std::uint64_t begin_audio_level_session() {
  // 0 stands for no session, so the loop takes another id if the counter ever wraps round to it.
  std::uint64_t id = 0;
  while (id == 0) id = NEXT_AUDIO_LEVEL_SESSION_ID.fetch_add(1, std::memory_order_relaxed);
  ACTIVE_AUDIO_LEVEL_SESSION_ID.store(id, std::memory_order_release);
  return id;
}

void end_audio_level_session() { ACTIVE_AUDIO_LEVEL_SESSION_ID.store(0, std::memory_order_release); }

void reset_audio_level() {
  AUDIO_LEVEL_ATOMIC.store(0, std::memory_order_relaxed);
  call(0.0f);
}

void reset_for_tests() {
  slot().reset();
  ACTIVE_AUDIO_LEVEL_SESSION_ID.store(0, std::memory_order_release);
  NEXT_AUDIO_LEVEL_SESSION_ID.store(1, std::memory_order_release);
  AUDIO_LEVEL_ATOMIC.store(0, std::memory_order_relaxed);
}

}  // namespace corva::core::audio_callback
