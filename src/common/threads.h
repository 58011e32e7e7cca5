// The number of threads of the per-candidate passes.
//
// A plain setting with no dependence on the host: the interface layer sets it
// at the start of every call from the host's option, and the passes read it.
// Results never depend on it: every candidate's value is computed by one
// thread with the same arithmetic whatever the count.
#ifndef QUILLON_COMMON_THREADS_H
#define QUILLON_COMMON_THREADS_H

// Sets the thread count; values below 1 mean 1.
void set_kernel_threads(int threads);

// The thread count last set (1 until it is set).
int kernel_threads();

#endif
