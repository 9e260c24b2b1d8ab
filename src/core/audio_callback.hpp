#pragma once
// The process-wide microphone-level hook with its level sessions. Levels are delivered only for
// the active session; the last delivered level × 1000 is published in AUDIO_LEVEL_ATOMIC.

#include <atomic>
#include <cstdint>
#include <functional>

namespace corva::core::audio_callback {

using AudioLevelCallback = std::function<void(float level)>;

extern std::atomic<std::uint64_t> ACTIVE_AUDIO_LEVEL_SESSION_ID;  // 0: none
extern std::atomic<std::uint64_t> NEXT_AUDIO_LEVEL_SESSION_ID;    // starts at 1
extern std::atomic<std::uint32_t> AUDIO_LEVEL_ATOMIC;             // last level × 1000

// Stores the callback when none is stored yet; a later one is discarded silently.
void set_audio_level_callback(AudioLevelCallback callback);

// Delivers `level` when `session_id` is the active session (never for 0).
void notify_audio_level_for_session(std::uint64_t session_id, float level);

// Opens a new session (never id 0), makes it the active one and returns its id.
std::uint64_t begin_audio_level_session();
// No session is active afterwards; levels of any earlier session are dropped.
void end_audio_level_session();
// Publishes level 0: stores 0 and calls the callback, if any, with 0.0.
void reset_audio_level();

// Tests only: empties the slot and restores the initial ids and level.
void reset_for_tests();

}  // namespace corva::core::audio_callback
