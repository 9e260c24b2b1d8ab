// Physical CPU cores (not logical processors) for the speech engine's thread count.
#pragma once

#include <filesystem>

namespace corva::engine {

// Distinct (package, core) pairs under `cpu_root` (the layout of /sys/devices/system/cpu:
// cpuN/topology/physical_package_id and core_id). 0 when the topology cannot be read.
int count_physical_cores(const std::filesystem::path& cpu_root);

// The machine's physical cores; the logical processor count (at least 1) when the topology
// cannot be read.
int physical_core_count();

}  // namespace corva::engine
