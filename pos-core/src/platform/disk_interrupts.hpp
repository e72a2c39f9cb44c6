#pragma once

// The CPUs that handle a disk's interrupts, read from the kernel's files, and
// keeping a thread off them: the disk's completions run there and take their
// time from whatever thread runs there.

#include <filesystem>
#include <set>
#include <string_view>

namespace pos {

using CpuSet = std::set<int>;

// Where the kernel's files are mounted.
struct KernelFiles {
  std::filesystem::path sys = "/sys";
  std::filesystem::path proc = "/proc";
};

// The CPUs that take the interrupts of the disk holding `file`, or of the
// disks under it for a mapped or mirrored device. An interrupt that has never
// fired (a device's configuration channel) is left out, and so is a disk with
// a request queue per group of CPUs, which completes each request on the
// queue's own. Empty when the kernel does not say.
CpuSet disk_interrupt_cpus(const std::filesystem::path& file, const KernelFiles& files = {});

// The same for the block device `major`:`minor`.
CpuSet block_device_interrupt_cpus(unsigned major, unsigned minor, const KernelFiles& files = {});

// A CPU list as the kernel writes it ("0-3,8,10-11"). Empty when it is not one.
CpuSet parse_cpu_list(std::string_view text);

// The CPUs the calling thread may run on; empty when the system does not say.
CpuSet thread_cpus();
// Restricts the calling thread to `cpus`. False, and nothing changed, when
// `cpus` is empty or the system refuses.
bool set_thread_cpus(const CpuSet& cpus);

// The CPUs a thread that may run on `allowed` keeps when kept off `avoided`:
// the others, when at least two remain, so that it can still move away from
// another busy thread; otherwise all of `allowed`.
CpuSet cpus_kept(const CpuSet& allowed, const CpuSet& avoided);

}  // namespace pos
