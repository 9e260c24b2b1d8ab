#pragma once
// Weight rows and attention memories are streamed once per decoder step. Where a kernel spends many
// instructions per byte (the block formats), the out-of-order window does not reach far enough ahead to
// keep enough cache-line reads in flight, so the kernels ask for their bytes this far ahead themselves.

#include <cstddef>

namespace corva::asr {

constexpr std::ptrdiff_t kStreamAheadBytes = 3072;

// Asks for the cache line kStreamAheadBytes past `p`; never faults, whatever lies there. Always inlined: a
// call that GCC declines to inline into a kernel compiled for another instruction set has no effect it
// can see, and it drops the call.
__attribute__((always_inline)) inline void stream_ahead(const void* p) {
  __builtin_prefetch(static_cast<const char*>(p) + kStreamAheadBytes, 0, 3);
}

}  // namespace corva::asr
