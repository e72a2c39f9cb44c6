/*
 * Finds the CPUs that take a disk's interrupts and manages the calling thread's CPU affinity. A
 * file's device number leads to a block device, that to its whole disk or the disks beneath it,
 * each disk to its interrupt numbers, and those to CPUs gathered in one set. Kernel files that
 * cannot be read add nothing instead of raising an error. The affinity functions are separate from
 * this walk; `cpus_kept` is where its result can be weighed against the CPUs a thread has.
 */
#include "pos-core/src/platform/disk_interrupts.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <sched.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

#include "pos-core/src/base/text.hpp"

namespace pos {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMinKeptCpus = 2;

// Reads to the end of the stream, since the size reported for a kernel file need not match its
// content. An empty file gives an empty string, not none.
std::optional<std::string> read_small_file(const fs::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

// The whole text must be a number in range. A trailing newline makes it fail, so text read from a
// file is trimmed first.
std::optional<unsigned> parse_unsigned(std::string_view text) {
  unsigned value = 0;
  const auto* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc{} || at != end) return std::nullopt;
  return value;
}

// The comma-separated fields of a kernel list; a final comma ends it.
std::vector<std::string_view> comma_fields(std::string_view text) {
  std::vector<std::string_view> fields;
  while (!text.empty()) {
    const auto comma = text.find(',');
    fields.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return fields;
}

// Follows links to the real path, which the climb by parent folders relies on. A path that does
// not exist comes back empty.
fs::path resolved(const fs::path& path) {
  std::error_code error;
  auto real = fs::canonical(path, error);
  return error ? fs::path{} : real;
}

// The entries of `folder`; none when it cannot be read.
std::vector<fs::path> entries(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code error;
  for (fs::directory_iterator at(folder, error), end; !error && at != end; at.increment(error)) {
    found.push_back(at->path());
  }
  return found;
}

// True when `path` lies below `root`, compared name by name.
bool is_below(const fs::path& path, const fs::path& root) {
  // Whole names are compared, so "/sys/devices2" is not below "/sys/devices". The root is not
  // below itself either, which ends a climb before it.
  const auto [in_root, in_path] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return in_root == root.end() && in_path != path.end();
}

// A partition's interrupts are its disk's.
fs::path whole_disk(const fs::path& block) {
  std::error_code error;
  // The kernel places a partition's folder inside its disk's, as sda1 in sda, so the parent is the
  // disk.
  return fs::exists(block / "partition", error) ? block.parent_path() : block;
}

// The interrupts of the nearest device at or above `device` that names any:
// its message-signalled ones, or its wired line (none when that reads 0).
std::vector<unsigned> device_interrupts(fs::path device, const fs::path& devices_root) {
  for (; is_below(device, devices_root); device = device.parent_path()) {
    std::vector<unsigned> interrupts;
    // Each entry's file name is an interrupt number. A disk's own device often has none, and the
    // controller above it does.
    for (const auto& entry : entries(device / "msi_irqs")) {
      if (const auto irq = parse_unsigned(entry.filename().native())) interrupts.push_back(*irq);
    }
    if (!interrupts.empty()) return interrupts;
    if (const auto line = read_small_file(device / "irq")) {
      const auto irq = parse_unsigned(trim(*line));
      if (irq && *irq > 0) return {*irq};
      // A line that reads 0 or is no number ends the search here, so the interrupt of a bridge
      // further up is not taken for the disk's.
      return {};
    }
  }
  return {};
}

// False only when the kernel's counts say the interrupt never fired.
bool has_fired(unsigned irq, const KernelFiles& files) {
  const auto counts = read_small_file(files.sys / "kernel/irq" / std::to_string(irq) / "per_cpu_count");
  if (!counts) return true;
  return std::ranges::any_of(comma_fields(trim(*counts)), [](std::string_view field) {
    const auto count = parse_unsigned(field);
    // One count above zero is enough, as in "0,0,12,0". A field that cannot be parsed also counts
    // as fired, so the interrupt is kept in doubt.
    return !count || *count > 0;
  });
}

CpuSet interrupt_cpus(unsigned irq, const KernelFiles& files) {
  const auto folder = files.proc / "irq" / std::to_string(irq);
  // The effective list names the CPUs that really receive the interrupt, the other only those
  // allowed to. The second serves when the first is missing, empty or unreadable.
  for (const char* name : {"effective_affinity_list", "smp_affinity_list"}) {
    if (const auto list = read_small_file(folder / name)) {
      if (auto cpus = parse_cpu_list(trim(*list)); !cpus.empty()) return cpus;
    }
  }
  return {};
}

// Gathers the CPUs of one or more disks through repeated `add` calls, then hands them over once
// with `take`. It keeps a reference to the `KernelFiles`, which must outlive it.
class DiskWalk {
 public:
  explicit DiskWalk(const KernelFiles& files) : files_(files), devices_root_(resolved(files.sys / "devices")) {}

  void add(const fs::path& block) {
    if (block.empty()) return;
    const auto disk = whole_disk(block);
    // Devices can share a disk: a mapped device over sda1 and sda2 reaches sda twice, and the
    // second visit stops here.
    if (!visited_.insert(disk).second) return;
    if (const auto under = entries(disk / "slaves"); !under.empty()) {
      // A layer beneath may be a partition or itself a stacked device, so each goes through `add`
      // again until a disk with nothing under it is reached.
      for (const auto& entry : under) add(resolved(entry));
      return;
    }
    // A disk with a request queue per group of CPUs completes a request on
    // the CPUs of the queue it was sent on: nowhere in particular.
    if (entries(disk / "mq").size() > 1) return;
    for (const unsigned irq : device_interrupts(resolved(disk / "device"), devices_root_)) {
      if (has_fired(irq, files_)) cpus_.merge(interrupt_cpus(irq, files_));
    }
  }

  CpuSet take() { return std::move(cpus_); }

 private:
  const KernelFiles& files_;
  const fs::path devices_root_;
  std::set<fs::path> visited_;
  CpuSet cpus_;
};

}  // namespace

CpuSet parse_cpu_list(std::string_view text) {
  CpuSet cpus;
  for (const std::string_view range : comma_fields(text)) {
    const auto dash = range.find('-');
    const auto first = parse_unsigned(range.substr(0, dash));
    const auto last = dash == std::string_view::npos ? first : parse_unsigned(range.substr(dash + 1));
    // One bad field voids the whole list, so "0-3,x" gives no CPUs rather than four. The upper
    // bound also keeps the loop below short and its counter from wrapping.
    if (!first || !last || *last < *first || *last >= CPU_SETSIZE) return {};
    for (unsigned cpu = *first; cpu <= *last; ++cpu) cpus.insert(static_cast<int>(cpu));
  }
  return cpus;
}

CpuSet block_device_interrupt_cpus(unsigned major, unsigned minor, const KernelFiles& files) {
  DiskWalk walk(files);
  // The entry named after the numbers, such as "8:1", is a link to the device's folder. When there
  // is none, the empty path makes `add` do nothing.
  walk.add(resolved(files.sys / "dev/block" / (std::to_string(major) + ":" + std::to_string(minor))));
  return walk.take();
}

CpuSet disk_interrupt_cpus(const fs::path& file, const KernelFiles& files) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return {};
  // `st_dev` is the device of the file system holding the file, even when the file is itself a
  // device node.
  return block_device_interrupt_cpus(major(status.st_dev), minor(status.st_dev), files);
}

CpuSet thread_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return {};
  CpuSet cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.insert(cpu);
  }
  return cpus;
}

CpuSet cpus_kept(const CpuSet& allowed, const CpuSet& avoided) {
  CpuSet kept;
  // Both sets are sorted, as this algorithm requires. From {0,1,2,3}, avoiding {2,3} keeps {0,1};
  // avoiding {1,2,3} would leave only {0}, so all four are returned.
  std::ranges::set_difference(allowed, avoided, std::inserter(kept, kept.end()));
  return kept.size() < kMinKeptCpus ? allowed : kept;
}

bool set_thread_cpus(const CpuSet& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (const int cpu : cpus) {
    // Checked for every CPU before the system call, so a number out of range changes nothing for
    // the thread.
    if (cpu < 0 || cpu >= CPU_SETSIZE) return false;
    CPU_SET(cpu, &set);
  }
  return !cpus.empty() && sched_setaffinity(0, sizeof set, &set) == 0;
}

}  // namespace pos
