# The number of threads of the per-candidate passes: the quillon.threads
# option, its help page and its default (set when the package is loaded,
# R/zzz.R).

#' Threads of the per-candidate passes
#'
#' Every routine of the package computes, at each step, one value per candidate
#' (a sensitivity or a directional derivative) in a pass over the whole candidate
#' matrix.  These passes are shared among several threads.  The option
#' \code{quillon.threads} sets their number: a single whole number, at least 1,
#' read at the start of every call.  Any other value makes every routine stop
#' with an error naming the option; \code{NULL} (the option unset) means one
#' thread.  A number larger than the processors this R process may run on is
#' used as that number of processors: more threads than processors would only
#' take turns.  The results do not depend on the number of threads: every
#' candidate's value is computed by one thread with the same arithmetic.
#'
#' The calling thread always works on the pass itself; the other threads are
#' started once, sleep between passes (they never wait by spinning) and take
#' parts of a pass while they are running.  A pass too small to pay for waking
#' them (about four million multiply-adds, a millisecond or so) runs on the calling thread alone.  So
#' when other processes keep some processors busy, more threads cost little: the
#' calling thread never waits for a part of the pass that no thread has started.
#' Exact designs (\code{design(..., runs = )}) whose passes are too small for
#' threads use a second thread for the starts of the exchange algorithm
#' instead: it runs the next starts while the calling thread runs the current
#' one, and the calling thread takes their results in order (and runs a start
#' itself rather than wait for a thread that is not running).
#' Processes forked by \code{parallel::mclapply()} start threads of their own.
#'
#' When the package is loaded and the option is unset, it is set to the number of
#' cores R may use: \code{parallel::detectCores()}, no more than the environment
#' variable \code{OMP_THREAD_LIMIT} when that is set, and no more than 2 under
#' \code{R CMD check} (when \code{_R_CHECK_LIMIT_CORES_} or
#' \code{_R_CHECK_PACKAGE_NAME_} is set).
#'
#' @name quillon.threads
#' @examples
#' old <- options(quillon.threads = 1)
#' options(old)
NULL

default_kernel_threads <- function() {
  n <- suppressWarnings(parallel::detectCores())
  if (length(n) != 1L || is.na(n) || n < 1) n <- 1L
  limit <- suppressWarnings(as.integer(Sys.getenv("OMP_THREAD_LIMIT", "")))
  if (length(limit) == 1L && !is.na(limit) && limit >= 1L) n <- min(n, limit)
  if (nzchar(Sys.getenv("_R_CHECK_LIMIT_CORES_")) || nzchar(Sys.getenv("_R_CHECK_PACKAGE_NAME_")))
    n <- min(n, 2L)
  as.integer(n)
}

# c(threads, available, helpers): the thread count the option gives now (after
# the cap), the processors this process may run on, the helper threads started.
kernel_threads_cpp <- function() .Call(`_Quillon_kernel_threads_cpp`)
