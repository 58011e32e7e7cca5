/*
 * Decides at each checkpoint whether a start goes on, from a per-thread watch: a null slot, also
 * the default, means interrupt check and optional callback, otherwise stop flag and slot state.
 */
#include "exact/start_threads.h"

#include "host.h"

namespace start_threads_detail {

namespace {
thread_local Watch current;
}  // namespace

void set_watch(const Watch& watch) { current = watch; }

}  // namespace start_threads_detail

void start_checkpoint() {
  using namespace start_threads_detail;
  if (current.slot == nullptr) {
    host::check_interrupt();
    if (current.on_caller != nullptr) (*current.on_caller)();
    return;
  }
  if (current.stop->load(std::memory_order_acquire) || current.slot->load(std::memory_order_acquire) != kHelper)
    throw Abandoned();
}
