# Approximate designs, the base kind (class quillon_design): the certified
# optimum for a criterion set-up from the solver of the design space
# (space_solve(), R/design-space.R), the design object of a support and its
# weights, and the single-criterion solvers on a finite candidate set.

# The certified approximate optimum for a criterion set-up, from the run of
# the space's solver (space_solve(), R/design-space.R).
approximate_design <- function(x, setup, control, call = NULL, run = space_solve(x, setup, control)) {
  result <- design_result(x, setup, run$at, run$weight, run$certificate)
  result$iterations <- run$iterations
  result$converged <- result$efficiency >= control$efficiency && run$settled
  result$search <- run$search
  result$status <- approximate_status(result, control, run)
  result$call <- call
  result
}

# The solvers return list(index, weight, iterations, certificate): the
# certificate is the engine's criterion value and largest sensitivity at the
# design it returns.
solve_single <- function(x, setup, control) {
  if (control$solver == "randomized") {
    return(solve_randomized(x, setup, control))
  }
  solve_exchange(x, setup, control)
}

solve_randomized <- function(x, setup, control) {
  e <- x$engine
  r <- randomized_exchange_cpp(setup$order, setup$wb, e$matrix_mode, e$matrix, setup$base, integer(),
                               control$efficiency, control$max_iter, control$trace, control$seed)
  list(index = r$index, weight = r$weight, iterations = r$iter,
       certificate = if (isTRUE(r$converged)) list(value = r$value, max_d = r$max_d))
}

# The classic exchange algorithm, run until its design is certified
# (R/refine.R).
solve_exchange <- function(x, setup, control) {
  e <- x$engine
  h <- nrow(setup$wb)
  slack <- 1 / control$efficiency - 1
  r <- refine_until_certified(
    function(init, max_iter, tol) {
      appro_opt_cpp(setup$order, setup$wb, e$matrix_mode, e$matrix, setup$base, init, 1L, max_iter, tol,
                    control$trace, 2L, 1L)
    },
    function(r) single_bound(setup$order, r$value, r$sensitivity, h),
    tol = if (setup$order == 0L) 0.99 * h * slack else 1e-3, init = start_support(x), control = control)
  list(index = r$index, weight = r$weight, iterations = r$iter,
       certificate = if (is.finite(r$value)) list(value = r$value, max_d = r$sensitivity))
}

start_support <- function(x) {
  e <- x$engine
  n <- ncol(e$matrix)
  if (e$matrix_mode == 0L && e$m >= 2L) return(integer())
  k <- min(n, 2L * e$m + 2L)
  unique(as.integer(round(seq(1, n, length.out = k))))
}

# The design object for a support and weights under a criterion. A solver
# passes the criterion value and largest sensitivity it computed at the
# design (`certificate`); a design given by the user gets them here: the
# value from the engine, the largest sensitivity from the space's search
# (R/design-space.R), which also says how it was found ($search).
design_result <- function(x, setup, at, weight, certificate = NULL) {
  support <- space_sort(x, at, weight)
  index <- support$index
  weight <- support$weight
  engine <- engine_at(x, support$at)
  info <- design_information(engine, seq_along(index), weight, x$parameters)
  search <- NULL
  if (is.null(certificate)) {
    cert <- design_certificate(engine, setup$order, setup$wb, setup$base, seq_along(index), weight, info,
                               sensitivities = FALSE)
    found <- space_search(x, single_sensitivity(x, setup, info), support$at)
    certificate <- list(value = cert$value, max_d = found$max_d)
    search <- found$search
  }
  d <- new_design(list(points = space_points(x, support$at, x$variables, list(weight = weight)), index = index,
                       weight = weight, criterion = setup$label, order = setup$order, interest = setup$wb,
                       base = setup$base, information = info, value = certificate$value,
                       efficiency = single_bound(setup$order, certificate$value, certificate$max_d, nrow(setup$wb)),
                       max_sensitivity = certificate$max_d, candidates = x, prior = setup$prior,
                       n_prior = setup$n_prior, n = setup$n))
  d$search <- search
  if (!identical(support$at, index)) d$at <- support$at
  d
}
