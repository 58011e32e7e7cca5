#include "interface/thread_option.h"

#include <Rinternals.h>

#include <climits>
#include <cmath>
#include <stdexcept>

#include "common/threads.h"

namespace {

[[noreturn]] void fail_thread_option() {
  throw std::invalid_argument(
      "option quillon.threads must be a single whole number of threads, at least 1 (or NULL for one thread)");
}

}  // namespace

void apply_thread_option() {
  // Looking an option up allocates nothing and raises no R error.
  const SEXP value = Rf_GetOption1(Rf_install("quillon.threads"));
  if (Rf_isNull(value)) {
    set_kernel_threads(1);
    return;
  }
  if (Rf_length(value) != 1 || Rf_isObject(value)) fail_thread_option();
  double threads = 0.0;
  if (TYPEOF(value) == INTSXP) {
    const int v = INTEGER(value)[0];
    if (v == NA_INTEGER) fail_thread_option();
    threads = v;
  } else if (TYPEOF(value) == REALSXP) {
    threads = REAL(value)[0];
  } else {
    fail_thread_option();
  }
  if (!(threads >= 1.0 && threads <= static_cast<double>(INT_MAX)) || threads != std::floor(threads))
    fail_thread_option();
  set_kernel_threads(static_cast<int>(threads));
}
