// Writes a random-weight Whisper model file in the GGML format.
//   asr_model_writer OUT.bin [--size tiny|base|small|medium|large-v3-turbo] [--ftype N] [--seed N]
//                    [--state D] [--heads H] [--audio-layers L] [--text-layers L] [--audio-ctx T]
//                    [--text-ctx C] [--mels M] [--vocab V]

#include <cstdio>
#include <cstdlib>
#include <string>

#include "asr/model_writer.hpp"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: asr_model_writer OUT.bin [--size NAME] [--ftype N] [--seed N] [--state D] [--heads H]\n"
               "       [--audio-layers L] [--text-layers L] [--audio-ctx T] [--text-ctx C] [--mels M] [--vocab V]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string out = argv[1];
  corva::asr::ModelSpec spec;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string value = argv[i + 1];
    const int n = std::atoi(value.c_str());
    if (key == "--size") {
      auto s = corva::asr::official_spec(value);
      if (!s) {
        std::fprintf(stderr, "%s\n", s.error().c_str());
        return 2;
      }
      const int ftype = spec.ftype;
      spec = *s;
      spec.ftype = ftype;
    } else if (key == "--ftype") {
      spec.ftype = n;
    } else if (key == "--seed") {
      spec.seed = static_cast<std::uint64_t>(std::strtoull(value.c_str(), nullptr, 10));
    } else if (key == "--state") {
      spec.n_state = n;
    } else if (key == "--heads") {
      spec.n_head = n;
    } else if (key == "--audio-layers") {
      spec.n_audio_layer = n;
    } else if (key == "--text-layers") {
      spec.n_text_layer = n;
    } else if (key == "--audio-ctx") {
      spec.n_audio_ctx = n;
    } else if (key == "--text-ctx") {
      spec.n_text_ctx = n;
    } else if (key == "--mels") {
      spec.n_mels = n;
    } else if (key == "--vocab") {
      spec.n_vocab = n;
    } else {
      return usage();
    }
  }
  if (auto ok = corva::asr::write_model_file(out, spec); !ok) {
    std::fprintf(stderr, "%s\n", ok.error().c_str());
    return 1;
  }
  return 0;
}
