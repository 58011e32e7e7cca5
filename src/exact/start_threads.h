// The starts of the exact search on the calling thread and a helper thread.
//
// Every start is a function of its number alone, so the search can run
// starts ahead of the one it needs next and take their results in order:
// the decisions (the best design, when to stop) are made on the calling
// thread from the results in start order, exactly as one thread would make
// them, and nothing depends on which thread computed a start.  The helper
// runs at most a few starts ahead.  When the start the calling thread needs
// next is still running on the helper, the calling thread runs a later start
// meanwhile and, at its checkpoints, takes the helper's results as they come
// (ending its own start at once when they end the search); when no later
// start is free, it computes the needed start itself (the system may have set
// the helper aside on a busy core).  The helper can thus cost a start's work
// at most, never a wait.
//
// Code run by a start calls start_checkpoint() where it would check for an
// interrupt: on the calling thread that is the host's interrupt check (and
// the moment to take finished results); on the helper it ends the start (by
// an exception caught here) once its result is no longer wanted.
#ifndef QUILLON_EXACT_START_THREADS_H
#define QUILLON_EXACT_START_THREADS_H

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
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

// What start_checkpoint() watches: on a helper thread its start's slot and
// the stop flag; on the calling thread, what to do after the interrupt check.
struct Watch {
  const std::atomic<int>* slot = nullptr;
  const std::atomic<bool>* stop = nullptr;
  const std::function<void()>* on_caller = nullptr;
};
void set_watch(const Watch& watch);

// Thrown by start_checkpoint() on a helper to abandon its start.
struct Abandoned {};

// Thrown on the calling thread when a result taken at a checkpoint ends the
// search: the start it was running is no longer wanted.
struct Stopped {};

}  // namespace start_threads_detail

// Runs compute(s, worker) for s = 0, 1, ... and hands each result to
// accept(s, result) in start order on the calling thread, until accept
// returns false or `starts` have been accepted.  worker is 0 on the calling
// thread and 1 on the helper (each worker may keep a workspace of its own).
// The helper is started only when `helper` is true, and only once start 0
// has taken long enough (`worth`) for a thread to pay.
template <typename Result, typename Compute, typename Accept>
void run_starts(int starts, bool helper, std::chrono::microseconds worth, const Compute& compute,
                const Accept& accept) {
  using namespace start_threads_detail;
  if (starts <= 0) return;
  struct Slot {
    std::atomic<int> state{kFree};
    Result result;
  };
  // The slots, in blocks made as the starts get near them (a search may be
  // asked for as many starts as an int holds and end after a few): the
  // calling thread makes the blocks up to `window` starts past the one it
  // accepts next before it publishes that start as accepted, and the helper
  // goes no further than `window` past it.
  constexpr int kBlock = 1024;
  std::vector<std::unique_ptr<Slot[]>> blocks(static_cast<std::size_t>((starts - 1) / kBlock) + 1);
  auto slot_at = [&](int s) -> Slot& { return blocks[static_cast<std::size_t>(s / kBlock)][s % kBlock]; };
  std::size_t made = 0;  // blocks made so far, in order
  auto make_slots_to = [&](long long s) {
    const std::size_t needed = static_cast<std::size_t>(std::min<long long>(s, starts - 1) / kBlock) + 1;
    for (; made < needed; ++made) blocks[made].reset(new Slot[kBlock]);
  };
  std::atomic<bool> stop{false};
  std::atomic<int> accepted{0};
  std::atomic<int> cursor{1};
  std::mutex mutex;
  std::condition_variable moved;
  // How far the helper may run ahead of the start accepted last.
  const int window = 2;
  make_slots_to(window);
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
      Slot& slot = slot_at(s);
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

  const auto began = std::chrono::steady_clock::now();
  int next = 0;        // the start to accept next
  int computing = -1;  // the start the calling thread is computing
  bool stopped = false;

  // The helper starts once start 0 has taken `worth` (checked at its
  // checkpoints and at its end): then the starts are long enough for a thread
  // to pay, and the helper runs start 1 while start 0 ends.
  auto maybe_spawn = [&]() {
    if (!helper || starts < 2 || thread.joinable() || std::chrono::steady_clock::now() - began < worth) return;
    try {
      thread = std::thread(helper_loop);
    } catch (...) {
      // No thread: the calling thread runs every start.
    }
  };

  // Accepts the finished starts in order, up to the one being computed;
  // false once one of them ends the search.
  auto accept_ready = [&]() {
    while (!stopped && next < starts && next != computing &&
           slot_at(next).state.load(std::memory_order_acquire) == kDone) {
      Slot& slot = slot_at(next);
      accepted.store(next + 1, std::memory_order_release);
      moved.notify_all();
      const int s = next++;
      if (!accept(s, std::move(slot.result))) stopped = true;
      if (s == 0) maybe_spawn();
    }
    return !stopped;
  };

  const std::function<void()> on_caller = [&]() {
    if (computing == 0) maybe_spawn();
    if (computing > next && !accept_ready()) throw Stopped();
  };
  struct Unwatch {
    ~Unwatch() { set_watch(Watch()); }
  } unwatch;
  set_watch(Watch{nullptr, nullptr, &on_caller});

  // The calling thread's own computation of start s, into its slot; false
  // when results taken meanwhile ended the search.
  auto own = [&](int s) {
    Slot& slot = slot_at(s);
    computing = s;
    try {
      slot.result = compute(s, 0);
    } catch (const Stopped&) {
      computing = -1;
      return false;
    }
    computing = -1;
    slot.state.store(kDone, std::memory_order_release);
    return true;
  };

  while (!stopped && next < starts) {
    Slot& slot = slot_at(next);
    int state = slot.state.load(std::memory_order_acquire);
    if (state == kDone) {
      accept_ready();
      continue;
    }
    if (state == kFree || state == kFailed) {
      if (slot.state.compare_exchange_strong(state, kCaller, std::memory_order_acq_rel)) own(next);
      continue;
    }
    if (state == kWriting) {
      std::this_thread::yield();
      continue;
    }
    // The helper is on it: run a later free start meanwhile, or else take this
    // one over (the helper abandons it at its next checkpoint).
    bool took = false;
    for (int t = next + 1; t < starts && t <= next + window && !took; ++t) {
      Slot& later = slot_at(t);
      int free_state = kFree;
      if (later.state.compare_exchange_strong(free_state, kCaller, std::memory_order_acq_rel)) {
        own(t);
        took = true;
      }
    }
    if (took) continue;
    int helper_state = kHelper;
    if (slot.state.compare_exchange_strong(helper_state, kCaller, std::memory_order_acq_rel)) own(next);
  }
}

#endif
