/*
 * Works out how many cores the process can use, from sysfs, the logical processor count and the
 * scheduler's affinity mask. The two linux_desktop functions do the counting and the limiting;
 * physical_core_count() feeds them the live values once and keeps the answer, so later affinity
 * changes are not seen.
 */
#include "platform/linux/sysfs_cpu_topology.hpp"
#include "platform/cpu_topology.hpp"

#include <sched.h>

#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace corva::platform::linux_desktop {
namespace {

std::optional<long> read_number(const std::filesystem::path& file) {
  std::ifstream in(file);
  long value = 0;
  if (!(in >> value)) return std::nullopt;
  return value;
}

// Needs at least one digit and nothing else after "cpu": "cpu12" passes, "cpu" and "cpufreq" do
// not.
bool is_cpu_folder(const std::string& name) {
  if (name.size() < 4 || name.compare(0, 3, "cpu") != 0) return false;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

}  // namespace

int count_physical_cores(const std::filesystem::path& cpu_root) {
  // Hardware threads of one core share a pair and collapse: (0,0), (0,0), (0,1), (0,1) count as 2.
  // The package is in the key because core ids repeat between packages.
  std::set<std::pair<long, long>> cores;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(cpu_root, error)) {
    if (!is_cpu_folder(entry.path().filename().string())) continue;
    const auto topology = entry.path() / "topology";
    const auto core = read_number(topology / "core_id");
    if (!core) continue;
    cores.emplace(read_number(topology / "physical_package_id").value_or(0), *core);
  }
  return static_cast<int>(cores.size());
}

int usable_core_count(int physical_cores, int logical_processors, int allowed_processors) {
  // With 8 physical, 16 logical and 4 allowed the result is 4; with 0, 16 and 0 it is 16; with all
  // 0 it is 1.
  int cores = physical_cores > 0 ? physical_cores : logical_processors;
  if (allowed_processors > 0 && (cores <= 0 || allowed_processors < cores)) cores = allowed_processors;
  return cores > 0 ? cores : 1;
}

}  // namespace corva::platform::linux_desktop

namespace corva::platform {

int physical_core_count() {
  static const int count = [] {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int allowed_count = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
    return linux_desktop::usable_core_count(linux_desktop::count_physical_cores(linux_desktop::SYSFS_CPU_ROOT),
                                            static_cast<int>(std::thread::hardware_concurrency()), allowed_count);
  }();
  return count;
}

}  // namespace corva::platform
