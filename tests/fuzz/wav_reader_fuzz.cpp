// The WAV reader on a file of any bytes: header chunks, then the 16-bit samples.

#include <cstddef>
#include <cstdint>

#include "engine/wav_reader.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using corva::fuzz::require;
  const auto path =
      corva::fuzz::write_scratch_file(corva::fuzz::scratch_dir() / "input.wav", corva::fuzz::as_text(data, size));
  const auto reader = corva::engine::WavReader::open(path);
  if (!reader) {
    require(!reader.error().empty(), "a refused file says why");
    return 0;
  }
  const auto samples = reader->read_i16_samples();
  if (samples) require(samples->size() * 2 <= size, "no more samples than the file holds");
  return 0;
}
