#include "common/threads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif
#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#define QUILLON_HAVE_GETPID 1
#endif

namespace {

std::atomic<int> thread_count{1};

// The work of a pass is claimed through one 64-bit word: a pass number in the
// high bits and the next unclaimed chunk in the low bits.  A claim is a
// compare-and-swap from (pass, c) to (pass, c + 1), so it succeeds only while
// the pass it was read for is still the current one.  Between passes the word
// holds (new pass, kClosed): nothing can be claimed while the pass's
// description is written.
constexpr int kChunkBits = 40;
constexpr std::uint64_t kChunkMask = (std::uint64_t{1} << kChunkBits) - 1;
constexpr std::uint64_t kClosed = kChunkMask;

// Spins and yields of the calling thread on the last chunks before it sleeps.
constexpr int kCallerSpins = 2000;
constexpr int kCallerYields = 2000;

inline void cpu_relax() {
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
  __builtin_ia32_pause();
#endif
}

class ChunkPool {
 public:
  ~ChunkPool() { stop(); }

  void run(std::size_t chunks, int threads, ChunkBody body, void* context) {
    if (threads <= 1 || chunks <= 1 || chunks >= kClosed) {
      for (std::size_t c = 0; c < chunks; ++c) body(context, c);
      return;
    }
    const int helpers = std::min<int>(threads - 1, static_cast<int>(std::min<std::size_t>(chunks - 1, 1 << 20)));
    start_helpers(helpers);
    // Publish the pass: closed while it is described, then open at chunk 0.
    const std::uint64_t pass = (state_.load(std::memory_order_relaxed) >> kChunkBits) + 1;
    state_.store((pass << kChunkBits) | kClosed, std::memory_order_seq_cst);
    total_.store(chunks, std::memory_order_relaxed);
    body_.store(body, std::memory_order_relaxed);
    context_.store(context, std::memory_order_relaxed);
    wanted_.store(helpers, std::memory_order_relaxed);
    done_.store(0, std::memory_order_relaxed);
    state_.store(pass << kChunkBits, std::memory_order_release);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++sequence_;
    }
    wake_.notify_all();

    // The caller's share: whatever the helpers have not taken.
    std::size_t mine = 0;
    std::size_t chunk;
    while (claim(chunk)) {
      body(context, chunk);
      ++mine;
    }
    if (mine) done_.fetch_add(mine, std::memory_order_acq_rel);
    // Chunks taken by helpers and still running (a chunk is short): spin
    // briefly, then yield the processor (so that a helper waiting for it can
    // run, while this thread keeps its place), and sleep only when a helper
    // has been kept from running for long.
    for (int spin = 0; spin < kCallerSpins; ++spin) {
      if (done_.load(std::memory_order_acquire) == chunks) return;
      cpu_relax();
    }
    for (int turn = 0; turn < kCallerYields; ++turn) {
      if (done_.load(std::memory_order_acquire) == chunks) return;
      std::this_thread::yield();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return done_.load(std::memory_order_acquire) == chunks; });
  }

  int started() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(helpers_.size());
  }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : helpers_)
      if (t.joinable()) t.join();
    helpers_.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
  }

 private:
  // Takes the next chunk of the current pass, if there is one.
  bool claim(std::size_t& chunk) {
    std::uint64_t s = state_.load(std::memory_order_acquire);
    for (;;) {
      const std::uint64_t next = s & kChunkMask;
      if (next == kClosed || next >= total_.load(std::memory_order_relaxed)) return false;
      if (state_.compare_exchange_weak(s, s + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
        chunk = static_cast<std::size_t>(next);
        return true;
      }
    }
  }

  void start_helpers(int wanted) {
    if (static_cast<int>(helpers_.size()) >= wanted) return;
    std::lock_guard<std::mutex> lock(mutex_);
    try {
      while (static_cast<int>(helpers_.size()) < wanted) {
        const int index = static_cast<int>(helpers_.size());
        helpers_.emplace_back([this, index] { helper_loop(index); });
      }
    } catch (...) {
      // A thread the system refuses: the pass runs on those already started
      // (at worst on the calling thread alone).
    }
  }

  void helper_loop(int index) {
    std::uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || sequence_ != seen; });
        if (stopping_) return;
        seen = sequence_;
      }
      if (index >= wanted_.load(std::memory_order_relaxed)) continue;
      // The claims succeed for the current pass, whose description was written
      // before it opened; the caller waits for these chunks, so the context is
      // alive.  Their count is added once, when nothing is left to claim.
      std::size_t chunk, mine = 0;
      const ChunkBody body = body_.load(std::memory_order_relaxed);
      void* const context = context_.load(std::memory_order_relaxed);
      const std::size_t total = total_.load(std::memory_order_relaxed);
      while (claim(chunk)) {
        body(context, chunk);
        ++mine;
      }
      if (mine && done_.fetch_add(mine, std::memory_order_acq_rel) + mine == total) {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_.notify_all();
      }
    }
  }

  // The claimed word, the count of chunks done and the pass's description each
  // on a cache line of its own: claims and counts do not move the others'.
  alignas(64) std::atomic<std::uint64_t> state_{0};
  alignas(64) std::atomic<std::size_t> done_{0};
  alignas(64) std::atomic<std::size_t> total_{0};
  std::atomic<ChunkBody> body_{nullptr};
  std::atomic<void*> context_{nullptr};
  std::atomic<int> wanted_{0};

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  std::uint64_t sequence_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> helpers_;
};

// The pool of this process.  A child made by fork() has none of its parent's
// helpers (and may have inherited a locked mutex): it starts a pool of its own
// and leaves the parent's untouched.
ChunkPool* pool_instance = nullptr;
#ifdef QUILLON_HAVE_GETPID
pid_t pool_pid = 0;
#endif
ChunkPool& pool() {
#ifdef QUILLON_HAVE_GETPID
  const pid_t pid = getpid();
  if (pool_instance == nullptr || pool_pid != pid) {
    pool_instance = new ChunkPool();
    pool_pid = pid;
  }
#else
  if (pool_instance == nullptr) pool_instance = new ChunkPool();
#endif
  return *pool_instance;
}

int count_available() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n >= 1) return n;
  }
#endif
  const unsigned n = std::thread::hardware_concurrency();
  return n >= 1 ? static_cast<int>(n) : 1;
}

}  // namespace

int available_threads() {
  static const int n = count_available();
  return n;
}

void set_kernel_threads(int threads) {
  const int t = std::max(1, std::min(threads, available_threads()));
  thread_count.store(t, std::memory_order_relaxed);
}

int kernel_threads() { return thread_count.load(std::memory_order_relaxed); }

void run_chunks(std::size_t chunks, int threads, ChunkBody body, void* context) {
  if (threads <= 1 || chunks <= 1) {
    for (std::size_t c = 0; c < chunks; ++c) body(context, c);
    return;
  }
  pool().run(chunks, std::min(threads, available_threads()), body, context);
}

void stop_kernel_threads() {
#ifdef QUILLON_HAVE_GETPID
  // Only the process that started the helpers can join them.
  if (pool_instance != nullptr && pool_pid == getpid()) pool_instance->stop();
#else
  if (pool_instance != nullptr) pool_instance->stop();
#endif
}

int started_helper_threads() {
#ifdef QUILLON_HAVE_GETPID
  if (pool_instance == nullptr || pool_pid != getpid()) return 0;
#else
  if (pool_instance == nullptr) return 0;
#endif
  return pool_instance->started();
}
