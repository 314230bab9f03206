// Jobs run side by side: each once, whatever threads can be had, and an
// exception a job throws comes out after every job has ended.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "platform/dos.h"

namespace {

// The allocation that is to fail, counted from when it is set (0: none).
std::atomic<long> allocationsToFail{0};

}  // namespace

// This test program's allocations, one of which can be made to fail (not
// inlined: the compiler would take the free of what this new gave for a
// mismatch).
[[gnu::noinline]] void* operator new(std::size_t size) {
  long left = allocationsToFail.load();
  while (left > 0 && !allocationsToFail.compare_exchange_weak(left, left - 1)) {
  }
  if (left == 1) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

bool sameMask(const sigset_t& a, const sigset_t& b) {
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&a, sig) != sigismember(&b, sig)) return false;
  }
  return true;
}

// Starting the jobs allocates a few times (the threads, what each thread
// is handed): each allocation fails in turn. One that fails before a job
// is started fails the whole; any later one leaves its thread's job to
// the calling thread.
TEST(SideBySide, EveryJobRunsOnceWhateverThreadsCanBeHad) {
  sigset_t before;
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &before), 0);
  for (long nth = 0; nth <= 12; ++nth) {
    SCOPED_TRACE("allocation " + std::to_string(nth) + " fails");
    std::atomic<int> runs[4] = {};
    bool failed = false;
    allocationsToFail = nth;
    try {
      dos::runSideBySide(4, [&](std::size_t k) { ++runs[k]; });
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    allocationsToFail = 0;
    for (const std::atomic<int>& r : runs) EXPECT_EQ(r.load(), failed ? 0 : 1);
    sigset_t after;
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &after), 0);
    EXPECT_TRUE(sameMask(before, after)) << "the caller's signals as they were";
  }
}

TEST(SideBySide, ExceptionOfAJobComesOutAfterAllHaveRun) {
  std::atomic<int> runs{0};
  EXPECT_THROW(dos::runSideBySide(5,
                                  [&](std::size_t k) {
                                    ++runs;
                                    if (k == 1 || k == 3) throw std::runtime_error("job");
                                  }),
               std::runtime_error);
  EXPECT_EQ(runs.load(), 5);
}

}  // namespace
