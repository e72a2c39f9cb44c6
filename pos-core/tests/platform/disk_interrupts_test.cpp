#include "pos-core/src/platform/disk_interrupts.hpp"

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>

#include <gtest/gtest.h>

#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

namespace fs = std::filesystem;

// A small copy of the kernel's files: a virtio disk vda (a configuration
// interrupt that never fired on CPU 1, requests on CPU 3) with a partition
// vda2, a SATA disk sdb on one wired line that may run on CPUs 0 and 1, and a
// mapped device over vda2 and sdb.
class KernelTree : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path virtio_pci = "devices/pci0000:00/0000:00:02.0";
    const fs::path vda = virtio_pci / "virtio1/block/vda";
    write(vda / "vda2/partition", "2");
    link(vda, "dev/block/254:0");
    link(vda / "vda2", "dev/block/254:2");
    link(virtio_pci / "virtio1", vda / "device");
    write(virtio_pci / "msi_irqs/35", "msi");
    write(virtio_pci / "msi_irqs/36", "msi");
    write("kernel/irq/35/per_cpu_count", "0,0,0,0\n");
    write("kernel/irq/36/per_cpu_count", "0,0,0,912\n");
    proc("irq/35/effective_affinity_list", "1\n");
    proc("irq/36/effective_affinity_list", "3\n");

    const fs::path sata_pci = "devices/pci0000:00/0000:00:1f.2";
    write(sata_pci / "irq", "11\n");
    link(sdb, "dev/block/8:16");
    link(sata_pci / "ata2/host1/target1:0:0/1:0:0:0", sdb / "device");
    proc("irq/11/smp_affinity_list", "0-1\n");

    const fs::path mapped = "devices/virtual/block/dm-0";
    write(mapped / "dev", "253:0");
    link(mapped, "dev/block/253:0");
    link(vda / "vda2", mapped / "slaves/vda2");
    link(sdb, mapped / "slaves/sdb");

    // A disk with a request queue per CPU.
    const fs::path nvme_pci = "devices/pci0000:00/0000:00:04.0";
    const fs::path nvme = nvme_pci / "nvme/nvme0/nvme0n1";
    write(nvme / "mq/0/cpu_list", "0");
    write(nvme / "mq/1/cpu_list", "1");
    link(nvme, "dev/block/259:0");
    link(nvme_pci / "nvme/nvme0", nvme / "device");
    write(nvme_pci / "msi_irqs/40", "msi");
    proc("irq/40/effective_affinity_list", "0\n");

    // A controller without an interrupt line of its own, behind a bridge
    // that has one.
    const fs::path bridge = "devices/pci0000:00/0000:00:1c.0";
    const fs::path sdc = bridge / "0000:01:00.0/host2/target2:0:0/2:0:0:0/block/sdc";
    write(bridge / "msi_irqs/50", "msi");
    proc("irq/50/effective_affinity_list", "5\n");
    write(bridge / "0000:01:00.0/irq", "0\n");
    link(sdc, "dev/block/8:32");
    link(bridge / "0000:01:00.0/host2/target2:0:0/2:0:0:0", sdc / "device");

    // Two mapped devices over each other, and a disk whose device lies
    // outside the devices.
    link("devices/virtual/block/dm-2", "devices/virtual/block/dm-1/slaves/dm-2");
    link("devices/virtual/block/dm-1", "devices/virtual/block/dm-2/slaves/dm-1");
    link("devices/virtual/block/dm-1", "dev/block/253:1");
    write("elsewhere/controller/irq", "9\n");
    proc("irq/9/effective_affinity_list", "9\n");
    link("devices/virtual/block/loop0", "dev/block/7:0");
    link("elsewhere/controller", "devices/virtual/block/loop0/device");
  }

  void write(const fs::path& relative, const std::string& text) {
    const auto path = dir.path() / "sys" / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  void proc(const fs::path& relative, const std::string& text) {
    const auto path = dir.path() / "proc" / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  void link(const fs::path& target, const fs::path& relative) {
    const auto path = dir.path() / "sys" / relative;
    fs::create_directories(path.parent_path());
    fs::create_directories(dir.path() / "sys" / target);
    fs::create_directory_symlink(dir.path() / "sys" / target, path);
  }
  KernelFiles files() const { return {dir.path() / "sys", dir.path() / "proc"}; }

  testing::TempDir dir;
  const fs::path sdb = "devices/pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0/1:0:0:0/block/sdb";
};

TEST_F(KernelTree, FindsTheCpusOfADisksInterrupts) {
  struct Case {
    unsigned major, minor;
    CpuSet cpus;
  };
  const Case cases[] = {
      {254, 0, {3}},        // the disk: its configuration interrupt never fired
      {254, 2, {3}},        // a partition takes its disk's
      {8, 16, {0, 1}},      // a wired line, without counts or an effective affinity
      {253, 0, {0, 1, 3}},  // a mapped device, the disks under it
      {8, 0, {}},           // a device the kernel does not list
      {259, 0, {}},         // completed on the queue of the CPU that sent it
      {8, 32, {}},          // not the bridge's
      {253, 1, {}},         // mapped over each other
      {7, 0, {}},           // outside the devices
  };
  for (const auto& c : cases) {
    EXPECT_EQ(block_device_interrupt_cpus(c.major, c.minor, files()), c.cpus) << c.major << ":" << c.minor;
  }
}

TEST_F(KernelTree, AFileIsLookedUpByItsDevice) {
  const auto file = dir.path() / "till.db";
  std::ofstream(file) << "x";
  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  const fs::path entry =
      "dev/block/" + std::to_string(major(status.st_dev)) + ":" + std::to_string(minor(status.st_dev));
  fs::remove(dir.path() / "sys" / entry);
  link(sdb, entry);
  EXPECT_EQ(disk_interrupt_cpus(file, files()), (CpuSet{0, 1}));
  EXPECT_TRUE(disk_interrupt_cpus(dir.path() / "missing.db", files()).empty());
}

TEST(CpuList, ReadsTheKernelsForm) {
  EXPECT_EQ(parse_cpu_list("0-3,8,10-11"), (CpuSet{0, 1, 2, 3, 8, 10, 11}));
  EXPECT_EQ(parse_cpu_list("14"), (CpuSet{14}));
  for (const char* bad : {"", "3-1", "a", "1,,2", "2-", "-2", "0-99999"})
    EXPECT_TRUE(parse_cpu_list(bad).empty()) << bad;
}

TEST(CpusKept, LeavesAtLeastTwo) {
  struct Case {
    CpuSet allowed, avoided, kept;
  };
  const Case cases[] = {
      {{0, 1, 2, 3}, {3}, {0, 1, 2}},              // the disk's CPU taken away
      {{0, 1, 2, 3}, {1, 7}, {0, 2, 3}},           // a CPU the thread never had changes nothing
      {{0, 1, 2}, {0, 1}, {0, 1, 2}},              // one would remain
      {{0, 1}, {0}, {0, 1}},                       // a two-CPU machine
      {{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}},  // none would remain
      {{2, 3, 4}, {}, {2, 3, 4}},                  // nothing to keep off
  };
  for (const auto& c : cases) EXPECT_EQ(cpus_kept(c.allowed, c.avoided), c.kept);
}

TEST(ThreadCpus, ARestrictedThreadRunsOnlyThere) {
  const auto allowed = thread_cpus();
  ASSERT_FALSE(allowed.empty());
  const CpuSet one{*allowed.begin()};
  std::thread([&] {
    ASSERT_TRUE(set_thread_cpus(one));
    EXPECT_EQ(thread_cpus(), one);
    EXPECT_FALSE(set_thread_cpus({}));
    EXPECT_FALSE(set_thread_cpus({-1}));
    EXPECT_EQ(thread_cpus(), one);
  }).join();
  EXPECT_EQ(thread_cpus(), allowed) << "only the thread that asked";
}

}  // namespace
}  // namespace pos
