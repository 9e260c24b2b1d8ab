/*
 * Checks how physical cores are counted from a folder tree laid out like sysfs, and how many of
 * them a process should use. The trees are built in a temporary folder, so the counts do not
 * depend on the machine; only physical_core_count asks the real one.
 */
#include "platform/cpu_topology.hpp"
#include "platform/linux/sysfs_cpu_topology.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace corva::platform::linux_desktop {
namespace {

TEST(CpuTopology, CountsDistinctPhysicalCores) {
  const corva::testing::TempDir folder;
  const auto root = folder.path();
  // Two packages, two cores each, two hardware threads per core; one folder without topology.
  int cpu = 0;
  // Core ids 0 and 1 occur in both packages, so only package and core together name a core: eight
  // cpu folders hold four different pairs.
  for (int package = 0; package < 2; ++package) {
    for (int core = 0; core < 2; ++core) {
      for (int thread = 0; thread < 2; ++thread) {
        const auto topology = root / ("cpu" + std::to_string(cpu++)) / "topology";
        std::filesystem::create_directories(topology);
        std::ofstream(topology / "core_id") << core << "\n";
        std::ofstream(topology / "physical_package_id") << package << "\n";
      }
    }
  }
  std::filesystem::create_directories(root / "cpufreq");
  std::filesystem::create_directories(root / "cpu99");
  EXPECT_EQ(count_physical_cores(root), 4);
  // 0 stands for an unknown count, which usable_core_count accepts as its first value.
  EXPECT_EQ(count_physical_cores(root / "missing"), 0);
  EXPECT_GE(platform::physical_core_count(), 1);
}

TEST(CpuTopology, UsableCoresAreCappedByTheProcessorsTheProcessMayRunOn) {
  struct Case {
    int physical, logical, allowed, expected;
  };
  // A zero means unknown. With 8 cores and 2 allowed processors the result is 2; with 0 allowed
  // there is no cap, so 4 stays 4. Without a physical count the logical one is used, 6 or capped
  // to 3, and with nothing known the result is 1.
  for (const Case& c : {Case{8, 16, 16, 8}, Case{8, 16, 2, 2}, Case{4, 8, 0, 4}, Case{0, 6, 0, 6}, Case{0, 6, 3, 3},
                        Case{0, 0, 0, 1}, Case{0, 0, 2, 2}}) {
    EXPECT_EQ(usable_core_count(c.physical, c.logical, c.allowed), c.expected)
        << "physical=" << c.physical << " logical=" << c.logical << " allowed=" << c.allowed;
  }
}

}  // namespace
}  // namespace corva::platform::linux_desktop
