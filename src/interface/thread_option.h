// The R option quillon.threads, read at the start of every .Call.
#ifndef QUILLON_INTERFACE_THREAD_OPTION_H
#define QUILLON_INTERFACE_THREAD_OPTION_H

// Sets the thread count of the per-candidate passes (common/threads.h) from
// getOption("quillon.threads"): a single whole number >= 1, integer or double,
// used up to the number of processors the process may run on.  Unset (NULL)
// means one thread.  Any other value fails with a std::invalid_argument naming
// the option, before any work is done.
void apply_thread_option();

// Joins the helper threads (the library is being unloaded).
void stop_thread_option_helpers();

#endif
