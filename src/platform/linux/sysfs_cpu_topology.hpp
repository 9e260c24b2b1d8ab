#pragma once
// The CPU topology of Linux's sysfs (/sys/devices/system/cpu).

#include <filesystem>
#include <string_view>

namespace corva::platform::linux_desktop {

inline constexpr std::string_view SYSFS_CPU_ROOT = "/sys/devices/system/cpu";

// Distinct (package, core) pairs under `cpu_root` (cpuN/topology/physical_package_id and core_id).
// 0 when the topology cannot be read.
int count_physical_cores(const std::filesystem::path& cpu_root);

}  // namespace corva::platform::linux_desktop
