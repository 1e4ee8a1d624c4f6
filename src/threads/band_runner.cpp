#include "threads/band_runner.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace swlut {

namespace {

// ceil(quota / period) of a cgroup v2 cpu.max file, or 0 when it sets no quota.
int quotaOf(const std::string& path) {
  std::ifstream file(path);
  std::string quota;
  long long period = 0;
  if (!(file >> quota >> period) || quota == "max" || period <= 0) return 0;
  char* end = nullptr;
  const long long q = std::strtoll(quota.c_str(), &end, 10);
  if (*end != '\0' || q <= 0) return 0;
  return static_cast<int>(std::min<long long>((q + period - 1) / period, kMaxThreads));
}

// The tightest quota on the way from the process's cgroup up to the root, or 0.
int cgroupQuota() {
  std::ifstream groups("/proc/self/cgroup");
  std::string line;
  int tightest = 0;
  while (std::getline(groups, line)) {
    if (line.rfind("0::", 0) != 0) continue;  // cgroup v2's one hierarchy
    std::string group = line.substr(3);
    for (;;) {
      const int q = quotaOf("/sys/fs/cgroup" + (group == "/" ? std::string() : group) + "/cpu.max");
      if (q > 0) tightest = tightest == 0 ? q : std::min(tightest, q);
      const std::size_t slash = group.rfind('/');
      if (slash == std::string::npos || group == "/") break;
      group = slash == 0 ? "/" : group.substr(0, slash);
    }
  }
  return tightest;
}

}  // namespace

int defaultThreadCount() {
  int cpus = 1;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = std::max(1, CPU_COUNT(&set));
  const int quota = cgroupQuota();
  return std::clamp(quota > 0 ? std::min(cpus, quota) : cpus, 1, kMaxThreads);
}

int bandRowsFor(int rows, int threads) {
  const int bands = 4 * std::max(1, threads);
  return std::max(1, (rows + bands - 1) / bands);
}

void runBands(int threads, int rows, int bandRows,
              const std::function<void(int begin, int end, int worker)>& work) {
  if (rows <= 0) return;
  bandRows = std::max(1, bandRows);
  const int bands = (rows + bandRows - 1) / bandRows;
  const int workers = std::clamp(threads, 1, bands);
  if (workers == 1) {
    for (int b = 0; b < bands; ++b) work(b * bandRows, std::min(rows, (b + 1) * bandRows), 0);
    return;
  }
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::mutex errorLock;
  auto loop = [&](int worker) {
    for (int b; !failed && (b = next++) < bands;) {
      try {
        work(b * bandRows, std::min(rows, (b + 1) * bandRows), worker);
      } catch (...) {
        const std::lock_guard<std::mutex> hold(errorLock);
        if (!error) error = std::current_exception();
        failed = true;
      }
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(workers - 1));
  for (int w = 1; w < workers; ++w) {
    try {
      pool.emplace_back(loop, w);
    } catch (const std::system_error&) {
      break;  // the system has no more threads to give: fewer do the same bands
    }
  }
  loop(0);
  for (std::thread& t : pool) t.join();
  if (error) std::rethrow_exception(error);
}

void useThreadsForScaling(int threads) {
  if (threads <= 1) {
    setRowBands({});
    return;
  }
  setRowBands({threads, [threads](int rows, const std::function<void(int, int, int)>& work) {
                 runBands(threads, rows, bandRowsFor(rows, threads), work);
               }});
}

}  // namespace swlut
