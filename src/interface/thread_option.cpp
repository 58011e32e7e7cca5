#include <Rcpp.h>

#include "interface/thread_option.h"
#include "interface/routines.h"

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
  // More threads than processors would only take turns: the count is capped.
  set_kernel_threads(threads >= static_cast<double>(available_threads()) ? available_threads()
                                                                          : static_cast<int>(threads));
}

void stop_thread_option_helpers() { stop_kernel_threads(); }

// Joins the helper threads (the namespace is being unloaded); a later pass
// starts them again.
SEXP _Quillon_stop_kernel_threads_cpp() {
  stop_kernel_threads();
  return R_NilValue;
}

// c(threads, available, helpers): the thread count the option gives now, the
// processors the process may run on, and the helper threads started so far.
SEXP _Quillon_kernel_threads_cpp() {
  BEGIN_RCPP
  apply_thread_option();
  return Rcpp::wrap(Rcpp::IntegerVector::create(kernel_threads(), available_threads(), started_helper_threads()));
  END_RCPP
}
