# The sensitivity function of a design over its candidate set: the generic
# and its method for single-criterion designs (compound designs:
# R/compound-design.R).

#' Sensitivity of a design at every candidate point
#'
#' The sensitivity \eqn{d(x)} is the directional derivative of the criterion
#' at the design towards the one-point design at \eqn{x}. By the equivalence
#' theorem a design is optimal exactly when \eqn{d(x) \le 0} at every
#' candidate, with \eqn{d(x) = 0} at its support points. For the D-criterion
#' on all \eqn{m} parameters it is the familiar
#' \eqn{f(x)' M^{-1} f(x) - m}, the standardised variance of the prediction
#' at \eqn{x} minus the number of parameters; in general it is computed with
#' the design's combinations of interest and base information. For a
#' compound design it is the derivative of the compound value. The largest
#' value gives the efficiency bound of the design (see
#' [print.quillon_design()]).
#'
#' @param d A design from [design()] or [as_design()].
#' @param ... For a design on a region: `points`, a data frame of points of
#'   the region; without it, the sensitivity is returned as a function of
#'   such a data frame.
#' @return A numeric vector with one value per row of the candidate set, in
#'   the order of its rows.
#' @seealso [plot.quillon_design()] with `type = "sensitivity"`.
#' @examples
#' x <- candidates(~ x + I(x^2), data.frame(x = seq(-1, 1, by = 0.1)))
#' d <- design(x)
#' s <- sensitivity(d)
#' max(s)                       # 0 up to rounding: d is D-optimal
#' x$points$x[s > -1e-6]        # zero at the support -1, 0, 1
#' @export
sensitivity <- function(d, ...) {
  check_design_arg(d)
  UseMethod("sensitivity")
}

#' @export
sensitivity.quillon_design <- function(d, ...) {
  check_no_dots(...)
  e <- d$candidates$engine
  directional_deriv_cpp(d$order, d$interest, e$matrix_mode, e$matrix, d$information, d$base)[, 1]
}
