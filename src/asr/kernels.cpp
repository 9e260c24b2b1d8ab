/*
 * Picks the AVX2 kernels when available, else the portable ones, once per process.
 */
#include "asr/kernels.hpp"

namespace corva::asr {

const Kernels& kernels() {
  static const Kernels& chosen = [] () -> const Kernels& {
    if (const Kernels* k = avx2_kernels()) return *k;
    return portable_kernels();
  }();
  return chosen;
}

}  // namespace corva::asr
