# Designs given by the user, the equivalence-theorem check, and efficiencies.

#' A design of your own on a candidate set
#'
#' Wraps any design (support points and weights) on a candidate set so that
#' it can be checked with [verify()], compared with [efficiency()], rounded
#' with [round_design()] or used as the earlier stage of [design()].
#'
#' @param x A candidate set from [candidates()].
#' @param points The support: row numbers of the candidate set, or a data
#'   frame of design variables whose rows must match candidates.
#' @param weights The weights of the support points: non-negative, summing to
#'   1. Default: equal weights.
#' @param criterion,interest How the design is evaluated when printed (as in
#'   [design()]; default D for all parameters).
#' @return An object of class `quillon_design`.
#' @seealso [verify()], [efficiency()]
#' @examples
#' x <- candidates(~ x + I(x^2), data.frame(x = seq(-1, 1, by = 0.25)))
#' uniform <- as_design(x, 1:9)
#' uniform
#' # the same three-point design given by its points
#' as_design(x, data.frame(x = c(-1, 0, 1)), c(0.25, 0.5, 0.25))
#' @export
as_design <- function(x, points, weights = NULL, criterion = "D", interest = NULL) {
  if (!inherits(x, "quillon_candidates")) stop("'x' must be a candidate set from candidates().", call. = FALSE)
  if (missing(points)) stop("'points' is missing: give row numbers of the candidate set or a data frame.",
                            call. = FALSE)
  index <- support_rows(x, points)
  if (is.null(weights)) weights <- rep(1 / length(index), length(index))
  if (!is.numeric(weights) || length(weights) != length(index)) {
    stop(sprintf("'weights' must have one entry per support point (%d).", length(index)), call. = FALSE)
  }
  if (any(!is.finite(weights)) || any(weights < 0)) stop("'weights' must be finite and non-negative.", call. = FALSE)
  if (abs(sum(weights) - 1) > 1e-8) {
    stop(sprintf("'weights' must sum to 1 (they sum to %s).", format(sum(weights), digits = 10)), call. = FALSE)
  }
  if (anyDuplicated(index)) {
    stop(sprintf("'points' lists candidate %d more than once.", index[anyDuplicated(index)]), call. = FALSE)
  }
  setup <- criterion_setup(x, criterion, interest)
  d <- design_result(x, setup, index, weights)
  d$status <- "A design given by the user."
  d
}

# Candidate rows of a support given as row numbers or as a data frame.
support_rows <- function(x, points) {
  n <- nrow(x$points)
  if (is.data.frame(points)) return(match_points(x, points))
  if (!is.numeric(points) || length(points) == 0L) {
    stop("'points' must be row numbers of the candidate set or a data frame of design variables.", call. = FALSE)
  }
  bad <- is.na(points) | !is.finite(points) | points != round(points) | points < 1 | points > n
  if (any(bad)) {
    stop(sprintf("'points' holds %s, not a row number of the candidate set (1 to %d).",
                 format(points[bad][1]), n), call. = FALSE)
  }
  as.integer(points)
}

match_points <- function(x, points) {
  vars <- x$variables
  missing_vars <- setdiff(vars, names(points))
  if (length(missing_vars)) {
    stop(sprintf("'points' lacks the design variable(s) %s.", quote_names(missing_vars)), call. = FALSE)
  }
  if (nrow(points) == 0L) stop("'points' has no rows.", call. = FALSE)
  cand <- x$points[, vars, drop = FALSE]
  rows <- integer(nrow(points))
  for (i in seq_len(nrow(points))) {
    hit <- rep(TRUE, nrow(cand))
    for (v in vars) {
      a <- cand[[v]]
      b <- points[[v]][i]
      hit <- hit & if (is.numeric(a) && is.numeric(b)) abs(a - b) <= 1e-8 * (1 + abs(b)) else
        as.character(a) == as.character(b)
      hit[is.na(hit)] <- FALSE
    }
    found <- which(hit)
    if (length(found) == 0L) {
      stop(sprintf("row %d of 'points' (%s) is not a candidate point.", i,
                   paste(vars, vapply(vars, function(v) format(points[[v]][i]), ""), sep = " = ", collapse = ", ")),
           call. = FALSE)
    }
    rows[i] <- found[1L]
  }
  rows
}

# The criterion set-up of a design, or a new one where arguments are
# given.
design_setup <- function(d, criterion, interest, prior, n_prior, n) {
  if (is.null(criterion) && is.null(interest) && is.null(prior) && is.null(n_prior) && is.null(n)) {
    return(list(label = d$criterion, order = d$order, wb = d$interest, base = d$base, prior = d$prior,
                n_prior = d$n_prior, n = d$n))
  }
  if (is.null(criterion)) criterion <- if (d$criterion %in% c("D", "A", "I", "c")) d$criterion else d$order
  if (is.null(interest) && !identical(criterion, "I")) interest <- d$interest
  criterion_setup(d$candidates, criterion, interest, prior, n_prior, n)
}

#' Check a design with the equivalence theorem
#'
#' Computes the sensitivity of every candidate for a design, its largest
#' value and the certified lower bound on the design's efficiency, and lists
#' the candidates whose sensitivity exceeds `tol` (none, at the optimum).
#'
#' @param d A design from [design()] or [as_design()].
#' @param criterion,interest,prior,n_prior,n As in [design()]; by default
#'   those the design was computed with.
#' @param tol Candidates whose sensitivity exceeds `tol` are listed as
#'   violators. The default 1e-4 lists the points that could still raise a
#'   D-efficiency by about 1e-4 / h.
#' @return A list with `max_sensitivity`, `efficiency` (the certified lower
#'   bound) and `violators`, a data frame of the candidates whose sensitivity
#'   exceeds `tol`, with their sensitivity (zero rows when there are none).
#' @examples
#' x <- candidates(~ x + I(x^2), data.frame(x = seq(-1, 1, by = 0.1)))
#' verify(design(x))
#' verify(as_design(x, c(1, 21)))   # two points cannot estimate three parameters well
#' @export
verify <- function(d, criterion = NULL, interest = NULL, prior = NULL, n_prior = NULL, n = NULL, tol = 1e-4) {
  if (!inherits(d, "quillon_design")) stop("'d' must be a design from design() or as_design().", call. = FALSE)
  if (!is.numeric(tol) || length(tol) != 1L || is.na(tol)) stop("'tol' must be a single number.", call. = FALSE)
  x <- d$candidates
  if (is_compound(d)) {
    if (!is.null(criterion) || !is.null(interest) || !is.null(prior) || !is.null(n_prior) || !is.null(n)) {
      stop("a compound design is checked against its own objectives: give no 'criterion', 'interest' or stage.",
           call. = FALSE)
    }
    cs <- compound_sensitivities(d$objectives, d$components$lambda, d$index, d$weight)
    s <- cs$d
    max_d <- max(s, na.rm = TRUE)
    bound <- compound_bound(d$value, cs$value, max_d)
  } else {
    setup <- design_setup(d, criterion, interest, prior, n_prior, n)
    e <- x$engine
    value <- criterion_cpp(setup$order, d$index, d$weight, e$matrix_mode, e$matrix, setup$wb, setup$base)
    s <- directional_deriv_cpp(setup$order, setup$wb, e$matrix_mode, e$matrix, d$information, setup$base)[, 1]
    max_d <- max(s, na.rm = TRUE)
    bound <- efficiency_bound(setup$order, value, max_d, nrow(setup$wb))
  }
  rows <- which(s > tol)
  rows <- rows[order(-s[rows])]
  violators <- x$points[rows, x$variables, drop = FALSE]
  violators$sensitivity <- s[rows]
  rownames(violators) <- rows
  list(max_sensitivity = max_d, efficiency = bound, violators = violators)
}

#' Efficiency of one design against another
#'
#' The efficiency of `d` against `reference`, under the reference's
#' criterion, combinations of interest and base information:
#' \eqn{\exp(\Psi_{ref} - \Psi_d)} for D (the ratio of the determinants to the
#' power 1/h) and \eqn{\Psi_{ref}/\Psi_d} otherwise. Against an optimal
#' reference it is the efficiency of `d`; above 1 means `d` is better.
#'
#' @param d A design on the same candidate set as `reference`.
#' @param reference A design from [design()] (or [as_design()]).
#' @return A number.
#' @examples
#' x <- candidates(~ x + I(x^2), data.frame(x = seq(-1, 1, by = 0.25)))
#' efficiency(as_design(x, 1:9), design(x))
#' @export
efficiency <- function(d, reference) {
  if (!inherits(d, "quillon_design")) stop("'d' must be a design from design() or as_design().", call. = FALSE)
  if (!inherits(reference, "quillon_design")) {
    stop("'reference' must be a design from design() or as_design().", call. = FALSE)
  }
  if (is_compound(reference)) {
    stop("'reference' is a compound design; compare its components' efficiencies instead.", call. = FALSE)
  }
  if (!same_candidates(d$candidates, reference$candidates)) {
    stop("'d' and 'reference' are designs on different candidate sets.", call. = FALSE)
  }
  e <- reference$candidates$engine
  value <- criterion_cpp(reference$order, d$index, d$weight, e$matrix_mode, e$matrix, reference$interest,
                         reference$base)
  if (reference$order == 0L) exp(reference$value - value) else reference$value / value
}
