#include "common/output_pages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

// Below this size the faults cost little beside the pass.
constexpr std::size_t kMinimumBytes = std::size_t{4} << 20;
constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
constexpr std::uintptr_t kPage = 4096;

}  // namespace

void prepare_output_pages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (data == nullptr || bytes < kMinimumBytes) return;
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t end = begin + bytes;
  // Large pages only for the whole 2 MB pages inside the buffer: the memory
  // around it belongs to other allocations.
  const std::uintptr_t large_begin = (begin + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t large_end = end & ~(kLargePage - 1);
  if (large_end > large_begin) {
    (void)madvise(reinterpret_cast<void*>(large_begin), large_end - large_begin, MADV_HUGEPAGE);
  }
#if defined(MADV_POPULATE_WRITE)
  const std::uintptr_t page_begin = (begin + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t page_end = end & ~(kPage - 1);
  if (page_end > page_begin) {
    (void)madvise(reinterpret_cast<void*>(page_begin), page_end - page_begin, MADV_POPULATE_WRITE);
  }
#endif
#else
  (void)data;
  (void)bytes;
#endif
}
