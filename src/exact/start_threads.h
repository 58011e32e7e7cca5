// The starts of the exact search on the calling thread and a helper thread.
//
// Every start is a function of its number alone, so the search can run
// starts ahead of the one it needs next and take their results in order:
// the decisions (the best design, when to stop) are made on the calling
// thread from the results in start order, exactly as one thread would make
// them, and nothing depends on which thread computed a start.  The helper
// runs at most a few starts ahead; when the start the calling thread needs
// is still running on a helper the system has set aside (a busy core), the
// calling thread computes it itself instead of waiting, so the helper can
// cost a start's work at most, never a wait.
//
// Code run by a start calls start_checkpoint() where it would check for an
// interrupt: on the calling thread that is the host's interrupt check; on the
// helper it ends the start (by an exception caught here) once its result is
// no longer wanted.
#ifndef QUILLON_EXACT_START_THREADS_H
#define QUILLON_EXACT_START_THREADS_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// The host's interrupt check on the calling thread; on a helper, the end of a
// start whose result is no longer wanted.
void start_checkpoint();

namespace start_threads_detail {

// Where a start stands.
enum SlotState : int { kFree = 0, kHelper = 1, kWriting = 2, kDone = 3, kCaller = 4, kFailed = 5 };

// What start_checkpoint() watches on a helper thread.
struct Watch {
  const std::atomic<int>* slot = nullptr;
  const std::atomic<bool>* stop = nullptr;
};
void set_watch(const Watch& watch);

// Thrown by start_checkpoint() on a helper to abandon its start.
struct Abandoned {};

}  // namespace start_threads_detail

// Runs compute(s, worker) for s = 0, 1, ... and hands each result to
// accept(s, result) in start order on the calling thread, until accept
// returns false or `starts` have been accepted.  worker is 0 on the calling
// thread and 1 on the helper (each worker may keep a workspace of its own).
// The helper is started only when `helper` is true, after start 0, and only
// when start 0 took long enough (`worth`) for a thread to pay.
template <typename Result, typename Compute, typename Accept>
void run_starts(int starts, bool helper, std::chrono::microseconds worth, const Compute& compute,
                const Accept& accept) {
  using namespace start_threads_detail;
  if (starts <= 0) return;
  struct Slot {
    std::atomic<int> state{kFree};
    Result result;
  };
  std::vector<Slot> slots(static_cast<std::size_t>(starts));
  std::atomic<bool> stop{false};
  std::atomic<int> accepted{0};
  std::atomic<int> cursor{1};
  std::mutex mutex;
  std::condition_variable moved;
  // How far the helper may run ahead of the start accepted last.
  const int window = 2;
  std::thread thread;

  auto helper_loop = [&]() {
    for (;;) {
      if (stop.load(std::memory_order_acquire)) return;
      const int s = cursor.load(std::memory_order_acquire);
      if (s >= starts) return;
      if (s > accepted.load(std::memory_order_acquire) + window) {
        std::unique_lock<std::mutex> lock(mutex);
        moved.wait_for(lock, std::chrono::milliseconds(1), [&] {
          return stop.load(std::memory_order_acquire) || s <= accepted.load(std::memory_order_acquire) + window;
        });
        continue;
      }
      int expected_cursor = s;
      if (!cursor.compare_exchange_strong(expected_cursor, s + 1, std::memory_order_acq_rel)) continue;
      Slot& slot = slots[static_cast<std::size_t>(s)];
      int expected = kFree;
      if (!slot.state.compare_exchange_strong(expected, kHelper, std::memory_order_acq_rel)) continue;
      set_watch(Watch{&slot.state, &stop});
      try {
        Result result = compute(s, 1);
        expected = kHelper;
        if (slot.state.compare_exchange_strong(expected, kWriting, std::memory_order_acq_rel)) {
          slot.result = std::move(result);
          slot.state.store(kDone, std::memory_order_release);
        }
      } catch (const Abandoned&) {
      } catch (...) {
        // The calling thread computes the start itself (and meets the failure there).
        expected = kHelper;
        slot.state.compare_exchange_strong(expected, kFailed, std::memory_order_acq_rel);
      }
      set_watch(Watch());
    }
  };

  // Stops and joins the helper on every exit, an interrupt included.
  struct Join {
    std::atomic<bool>& stop;
    std::condition_variable& moved;
    std::thread& thread;
    ~Join() {
      stop.store(true, std::memory_order_release);
      moved.notify_all();
      if (thread.joinable()) thread.join();
    }
  } join{stop, moved, thread};

  // The calling thread's own computation of start s, into its slot.
  auto own = [&](int s) {
    Slot& slot = slots[static_cast<std::size_t>(s)];
    slot.result = compute(s, 0);
    slot.state.store(kDone, std::memory_order_release);
  };

  const auto began = std::chrono::steady_clock::now();
  for (int s = 0; s < starts; ++s) {
    Slot& slot = slots[static_cast<std::size_t>(s)];
    for (;;) {
      int state = slot.state.load(std::memory_order_acquire);
      if (state == kDone) break;
      if (state == kFree || state == kFailed) {
        if (slot.state.compare_exchange_strong(state, kCaller, std::memory_order_acq_rel)) {
          own(s);
          break;
        }
        continue;
      }
      if (state == kWriting) {
        std::this_thread::yield();
        continue;
      }
      // The helper is on it: take a later free start meanwhile, or else take
      // this one over (the helper abandons it at its next checkpoint).
      bool took = false;
      for (int t = s + 1; t < starts && t <= s + window && !took; ++t) {
        Slot& later = slots[static_cast<std::size_t>(t)];
        int free_state = kFree;
        if (later.state.compare_exchange_strong(free_state, kCaller, std::memory_order_acq_rel)) {
          own(t);
          took = true;
        }
      }
      if (took) continue;
      int helper_state = kHelper;
      if (slot.state.compare_exchange_strong(helper_state, kCaller, std::memory_order_acq_rel)) {
        own(s);
        break;
      }
    }
    accepted.store(s + 1, std::memory_order_release);
    moved.notify_all();
    if (!accept(s, std::move(slot.result))) break;
    if (s == 0 && helper && starts > 1 && std::chrono::steady_clock::now() - began >= worth) {
      try {
        thread = std::thread(helper_loop);
      } catch (...) {
        // No thread: the calling thread runs every start.
      }
    }
  }
}

#endif
