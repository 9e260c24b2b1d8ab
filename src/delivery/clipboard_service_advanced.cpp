/*
 * Works out which paste methods follow a given primary one and records the result in the log when
 * the manager is built.
 */
#include "delivery/clipboard_service_advanced.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "util/log.hpp"

namespace corva::delivery {
namespace {

std::vector<core::PasteMethod> chain_for(core::PasteMethod primary) {
  using core::PasteMethod;
  // A chain leaves out its own primary and ends with CtrlV, so NativeInjection gives Direct,
  // ShiftInsert, CtrlV. Other methods get an empty chain, logged as [].
  switch (primary) {
    case PasteMethod::ShiftInsert: return {PasteMethod::Direct, PasteMethod::CtrlV};
    case PasteMethod::Direct: return {PasteMethod::ShiftInsert, PasteMethod::CtrlV};
    case PasteMethod::NativeInjection: return {PasteMethod::Direct, PasteMethod::ShiftInsert, PasteMethod::CtrlV};
    default: return {};
  }
}

}  // namespace

AdvancedPasteManager::AdvancedPasteManager(core::PasteMethod primary)
    : primary_(primary), fallback_chain_(chain_for(primary)) {
  std::vector<std::string_view> names;
  for (auto method : fallback_chain_) names.push_back(core::debug_name(method));
  util::log::info("corva::clipboard_advanced", "AdvancedPasteManager initialized with method: {}, fallback chain: [{}]",
                  core::debug_name(primary_), fmt::join(names, ", "));
}

}  // namespace corva::delivery
