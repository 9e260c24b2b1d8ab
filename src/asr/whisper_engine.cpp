#include "asr/speech_engine.hpp"

namespace corva::asr {
namespace {

class UnavailableEngine final : public SpeechEngine {
 public:
  std::expected<std::shared_ptr<SpeechContext>, std::string> load(const std::string& path,
                                                                   const ContextParams&) const override {
    return std::unexpected("speech engine not available yet: cannot load " + path);
  }
};

}  // namespace

std::shared_ptr<SpeechEngine> make_whisper_engine() { return std::make_shared<UnavailableEngine>(); }

}  // namespace corva::asr
