#pragma once
// The advanced paste manager: a primary paste method and its fallback chain. Built and logged
// for some paste methods; insertion never consults it.

#include <vector>

#include "core/settings_enums.hpp"

namespace corva::delivery {

class AdvancedPasteManager {
 public:
  explicit AdvancedPasteManager(core::PasteMethod primary);

  core::PasteMethod primary() const { return primary_; }
  const std::vector<core::PasteMethod>& fallback_chain() const { return fallback_chain_; }

 private:
  core::PasteMethod primary_;
  std::vector<core::PasteMethod> fallback_chain_;
};

}  // namespace corva::delivery
