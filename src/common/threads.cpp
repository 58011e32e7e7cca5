#include "common/threads.h"

#include <atomic>

namespace {

std::atomic<int> thread_count{1};

}  // namespace

void set_kernel_threads(int threads) { thread_count.store(threads < 1 ? 1 : threads, std::memory_order_relaxed); }

int kernel_threads() { return thread_count.load(std::memory_order_relaxed); }
