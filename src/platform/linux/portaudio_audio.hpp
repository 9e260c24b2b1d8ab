// PortAudio form of the audio back end (Linux desktop). Configurations are reported only
// where PortAudio confirms it can open them; PortAudio delivers 32-bit float samples.
#pragma once

#include <memory>
#include <string>

#include "platform/audio_backend.hpp"

namespace corva::platform::audio {

// A host over PortAudio's default host API. When PortAudio cannot be initialised the host
// has no devices and `devices()` fails with PortAudio's error text.
std::shared_ptr<AudioHost> make_portaudio_host();

// Changes whenever the machine's sound cards or their PCM devices change (PortAudio's device
// list is read from ALSA once per initialisation).
std::string alsa_device_list_signature();

}  // namespace corva::platform::audio
