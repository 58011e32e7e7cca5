# The equivalence-theorem check of a design, and the efficiency of one design
# against another: the generics verify() and efficiency() and their methods
# for single-criterion designs (those of compound designs are in
# R/compound-design.R).

#' Check a design with the equivalence theorem
#'
#' Computes the sensitivity of every candidate for a design, its largest
#' value and the certified lower bound on the design's efficiency, and lists
#' the candidates whose sensitivity exceeds `tol` (none, at the optimum).
#' A compound or maximin design is checked against its own objectives and
#' weights.
#'
#' @param d A design from [design()] or [as_design()].
#' @param criterion,interest,prior,n_prior,n As in [design()]; by default
#'   those the design was computed with (not for compound designs).
#' @param tol Candidates whose sensitivity exceeds `tol` are listed as
#'   violators. The default 1e-4 lists the points that could still raise a
#'   D-efficiency by about 1e-4 / h.
#' @param ... Arguments of the methods, as above.
#' @return A list with `max_sensitivity`, `efficiency` (the certified lower
#'   bound) and `violators`, a data frame of the candidates whose sensitivity
#'   exceeds `tol`, with their sensitivity (zero rows when there are none).
#' @examples
#' x <- candidates(~ x + I(x^2), data.frame(x = seq(-1, 1, by = 0.1)))
#' verify(design(x))
#' verify(as_design(x, c(1, 21)))   # two points cannot estimate three parameters well
#' @export
verify <- function(d, ...) {
  check_design_arg(d)
  UseMethod("verify")
}

#' @rdname verify
#' @export
verify.quillon_design <- function(d, criterion = NULL, interest = NULL, prior = NULL, n_prior = NULL, n = NULL,
                                  tol = 1e-4, ...) {
  check_tol(tol)
  check_no_dots(...)
  setup <- design_setup(d, criterion, interest, prior, n_prior, n)
  e <- d$candidates$engine
  value <- criterion_cpp(setup$order, d$index, d$weight, e$matrix_mode, e$matrix, setup$wb, setup$base)
  s <- directional_deriv_cpp(setup$order, setup$wb, e$matrix_mode, e$matrix, d$information, setup$base)[, 1]
  max_d <- max(s, na.rm = TRUE)
  verify_result(d, s, max_d, single_bound(setup$order, value, max_d, nrow(setup$wb)), tol)
}

# What verify() returns, from the sensitivities `s`.
verify_result <- function(d, s, max_d, bound, tol) {
  x <- d$candidates
  rows <- which(s > tol)
  rows <- rows[order(-s[rows])]
  violators <- x$points[rows, x$variables, drop = FALSE]
  violators$sensitivity <- s[rows]
  rownames(violators) <- rows
  list(max_sensitivity = max_d, efficiency = bound, violators = violators)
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
#' @return A number. A compound design cannot be the reference.
#' @examples
#' x <- candidates(~ x + I(x^2), data.frame(x = seq(-1, 1, by = 0.25)))
#' efficiency(as_design(x, 1:9), design(x))
#' @export
efficiency <- function(d, reference) {
  check_design_arg(d)
  check_design_arg(reference, "reference")
  UseMethod("efficiency", reference)
}

#' @export
efficiency.quillon_design <- function(d, reference) {
  if (!same_candidates(d$candidates, reference$candidates)) {
    stop("'d' and 'reference' are designs on different candidate sets.", call. = FALSE)
  }
  e <- reference$candidates$engine
  value <- criterion_cpp(reference$order, d$index, d$weight, e$matrix_mode, e$matrix, reference$interest,
                         reference$base)
  if (reference$order == 0L) exp(reference$value - value) else reference$value / value
}
