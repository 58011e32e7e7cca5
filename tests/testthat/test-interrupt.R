# A user interrupt during a long exchange run ends the call with R's interrupt
# (no error, no result) and leaves the R session usable.  The run happens in a
# child R process that is sent SIGINT once it has entered the call.

# Quadratic regression on n equally spaced points of [-1, 1].
interrupt_candidates <- function(n) {
  x <- seq(-1, 1, length.out = n)
  rbind(1, x, x^2)
}

# A call whose value the child and this session compute alike.
interrupt_probe <- list(p = 0L, idx = c(1L, 3L), w = c(0.5, 0.5), matrix_mode = 0L,
                        candidates = cbind(c(1, -1), c(1, 0), c(1, 1)), wb = diag(2), infor0 = matrix(0, 2, 2))

# Starts `routine`(args) in a child R session, interrupts it and returns what
# the child saw: "interrupt", "result" or the error message, and the value of
# the probe call made afterwards.
# `make_args`, when given, builds the arguments in the child (large inputs are
# not sent from this session).
interrupt_long_call <- function(routine, args, make_args = NULL) {
  child <- function(routine, args, probe, make_args) {
    suppressPackageStartupMessages(library(Quillon))
    f <- get(routine, envir = asNamespace("Quillon"))  # internal routines too
    if (!is.null(make_args)) args <- make_args()
    cat("calling\n")
    outcome <- tryCatch({
      do.call(f, args, quote = TRUE)
      "result"
    }, interrupt = function(i) "interrupt", error = function(e) paste("error:", conditionMessage(e)))
    list(outcome = outcome, probe = do.call(criterion_cpp, probe, quote = TRUE))
  }
  proc <- callr::r_bg(child, args = list(routine = routine, args = args, probe = interrupt_probe, make_args = make_args),
                      libpath = .libPaths(), stdout = "|", stderr = "|")
  on.exit(if (proc$is_alive()) proc$kill(), add = TRUE)

  # Wait (generously: the package may load slowly under a sanitizer) until the
  # child is about to enter the call, then give it time to get into the loop.
  started <- FALSE
  for (i in 1:240) {
    proc$poll_io(500)
    if (any(proc$read_output_lines() == "calling")) {
      started <- TRUE
      break
    }
    if (!proc$is_alive()) break
  }
  if (!started) stop("the child did not start the call: ", paste(proc$read_all_error_lines(), collapse = "\n"))
  Sys.sleep(1)
  if (!proc$is_alive()) stop("the child ended before the interrupt: ", paste(proc$read_all_error_lines(), collapse = "\n"))

  proc$interrupt()
  proc$wait(10000)
  ended <- !proc$is_alive()
  list(ended = ended, result = if (ended) proc$get_result())
}

# The long calls, one per native loop that must check for interrupts. Each
# case gives the routine and either its arguments or a function that builds
# them in the child (large inputs are not sent from this session); `ready`,
# when given, returns a reason to skip, or NULL.
interrupt_cases <- list(
  list(name = "a long appro_opt_cpp run", routine = "appro_opt_cpp",
       # tol = -1 is never reached: without the interrupt the loop runs for ever.
       args = function() {
         X <- interrupt_candidates(2001)
         list(p = 0L, wb = diag(3), matrix_mode = 0L, candidates = X, infor0 = matrix(0, 3, 3),
              init_idx = integer(), min_support = 1L, max_iter = .Machine$integer.max, tol = -1,
              verbose = FALSE, weight_method = 0L, max_add = 1L)
       }, in_child = FALSE),
  list(name = "a long compound_appro_opt_cpp run", routine = "compound_appro_opt_cpp",
       # Every candidate starts in the support: each weight optimisation works
       # on 400 points, and tol = -1 keeps the loop going.
       args = function() {
         X <- interrupt_candidates(400)
         list(candidates = list(X, X), matrix_mode = c(0L, 0L), wb = list(diag(3), rbind(c(0, 1, 0), c(0, 0, 1))),
              infor0 = list(matrix(0, 3, 3), matrix(0, 3, 3)), p = c(0L, 1L), lambda = c(0.5, 0.5),
              init_idx = 1:400, min_support = 1L, max_iter = .Machine$integer.max, tol = -1, verbose = FALSE)
       }, in_child = FALSE,
       ready = function(args) {
         small <- tryCatch(do.call(compound_appro_opt_cpp, c(args[1:6], list(c(1L, 200L, 400L), 1L, 2L, 1e-6, FALSE))),
                           error = conditionMessage)
         if (identical(small, "compound: not available yet.")) {
           "the compound engine is not built yet (compound_appro_opt_cpp: \"compound: not available yet.\")"
         }
       }),
  list(name = "a long randomized_exchange_cpp run", routine = "randomized_exchange_cpp",
       # The third parameter cannot be estimated (its regressor is zero), so no
       # pass certifies the design and the loop runs for ever: one pass of
       # 2 * 10^5 candidates per iteration.
       args = function() {
         X <- interrupt_candidates(200001)
         X[3, ] <- 0
         list(p = 0L, wb = diag(3), matrix_mode = 0L, candidates = X, infor0 = matrix(0, 3, 3),
              init_idx = integer(), efficiency = 0.999999, max_iter = .Machine$integer.max, verbose = FALSE,
              seed = 1)
       }, in_child = FALSE),
  list(name = "appro_opt_cpp's default start on a large candidate set", routine = "appro_opt_cpp",
       # 30 regressors on 10^6 candidates: the default start takes the extremes
       # of 29 rows.  Sorting every row took half a minute and more without an
       # interrupt check; the start is now one checked read of the candidates.
       args = function() {
         set.seed(1)
         n <- 1e6
         X <- rbind(1, matrix(runif(29 * n, -1, 1), 29))
         list(p = 0L, wb = diag(30), matrix_mode = 0L, candidates = X, infor0 = matrix(0, 30, 30),
              init_idx = integer(), min_support = 1L, max_iter = .Machine$integer.max, tol = -1,
              verbose = FALSE, weight_method = 0L, max_add = 1L)
       }, in_child = TRUE),
  list(name = "exact_exchange_cpp while a second thread runs starts", routine = "exact_exchange_cpp",
       # A-optimal 30-run designs from 400 starts among 4 x 10^5 candidates:
       # each start takes a tenth of a second or more, on the calling thread
       # and on a helper thread running the next starts; the whole search about
       # a minute.
       args = function() {
         set.seed(1)
         options(quillon.threads = 2)
         X <- matrix(rnorm(10 * 4e5), 10)
         list(p = 1L, wb = diag(10), matrix_mode = 0L, candidates = X, base = matrix(0, 10, 10), start_idx = 1:30,
              runs = 30L, max_count = 30L, approx_idx = 1:30, approx_w = rep(1 / 30, 30), starts = 400L, seed = 1,
              verbose = FALSE)
       }, in_child = TRUE)
)

for (case in interrupt_cases) {
  test_that(paste("an interrupt ends", case$name, "and the session stays usable"), {
    skip_on_cran()
    skip_if_quick()
    skip_if_not_installed("callr")
    run <- if (case$in_child) {
      interrupt_long_call(case$routine, list(), make_args = case$args)
    } else {
      args <- case$args()
      reason <- if (!is.null(case$ready)) case$ready(args)
      if (!is.null(reason)) skip(reason)
      interrupt_long_call(case$routine, args)
    }
    expect_true(run$ended, label = "the child ended within seconds of the interrupt")
    expect_identical(run$result$outcome, "interrupt")
    expect_identical(run$result$probe, do.call(criterion_cpp, interrupt_probe))
  })
}
