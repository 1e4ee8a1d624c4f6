#include "threads/band_runner.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "run_program.h"
#include "swlut.h"

namespace swlut {
namespace {

using Work = std::function<void(int, int, int)>;

// Threads started for the call, and a pool's threads, kept from one call to the next
// (each case runs its bands three times on the same pool).
const std::vector<std::pair<const char*, std::function<void(int, int, int, const Work&)>>>&
runners() {
  static const std::vector<std::pair<const char*, std::function<void(int, int, int, const Work&)>>>
      kinds = {
          {"runBands", [](int threads, int rows, int band,
                          const Work& work) { runBands(threads, rows, band, work); }},
          {"BandPool",
           [](int threads, int rows, int band, const Work& work) {
             BandPool pool(threads);
             for (int k = 0; k < 3; ++k) pool.run(rows, band, work);
           }},
      };
  return kinds;
}

TEST(BandRunner, EveryRowOnceOnEveryThreadCount) {
  for (const auto& [name, run] : runners()) {
    for (const int threads : {1, 2, 3, 7, 64}) {
      for (const auto& size : {std::pair{1, 1}, std::pair{131, 5}, std::pair{131, 17},
                               std::pair{64, 64}, std::pair{10, 3}}) {
        const int rows = size.first;
        const int band = size.second;
        std::vector<std::atomic<int>> seen(static_cast<std::size_t>(rows));
        run(threads, rows, band, [&](int begin, int end, int worker) {
          EXPECT_LE(end - begin, band);
          EXPECT_GE(worker, 0);
          EXPECT_LT(worker, threads);
          for (int r = begin; r < end; ++r) ++seen[static_cast<std::size_t>(r)];
        });
        const int times = std::string(name) == "BandPool" ? 3 : 1;
        for (const auto& s : seen) {
          ASSERT_EQ(s.load(), times) << name << ", " << threads << " threads, " << rows;
        }
      }
    }
  }
}

TEST(BandRunner, ABandsExceptionComesBackAfterEveryThreadStops) {
  for (const auto& [name, run] : runners()) {
    std::atomic<int> running{0};
    EXPECT_THROW(run(4, 100, 3,
                     [&](int begin, int, int) {
                       ++running;
                       if (begin == 30) throw std::runtime_error("band 10");
                       --running;
                     }),
                 std::runtime_error)
        << name;
    EXPECT_EQ(running.load(), 1) << name;  // only the band that threw is left counted
  }
}

// A pool in use by one call serves another (from within a band, or from a second
// thread) with threads of its own, rather than waiting for itself.
TEST(BandRunner, APoolInUseServesAnotherCallAsWell) {
  BandPool pool(3);
  std::atomic<int> inner{0};
  pool.run(6, 1, [&](int, int, int) {
    pool.run(4, 1, [&](int begin, int end, int) { inner += end - begin; });
  });
  EXPECT_EQ(inner.load(), 24);
  std::atomic<int> rows{0};
  std::thread other([&] {
    for (int k = 0; k < 50; ++k) pool.run(10, 2, [&](int b, int e, int) { rows += e - b; });
  });
  for (int k = 0; k < 50; ++k) pool.run(10, 2, [&](int b, int e, int) { rows += e - b; });
  other.join();
  EXPECT_EQ(rows.load(), 1000);
}

// Several callers at once, each with its own count: every row once, and no worker
// number beyond the count it asked for.
TEST(BandRunner, KeptPoolsServeManyCallersAtOnce) {
  std::vector<std::thread> callers;
  std::atomic<int> wrong{0};
  for (int c = 0; c < 4; ++c) {
    callers.emplace_back([&, c] {
      const int threads = 1 + c % 3 * 2;  // 1, 3, 5, 1
      for (int k = 0; k < 40; ++k) {
        std::vector<std::atomic<int>> seen(97);
        runOnKeptPool(threads, 97, bandRowsFor(97, threads), [&](int b, int e, int worker) {
          if (worker < 0 || worker >= threads) ++wrong;
          for (int r = b; r < e; ++r) ++seen[static_cast<std::size_t>(r)];
        });
        for (const auto& n : seen) wrong += n.load() == 1 ? 0 : 1;
      }
    });
  }
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

#if !defined(__SANITIZE_THREAD__)
// A forked child has none of the pool's threads: it starts its own and finishes its
// work. (ThreadSanitizer does not take threads started after a multi-threaded fork.)
TEST(BandRunner, AKeptPoolIsStartedAgainInAForkedChild) {
  std::atomic<int> rows{0};
  runOnKeptPool(4, 64, 4, [&](int b, int e, int) { rows += e - b; });
  ASSERT_EQ(rows.load(), 64);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(20);  // a child that waits on threads it does not have dies instead
    std::atomic<int> again{0};
    runOnKeptPool(4, 64, 4, [&](int b, int e, int) { again += e - b; });
    _exit(again.load() == 64 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
#endif

TEST(BandRunner, TheDefaultIsTheCpusThisProcessMayUse) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  const int threads = defaultThreadCount();
  EXPECT_GE(threads, 1);
  EXPECT_LE(threads, CPU_COUNT(&set));
}

// The quota on a made-up cgroup v2 tree: the tightest of the group and its ancestors,
// ceil(quota / period), never above the CPUs; "max" and missing files set none.
TEST(BandRunner, TheDefaultKeepsToTheCgroupsQuota) {
  testing::ScratchDir dir;
  const std::filesystem::path d = dir.path();
  auto write = [](const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
  };
  write(d / "self-cgroup", "1:cpu:/ignored\n0::/a/b/c\n");
  write(d / "root/a/b/c/cpu.max", "max 100000\n");
  write(d / "root/a/b/cpu.max", "250000 100000\n");  // 2.5 CPUs: 3 threads
  write(d / "root/a/cpu.max", "400000 100000\n");
  const std::string groups = (d / "self-cgroup").string();
  const std::string root = (d / "root").string();
  EXPECT_EQ(defaultThreadCountOf(8, groups, root), 3);
  EXPECT_EQ(defaultThreadCountOf(2, groups, root), 2);
  write(d / "root/a/cpu.max", "50000 100000\n");  // half a CPU: still 1 thread
  EXPECT_EQ(defaultThreadCountOf(8, groups, root), 1);
  write(d / "root/a/cpu.max", "max 100000\n");
  write(d / "root/a/b/cpu.max", "max 100000\n");
  EXPECT_EQ(defaultThreadCountOf(8, groups, root), 8);
  EXPECT_EQ(defaultThreadCountOf(8, (d / "missing").string(), root), 8);
}

// After a band fails, no more bands start: a failing run stops at once.
TEST(BandRunner, BandsStopAfterAFailure) {
  for (const auto& [name, run] : runners()) {
    for (const int threads : {1, 3}) {
      std::atomic<int> started{0};
      EXPECT_THROW(run(threads, 1000, 1,
                       [&](int, int, int) {
                         ++started;
                         throw std::runtime_error("every band fails");
                       }),
                   std::runtime_error);
      EXPECT_LE(started.load(), threads) << name << ", " << threads << " threads";
    }
  }
}

// Every switch of the model at least once, on pictures whose bands end on odd rows:
// the same bytes for 1, 2, 3 and 7 threads as the plain scaling.
TEST(BandRunner, ThreadsNeverChangeASample) {
  std::mt19937 random(5);
  Picture input{53, 41, {}};
  for (int c = 0; c < 4; ++c) {
    Plane p{53, 41, std::vector<uint8_t>(53 * 41)};
    for (uint8_t& v : p.samples) v = static_cast<uint8_t>(random() & 0xFF);
    input.planes.push_back(p);
  }
  const ScalerTable h = makeScalerTable(62, 1.25, PhaseCount::k128);
  const ScalerTable v = makeScalerTable(35, 1.4, PhaseCount::k64);
  const ScalerModel models[] = {
      {},
      {SourceMapping::kCorner, Rounding::kFloor, Precision::kFull, PassOrder::kVerticalFirst,
       EdgeMode::kZero},
      {SourceMapping::kEnd, Rounding::kPairFloor, Precision::kEightBit, PassOrder::kHorizontalFirst,
       EdgeMode::kZero},
      {SourceMapping::kCentre, Rounding::kPairFloor, Precision::kFull, PassOrder::kVerticalFirst,
       EdgeMode::kReplicate},
  };
  for (const ScalerModel& model : models) {
    for (const auto& [w, hgt] : {std::pair{97, 131}, std::pair{29, 19}, std::pair{160, 7}}) {
      const Picture whole = scalePicture(input, w, hgt, h, v, model);
      for (const int threads : {1, 2, 3, 7}) {
        ASSERT_EQ(bandRowsFor(131, threads) % 2, 1);  // bands end on odd rows
        useThreadsForScaling(threads);
        const Picture banded = scalePicture(input, w, hgt, h, v, model);
        useThreadsForScaling(1);
        for (std::size_t c = 0; c < whole.planes.size(); ++c) {
          ASSERT_EQ(banded.planes[c].samples, whole.planes[c].samples)
              << threads << " threads, " << w << "x" << hgt << ", plane " << c;
        }
      }
    }
  }
}

}  // namespace
}  // namespace swlut
