// Fresh output buffers of a pass: a large buffer just allocated is backed by
// no memory yet, and each of its 4 kB pages then costs a fault when the pass
// first writes it (on some virtual machines the faults take longer than the
// pass itself).  prepare_output_pages() asks the system, where it can, for
// large pages and for all the pages at once, before the pass writes.
#ifndef QUILLON_COMMON_OUTPUT_PAGES_H
#define QUILLON_COMMON_OUTPUT_PAGES_H

#include <cstddef>

// Advice only: on systems without it, or when the system declines, nothing
// happens and the pass faults its pages in as before.  Buffers under a few
// megabytes are left alone.
void prepare_output_pages(void* data, std::size_t bytes);

#endif
