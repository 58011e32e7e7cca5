# Designs given by the user: a support and weights on a candidate set.

#' A design of your own on a candidate set
#'
#' Wraps any design (support points and weights) on a candidate set so that
#' it can be checked with [verify()], compared with [efficiency()], rounded
#' with [round_design()] or used as the earlier stage of [design()].
#'
#' @param x A candidate set from [candidates()] (also under a prior on the
#'   parameters: the design is then judged by the expected D-criterion).
#' @param points The support: row numbers of the candidate set, or a data
#'   frame of design variables whose rows must match candidates.
#' @param weights The weights of the support points: non-negative, summing to
#'   1. Default: equal weights.
#' @param criterion,interest How the design is evaluated when printed (as in
#'   [design()]; default D for all parameters).
#' @return An object of class `quillon_given_design`, a `quillon_design`.
#' @seealso [verify()], [efficiency()]
#' @examples
#' x <- candidates(~ x + I(x^2), data.frame(x = seq(-1, 1, by = 0.25)))
#' uniform <- as_design(x, 1:9)
#' uniform
#' # the same three-point design given by its points
#' as_design(x, data.frame(x = c(-1, 0, 1)), c(0.25, 0.5, 0.25))
#' @export
as_design <- function(x, points, weights = NULL, criterion = "D", interest = NULL) {
  if (!inherits(x, "quillon_bayesian_candidates")) check_candidates_arg(x)
  if (missing(points)) stop("'points' is missing: give row numbers of the candidate set or a data frame.",
                            call. = FALSE)
  UseMethod("as_design")
}

#' @export
as_design.quillon_candidates <- function(x, points, weights = NULL, criterion = "D", interest = NULL) {
  at <- space_locate(x, points)
  weights <- check_support_weights(weights, location_count(at))
  setup <- criterion_setup(x, criterion, interest)
  d <- design_result(x, setup, at, weights)
  class(d) <- c("quillon_given_design", class(d))
  d$status <- user_design_status(d$search)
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

# The weights of a support of k points: equal when NULL; non-negative,
# summing to 1.
check_support_weights <- function(weights, k) {
  if (is.null(weights)) weights <- rep(1 / k, k)
  if (!is.numeric(weights) || length(weights) != k) {
    stop(sprintf("'weights' must have one entry per support point (%d).", k), call. = FALSE)
  }
  if (any(!is.finite(weights)) || any(weights < 0)) stop("'weights' must be finite and non-negative.", call. = FALSE)
  if (abs(sum(weights) - 1) > 1e-8) {
    stop(sprintf("'weights' must sum to 1 (they sum to %s).", format(sum(weights), digits = 10)), call. = FALSE)
  }
  as.numeric(weights)
}
