// The threads of the per-candidate passes.
//
// A plain setting with no dependence on the host: the interface layer sets the
// count at the start of every call from the host's option, and the passes read
// it.  Results never depend on it: every candidate's value is computed by one
// thread with the same arithmetic whatever the count.
//
// The passes share out their work with run_chunks below: the calling thread
// works through the chunks itself, and helper threads (started once, asleep
// between passes, never spinning) take chunks from the same counter while
// they are awake.  A helper that the system does not schedule (a core busy
// with another process) therefore never holds the caller back by more than
// the chunk it has taken; the caller never waits for a chunk nobody started.
#ifndef QUILLON_COMMON_THREADS_H
#define QUILLON_COMMON_THREADS_H

#include <cstddef>

// Sets the thread count; values below 1 mean 1, values above
// available_threads() mean available_threads().
void set_kernel_threads(int threads);

// The thread count last set (1 until it is set).
int kernel_threads();

// The processors this process may run on (at least 1).
int available_threads();

// One chunk of a pass: body(context, chunk).  Must not throw and must not use
// host services (it may run on a helper thread).
using ChunkBody = void (*)(void* context, std::size_t chunk);

// Runs body(context, c) once for every c in [0, chunks), on the calling thread
// and up to threads - 1 helpers, and returns when all have run.  With
// threads <= 1 or a single chunk everything runs on the calling thread and no
// helper is woken.
void run_chunks(std::size_t chunks, int threads, ChunkBody body, void* context);

// Stops and joins the helpers (when the library is unloaded).
void stop_kernel_threads();

// Helper threads currently started (for tests and benchmarks).
int started_helper_threads();

#endif
