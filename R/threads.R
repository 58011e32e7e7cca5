# The number of threads of the per-candidate passes: the quillon.threads
# option, its help page and its default when the package is loaded.

#' Threads of the per-candidate passes
#'
#' Every routine of the package computes, at each step, one value per candidate
#' (a sensitivity or a directional derivative) in a pass over the whole candidate
#' matrix.  These passes run on several threads where the package was built with
#' OpenMP.  The option \code{quillon.threads} sets their number: a single whole
#' number, at least 1, read at the start of every call.  Any other value makes
#' every routine stop with an error naming the option; \code{NULL} (the option
#' unset) means one thread.  The results do not depend on the number of threads:
#' every candidate's value is computed by one thread with the same arithmetic.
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

.onLoad <- function(libname, pkgname) {
  if (is.null(getOption("quillon.threads")))
    options(quillon.threads = default_kernel_threads())
  invisible()
}
