#pragma once
// Kernels that take several rows at once: the rows in groups of at most Max, each group run by the
// form compiled for its size.

namespace corva::asr::gemm {

template <int Q, class Group>
inline void run_row_group(int size, int first, Group& group) {
  if constexpr (Q > 1) {
    if (size < Q) return run_row_group<Q - 1>(size, first, group);
  }
  group.template operator()<Q>(first);
}

// Calls group.template operator()<Q>(first) for first = 0, Max, 2 Max, ... below n, with Q the group's
// size, min(Max, n - first).
template <int Max, class Group>
inline void for_row_groups(int n, Group group) {
  for (int first = 0; first < n; first += Max) run_row_group<Max>(n - first < Max ? n - first : Max, first, group);
}

}  // namespace corva::asr::gemm
