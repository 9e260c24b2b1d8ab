#pragma once
// The CPU topology of Linux's sysfs (/sys/devices/system/cpu).

#include <filesystem>
#include <string_view>

namespace corva::platform::linux_desktop {

inline constexpr std::string_view SYSFS_CPU_ROOT = "/sys/devices/system/cpu";

// Distinct (package, core) pairs under `cpu_root` (cpuN/topology/physical_package_id and core_id).
// 0 when the topology cannot be read.
int count_physical_cores(const std::filesystem::path& cpu_root);

// The cores the engine's threads get: the physical cores (the logical processor count when the
// topology is unknown, 0), but no more than the processors the process may run on (its CPU
// affinity, 0 when unknown), and at least 1. More threads than allowed processors only wait on
// each other.
int usable_core_count(int physical_cores, int logical_processors, int allowed_processors);

}  // namespace corva::platform::linux_desktop
