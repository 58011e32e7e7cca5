# Computing approximate optimal designs, and the design object.

#' Settings of the design search
#'
#' @param efficiency The certified efficiency to reach: the run stops once the
#'   lower bound on the design's efficiency against the optimum reaches it.
#'   A number in (0, 1).
#' @param max_iter The largest number of iterations (full passes over the
#'   candidates).
#' @param trace Print one progress line per iteration (iteration, support
#'   size, efficiency bound).
#' @param solver `"randomized"` (default): randomized exchange on the support
#'   and the most promising candidates, with candidates removed for good once
#'   they provably carry no weight and a Newton polish of the final weights;
#'   `"exchange"`: the classic exchange algorithm of [appro_opt_cpp()], which
#'   adds the best candidate and re-optimises all weights at every step.
#' @param seed Seed of the randomized exchange's own random numbers (R's
#'   random-number state is not used or changed).
#' @param ... Reserved; unknown settings are an error.
#' @return A list of class `quillon_control`.
#' @seealso [design()]
#' @examples
#' design_control(efficiency = 0.9999, trace = TRUE)
#' @export
design_control <- function(efficiency = 0.999999, max_iter = 1000, trace = FALSE, solver = c("randomized", "exchange"),
                           seed = 1L, ...) {
  extra <- list(...)
  if (length(extra)) {
    stop(sprintf("unknown setting(s) %s in design_control().", quote_names(names(extra) %||% "?")), call. = FALSE)
  }
  if (!is.numeric(efficiency) || length(efficiency) != 1L || !is.finite(efficiency) || efficiency <= 0 ||
      efficiency >= 1) {
    stop("'efficiency' must be a single number strictly between 0 and 1, such as 0.999999.", call. = FALSE)
  }
  if (!is.numeric(max_iter) || length(max_iter) != 1L || !is.finite(max_iter) || max_iter < 1 ||
      max_iter != round(max_iter) || max_iter > .Machine$integer.max) {
    stop("'max_iter' must be a single whole number of at least 1.", call. = FALSE)
  }
  if (!is.logical(trace) || length(trace) != 1L || is.na(trace)) stop("'trace' must be TRUE or FALSE.", call. = FALSE)
  solver <- match.arg(solver)
  if (!is.numeric(seed) || length(seed) != 1L || !is.finite(seed) || seed != round(seed) ||
      abs(seed) > .Machine$integer.max) {
    stop("'seed' must be a single whole number.", call. = FALSE)
  }
  structure(list(efficiency = efficiency, max_iter = as.integer(max_iter), trace = trace, solver = solver,
                 seed = as.integer(seed)), class = "quillon_control")
}

#' Approximate optimal design
#'
#' Computes an approximate optimal design on a candidate set: the support
#' points and the share of the observations each one gets. The run stops once
#' the certified lower bound on the design's efficiency reaches
#' `control$efficiency`, and the result always reports that bound and why the
#' run stopped.
#'
#' @section Criteria:
#' With \eqn{V = K S^{-1} K'} the covariance (per observation) of the \eqn{h}
#' combinations of interest \eqn{K} (`interest`) and \eqn{S} the total
#' information, the criterion value \eqn{\Psi} is \eqn{\ln\det(V)/h} for D and
#' \eqn{(\mathrm{tr}\,V^p/h)^{1/p}} for the order-\eqn{p} criterion (1 is A);
#' smaller is better.
#' * `"D"`: the determinant (with `interest` naming a subset: Ds-optimality).
#' * `"A"`: the mean variance of the combinations of interest.
#' * `"I"`: the average prediction variance over the candidate set (A on
#'   the combinations `chol` of the candidates' mean point information).
#' * `"c"`: the variance of one combination (`interest` a numeric vector of
#'   coefficients, or one parameter name).
#' * an integer order \eqn{p \ge -1} of Kiefer's \eqn{\phi_p} family (0 is D,
#'   1 is A). Orders below -1 are refused: the criterion is not concave there
#'   and no design could be certified. Order -1, and any problem whose optimum
#'   is singular, can be certified only where base information keeps the total
#'   information nonsingular; otherwise the run stops at `max_iter` and
#'   reports the bound it reached.
#'
#' @section Efficiency bound:
#' With \eqn{d(x)} the sensitivity of candidate \eqn{x} (see
#' [sensitivity()]), the efficiency of the design against the optimum
#' (\eqn{\exp(\Psi^* - \Psi)} for D, \eqn{\Psi^*/\Psi} otherwise) is at least
#' \eqn{h/(h + \max d)} for D and \eqn{\Psi/(\Psi + \max d)} for the other
#' orders. The bound holds with base information too.
#'
#' @section Designs in stages:
#' `prior` is an earlier design run with `n_prior` observations, or the
#' matrix of the total information of the earlier observations; `n` is the
#' number of observations of the stage being planned. The base information is
#' `n_prior / n` times the earlier design's information (or the matrix divided
#' by `n`), and the design found is the best continuation.
#'
#' @param x A candidate set from [candidates()], or, for a compound design, a
#'   named list of objectives from [objective()] (or a list of candidate sets
#'   from [candidates()] with a matrix `theta`).
#' @param criterion `"D"`, `"A"`, `"I"`, `"c"` or an integer order \eqn{p
#'   \ge -1}.
#' @param interest The combinations of interest: parameter names, or a
#'   numeric matrix whose rows are linear combinations (columns named after
#'   the parameters, or in their order). Default: all parameters.
#' @param prior An earlier design ([design()] or [as_design()] on the same
#'   candidate set), or the total information matrix of earlier observations.
#' @param n_prior The number of observations of the earlier design.
#' @param n The number of observations of the stage being planned.
#' @param control Settings from [design_control()].
#' @param lambda For compound designs: the weights of the objectives, or
#'   `"maximin"` (see [objective()]).
#' @return An object of class `quillon_design`: `$points` (the support in the
#'   design variables with a `weight` column), `$index` (rows of the candidate
#'   set), `$weight`, `$criterion`, `$value`, `$efficiency` (the certified
#'   lower bound), `$max_sensitivity`, `$iterations`, `$status` (why the run
#'   stopped), `$information` and what [verify()], [plot()][plot.quillon_design]
#'   and a later stage need.
#' @seealso [candidates()], [verify()], [efficiency()], [round_design()]
#' @examples
#' x <- candidates(~ x + I(x^2), data.frame(x = seq(-1, 1, by = 0.05)))
#' design(x)                   # 1/3 at -1, 0 and 1
#' design(x, criterion = "A")  # 1/4, 1/2, 1/4
#' design(x, "c", interest = "I(x^2)")
#' @export
design <- function(x, criterion = "D", interest = NULL, prior = NULL, n_prior = NULL, n = NULL,
                   control = design_control(), lambda = NULL) {
  call <- match.call()
  if (!inherits(control, "quillon_control")) stop("'control' must come from design_control().", call. = FALSE)
  if (inherits(x, "quillon_region_candidates")) {
    return(region_design(x, criterion, interest, prior, n_prior, n, control, lambda, call))
  }
  if (inherits(x, "quillon_candidates_list") || (is.list(x) && !inherits(x, "quillon_candidates") &&
                                                 !is.data.frame(x) && length(x) > 0L)) {
    return(compound_design(x, criterion = criterion, interest = interest, lambda = lambda, control = control,
                           call = call))
  }
  if (!inherits(x, "quillon_candidates")) {
    stop("'x' must be a candidate set from candidates() (or a list of objectives for a compound design).",
         call. = FALSE)
  }
  if (!is.null(lambda)) stop("'lambda' is only used for compound designs (a list of objectives).", call. = FALSE)
  setup <- criterion_setup(x, criterion, interest, prior, n_prior, n)
  run <- solve_single(x, setup, control)
  result <- design_result(x, setup, run$index, run$weight, run$certificate)
  result$iterations <- run$iterations
  result$converged <- result$efficiency >= control$efficiency
  result$status <- stop_status(result$converged, control, run$iterations, result$efficiency)
  result$call <- call
  result
}

stop_status <- function(converged, control, iterations, bound) {
  if (converged) {
    sprintf("The efficiency target %s was reached after %d iteration%s.", format(control$efficiency, digits = 10),
            iterations, if (iterations == 1L) "" else "s")
  } else {
    sprintf(paste("Stopped at max_iter = %d iterations before the efficiency target %s was reached;",
                  "the certified efficiency is %s."), control$max_iter, format(control$efficiency, digits = 10),
            format(bound, digits = 6))
  }
}

# The solvers return list(index, weight, iterations).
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

# The classic exchange algorithm; for orders other than D its stop rule (max d
# <= tol) is turned into the efficiency target with the criterion value it
# reaches, refining tol until the bound holds.
solve_exchange <- function(x, setup, control) {
  e <- x$engine
  h <- nrow(setup$wb)
  slack <- 1 / control$efficiency - 1
  tol <- if (setup$order == 0L) 0.99 * h * slack else 1e-3
  init <- start_support(x)
  used <- 0L
  repeat {
    r <- appro_opt_cpp(setup$order, setup$wb, e$matrix_mode, e$matrix, setup$base, init, 1L,
                       control$max_iter - used, tol, control$trace, 2L, 1L)
    used <- used + r$iter
    bound <- efficiency_bound(setup$order, r$value, r$sensitivity, h)
    if (bound >= control$efficiency || used >= control$max_iter || !is.finite(r$value)) break
    tol <- min(tol / 10, 0.99 * abs(r$value) * slack)
    init <- r$index
  }
  list(index = r$index, weight = r$weight, iterations = used)
}

start_support <- function(x) {
  e <- x$engine
  n <- ncol(e$matrix)
  if (e$matrix_mode == 0L && e$m >= 2L) return(integer())
  k <- min(n, 2L * e$m + 2L)
  unique(as.integer(round(seq(1, n, length.out = k))))
}

# The design object for a support and weights under a criterion. A solver
# that certified the design passes its criterion value and largest
# sensitivity (`certificate`), which saves a pass over the candidates.
design_result <- function(x, setup, index, weight, certificate = NULL) {
  e <- x$engine
  index <- as.integer(index)
  ord <- order(index)
  index <- index[ord]
  weight <- as.numeric(weight)[ord]
  info <- design_information(e, index, weight, x$parameters)
  if (is.null(certificate)) {
    value <- criterion_cpp(setup$order, index, weight, e$matrix_mode, e$matrix, setup$wb, setup$base)
    d <- directional_deriv_cpp(setup$order, setup$wb, e$matrix_mode, e$matrix, info, setup$base)
    max_d <- if (length(d)) max(d, na.rm = TRUE) else NA_real_
  } else {
    value <- certificate$value
    max_d <- certificate$max_d
  }
  points <- x$points[index, x$variables, drop = FALSE]
  points$weight <- weight
  rownames(points) <- index
  structure(list(points = points, index = index, weight = weight, criterion = setup$label, order = setup$order,
                 interest = setup$wb, base = setup$base, information = info, value = value,
                 efficiency = efficiency_bound(setup$order, value, max_d, nrow(setup$wb)), max_sensitivity = max_d,
                 iterations = NA_integer_, status = "", converged = NA, candidates = x, prior = setup$prior,
                 n_prior = setup$n_prior, n = setup$n, call = NULL),
            class = "quillon_design")
}

# sum_i w_i I(x_i) for a support.
design_information <- function(engine, index, weight, parameters) {
  X <- engine$matrix[, index, drop = FALSE]
  m <- engine$m
  if (engine$matrix_mode == 0L) {
    info <- X %*% (weight * t(X))
  } else {
    info <- matrix(X %*% weight, m, m)
  }
  info <- (info + t(info)) / 2
  dimnames(info) <- list(parameters, parameters)
  info
}
