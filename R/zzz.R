# The package's load hooks: the thread option's default on loading, and the
# helper threads stopped before the library is unloaded (R/threads.R).

.onUnload <- function(libpath) {
    # The helper threads run code of the library: they end before it can go.
    try(.Call(`_Quillon_stop_kernel_threads_cpp`), silent = TRUE)
    invisible()
}

.onLoad <- function(libname, pkgname) {
  if (is.null(getOption("quillon.threads")))
    options(quillon.threads = default_kernel_threads())
  invisible()
}
