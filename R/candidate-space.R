# The finite candidate set as a design space (the protocol of
# R/design-space.R): a location is a row of the user's data frame, the
# approximate problem is solved once over every candidate, and the largest
# sensitivity is found by checking every candidate, which makes the bound a
# proof. The candidate set itself is built in R/candidates.R.

#' @exportS3Method
space_regressors.quillon_candidates <- function(x, at = NULL) {
  if (is.null(at)) return(x$engine$matrix)
  x$engine$matrix[, at, drop = FALSE]
}

#' @exportS3Method
space_points.quillon_candidates <- function(x, at, vars = x$variables, extra = list()) {
  point_rows(x, vars, at, extra)
}

#' @exportS3Method
space_locate.quillon_candidates <- function(x, points, name = "points") {
  index <- support_rows(x, points)
  if (anyDuplicated(index)) {
    stop(sprintf("'points' lists candidate %d more than once.", index[anyDuplicated(index)]), call. = FALSE)
  }
  index
}

#' @exportS3Method
# A design on other candidates (another set, or a region) is found among
# these points, where all its support points are candidates.
space_design_locations.quillon_candidates <- function(x, d) {
  if (same_candidates(d$candidates, x)) return(d$index)
  tryCatch(match_points(x, d$points), error = function(e) {
    stop(paste("'d' has support points that are not candidate points of 'reference' (", conditionMessage(e),
               "): its efficiency is measured on the reference's candidates, so they must hold its support.",
               "Measure it the other way round, or against a design on a region."), call. = FALSE)
  })
}

# Support rows in the order of the candidate set.
#' @exportS3Method
space_sort.quillon_candidates <- function(x, at, weight) {
  support <- sort_support(at, weight)
  list(at = support$index, weight = support$weight, index = support$index)
}

#' @exportS3Method
space_solve.quillon_candidates <- function(x, setup, control) {
  run <- solve_single(x, setup, control)
  list(at = run$index, weight = run$weight, certificate = run$certificate, iterations = run$iterations,
       settled = TRUE, search = NULL)
}

# Every candidate is checked: `sensitivity(NULL)` gives them all at once.
#' @exportS3Method
space_search.quillon_candidates <- function(x, sensitivity, support) {
  d <- sensitivity(NULL)
  list(max_d = largest_sensitivity(d), at = seq_along(d), d = d, certain = TRUE, search = NULL,
       sentence = candidates_checked_sentence(length(d)))
}

#' @exportS3Method
space_violators.quillon_candidates <- function(x, found, tol) {
  s <- found$d
  rows <- which(s > tol)
  rows <- rows[order(-s[rows])]
  violators <- x$points[rows, x$variables, drop = FALSE]
  violators$sensitivity <- s[rows]
  rownames(violators) <- rows
  violators
}

#' @exportS3Method
space_max_count.quillon_candidates <- function(x, max_count, runs) {
  check_max_count(max_count, runs, ncol(x$engine$matrix))
}

# The exchange algorithm over every candidate, from the efficient rounding of
# the approximate optimum; the runs stay where it puts them.
#' @exportS3Method
space_exact_runs.quillon_candidates <- function(x, setup, approx, runs, max_count, control, solved) {
  e <- x$engine
  start <- rep(approx$index, efficient_counts(approx$weight, runs))
  r <- exact_exchange_cpp(setup$order, setup$wb, e$matrix_mode, e$matrix, setup$base, start, runs, max_count,
                          approx$index, approx$weight, control$starts, control$seed, control$trace,
                          proven_value(setup$order, approx$value, approx$efficiency))
  list(at = r$index, count = r$count, value = exact_value(x, setup, r$index, r$count / runs, r$value),
       exchange = r, refined = NULL, iterations = r$exchanges, converged = TRUE)
}

# The earlier runs (whole numbers, at the rows of the earlier design on the
# same candidates) and the new ones, summed per candidate, with the engine's
# criterion value of all of them together (`whole`: no base information).
#' @exportS3Method
space_combine_runs.quillon_candidates <- function(x, whole, prior, earlier, new) {
  index <- c(prior$index, new$index)
  count <- c(as.integer(round(earlier)), new$count)
  count <- tapply(count, index, sum)
  index <- as.integer(names(count))
  count <- as.integer(count)
  keep <- count > 0L
  index <- index[keep]
  count <- count[keep]
  e <- x$engine
  value <- criterion_cpp(whole$order, index, count / sum(count), e$matrix_mode, e$matrix, whole$wb, whole$base)
  list(at = index, count = count, value = value)
}

#' @exportS3Method
space_prior.quillon_candidates <- function(x, prior, n_prior) list(prior = prior, n_prior = n_prior)

#' @exportS3Method
space_shared.quillon_candidates <- function(x, objs) check_same_points(objs)

#' @exportS3Method
space_solve_compound.quillon_candidates <- function(x, objs, lambda, control) {
  if (identical(lambda, "maximin")) return(maximin_solve(objs, control))
  compound_solve(objs, lambda, control)
}

# The compound designs of a trade-off, each solve starting from the support
# of the one before.
#' @exportS3Method
space_tradeoff.quillon_candidates <- function(x, objs, weights, control) {
  eff <- matrix(0, nrow(weights), length(objs))
  init <- NULL
  for (i in seq_len(nrow(weights))) {
    run <- compound_run(objs, stats::setNames(weights[i, ], names(objs)), control, init)
    eff[i, ] <- component_efficiencies(objs, run$index, run$weight)
    init <- run$index
  }
  list(efficiency = eff, maximin = maximin_solve(objs, control))
}

#' @exportS3Method
space_sensitivity.quillon_candidates <- function(x, sensitivity, ...) {
  check_no_dots(...)
  sensitivity(NULL)
}

#' @exportS3Method
space_title.quillon_candidates <- function(x) ""

#' @exportS3Method
space_summary.quillon_candidates <- function(x) list()

#' @exportS3Method
space_labels.quillon_candidates <- function(x, d) list(index = as.integer(d$index))

# The candidate row of each printed support point and its design variables,
# values within rounding of zero against the candidates' scale shown as 0.
#' @exportS3Method
space_support_columns.quillon_candidates <- function(x, d, vars, show, digits) {
  pts <- d$points
  cand <- x$points
  scale <- function(v) if (v %in% names(cand) && is.numeric(cand[[v]])) max(abs(cand[[v]]), na.rm = TRUE) else 0
  c(list(candidate = as.character(d$index[show])),
    stats::setNames(lapply(vars, function(v) {
      format_column(pts[show, v], digits, max(scale(v), abs(pts[[v]]), na.rm = TRUE))
    }), vars))
}

#' @exportS3Method
space_support_note.quillon_candidates <- function(x, d) print_split_note(d)

#' @exportS3Method
space_plot.quillon_candidates <- function(x, d, type, dots) FALSE

#' @exportS3Method
space_check_support.quillon_candidates <- function(x, d, broken) {
  N <- nrow(x$points)
  index <- d$index
  if (!is.numeric(index) || !length(index) || anyNA(index) || any(index != round(index)) || any(index < 1) ||
      any(index > N)) {
    broken(sprintf("its $index must hold row numbers of its candidate set (1 to %d)", N))
  }
  if (anyDuplicated(index)) broken(sprintf("its $index lists candidate %d more than once", index[anyDuplicated(index)]))
  as.integer(index)
}

#' @exportS3Method
space_domain.quillon_candidates <- function(x) "the candidate points"

#' @exportS3Method
space_lattice.quillon_candidates <- function(x, ...) {
  points <- x$points[x$variables]
  list(points = points, codes = lattice_codes(points), regressors = x$engine$matrix, at = seq_len(nrow(points)))
}

# The runs of a structured design on a candidate set are its points.
#' @exportS3Method
space_refine_runs.quillon_candidates <- function(x, at, held, loss) list(at = at, moves = 0L)

# Printed in the order of the candidate set.
#' @exportS3Method
space_print_order.quillon_candidates <- function(x, d) seq_along(d$index)
