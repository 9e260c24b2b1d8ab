/*
 * Names sample formats, turns a configuration range into a concrete one, and filters a host's
 * devices down to those usable for input.
 */
#include "platform/audio_backend.hpp"

namespace corva::platform::audio {

std::string_view sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8: return "I8";
    case SampleFormat::I16: return "I16";
    case SampleFormat::I32: return "I32";
    case SampleFormat::I64: return "I64";
    case SampleFormat::U8: return "U8";
    case SampleFormat::U16: return "U16";
    case SampleFormat::U32: return "U32";
    case SampleFormat::U64: return "U64";
    case SampleFormat::F32: return "F32";
    case SampleFormat::F64: return "F64";
  }
  // Every enumerator returns above, so only a value cast from outside the enumeration gets here.
  return "F32";
}

StreamConfig with_sample_rate(const SupportedInputConfigRange& range, std::uint32_t sample_rate) {
  return StreamConfig{range.channels, sample_rate, range.sample_format};
}

Result<std::vector<DevicePtr>> input_devices(AudioHost& host) {
  auto all = host.devices();
  if (!all) return std::unexpected(all.error());
  std::vector<DevicePtr> inputs;
  for (auto& device : *all) {
    auto configs = device->supported_input_configs();
    // Copies the shared pointer, so the caller gets the host's own device objects, and an empty
    // list is a success.
    if (configs && !configs->empty()) inputs.push_back(device);
  }
  return inputs;
}

}  // namespace corva::platform::audio
