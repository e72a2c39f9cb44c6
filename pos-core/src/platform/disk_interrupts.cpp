#include "pos-core/src/platform/disk_interrupts.hpp"

#include <sched.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "pos-core/src/base/text.hpp"

namespace pos {

namespace {

namespace fs = std::filesystem;

// A mapped device over mapped devices goes no deeper than this.
constexpr int kMaxStackDepth = 8;
constexpr std::size_t kMinKeptCpus = 2;

std::optional<std::string> read_small_file(const fs::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

std::optional<unsigned> parse_unsigned(std::string_view text) {
  unsigned value = 0;
  const auto* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc{} || at != end) return std::nullopt;
  return value;
}

fs::path resolved(const fs::path& path) {
  std::error_code error;
  auto real = fs::canonical(path, error);
  return error ? fs::path{} : real;
}

// A partition's interrupts are its disk's.
fs::path whole_disk(const fs::path& block) {
  std::error_code error;
  return fs::exists(block / "partition", error) ? block.parent_path() : block;
}

// The interrupts of the nearest device at or above `device` that has any:
// its message-signalled ones, or else its one wired line.
std::vector<unsigned> device_interrupts(fs::path device, const fs::path& devices_root) {
  std::vector<unsigned> interrupts;
  if (devices_root.empty()) return interrupts;
  for (; !device.empty() && device != devices_root && device.native().starts_with(devices_root.native());
       device = device.parent_path()) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(device / "msi_irqs", error)) {
      if (const auto irq = parse_unsigned(entry.path().filename().native())) interrupts.push_back(*irq);
    }
    if (!interrupts.empty()) return interrupts;
    if (const auto line = read_small_file(device / "irq")) {
      if (const auto irq = parse_unsigned(trim(*line)); irq && *irq > 0) return {*irq};
    }
  }
  return interrupts;
}

// False only when the kernel's counts say the interrupt never fired.
bool has_fired(unsigned irq, const KernelFiles& files) {
  const auto counts = read_small_file(files.sys / "kernel/irq" / std::to_string(irq) / "per_cpu_count");
  if (!counts) return true;
  std::string_view rest = trim(*counts);
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const auto count = parse_unsigned(rest.substr(0, comma));
    if (!count || *count > 0) return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

CpuSet interrupt_cpus(unsigned irq, const KernelFiles& files) {
  const auto folder = files.proc / "irq" / std::to_string(irq);
  for (const char* name : {"effective_affinity_list", "smp_affinity_list"}) {
    if (const auto list = read_small_file(folder / name)) {
      if (auto cpus = parse_cpu_list(trim(*list)); !cpus.empty()) return cpus;
    }
  }
  return {};
}

void collect_block_cpus(const fs::path& block, const KernelFiles& files, int depth, CpuSet& cpus) {
  if (block.empty() || depth > kMaxStackDepth) return;
  const auto disk = whole_disk(block);
  std::error_code error;
  bool stacked = false;
  for (const auto& entry : fs::directory_iterator(disk / "slaves", error)) {
    stacked = true;
    collect_block_cpus(resolved(entry.path()), files, depth + 1, cpus);
  }
  if (stacked) return;
  const auto device = resolved(disk / "device");
  if (device.empty()) return;
  for (const unsigned irq : device_interrupts(device, resolved(files.sys / "devices"))) {
    if (has_fired(irq, files)) cpus.merge(interrupt_cpus(irq, files));
  }
}

}  // namespace

CpuSet parse_cpu_list(std::string_view text) {
  CpuSet cpus;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const auto range = text.substr(0, comma);
    const auto dash = range.find('-');
    const auto first = parse_unsigned(range.substr(0, dash));
    const auto last = dash == std::string_view::npos ? first : parse_unsigned(range.substr(dash + 1));
    if (!first || !last || *last < *first || *last >= CPU_SETSIZE) return {};
    for (unsigned cpu = *first; cpu <= *last; ++cpu) cpus.insert(static_cast<int>(cpu));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return cpus;
}

CpuSet block_device_interrupt_cpus(unsigned major, unsigned minor, const KernelFiles& files) {
  CpuSet cpus;
  collect_block_cpus(resolved(files.sys / "dev/block" / (std::to_string(major) + ":" + std::to_string(minor))), files,
                     0, cpus);
  return cpus;
}

CpuSet disk_interrupt_cpus(const fs::path& file, const KernelFiles& files) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return {};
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
  std::ranges::set_difference(allowed, avoided, std::inserter(kept, kept.end()));
  return kept.size() < kMinKeptCpus ? allowed : kept;
}

bool keep_thread_off(const CpuSet& cpus) {
  const CpuSet allowed = thread_cpus();
  const CpuSet kept = cpus_kept(allowed, cpus);
  if (kept == allowed) return false;
  cpu_set_t set;
  CPU_ZERO(&set);
  for (const int cpu : kept) CPU_SET(cpu, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

}  // namespace pos
