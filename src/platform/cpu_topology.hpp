#pragma once
// Physical CPU cores (not logical processors), for the speech engine's thread count.

namespace corva::platform {

// The machine's physical cores, read once, but no more than the processors this process may run on;
// the logical processor count (at least 1) when the topology cannot be read.
int physical_core_count();

}  // namespace corva::platform
