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
#'   the order of its rows. For order -1 with square combinations of interest
#'   it is computed in the linear form the solver uses, exact also where the
#'   information is singular. For a design that cannot estimate some
#'   combinations of interest (D, A, orders \eqn{p \ge 0}) it is `Inf` at the
#'   candidates that would add what the design lacks and `NA` at the others.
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
sensitivity.quillon_design <- function(d, ...) space_sensitivity(d$candidates, sensitivity_function(d), ...)

# The sensitivity of a design as a function of locations of its space
# (R/design-space.R; NULL: every candidate of a finite set). Each kind of
# design gives its own.
sensitivity_function <- function(d) UseMethod("sensitivity_function")

#' @exportS3Method
sensitivity_function.quillon_design <- function(d) {
  single_sensitivity(d$candidates, list(order = d$order, wb = d$interest, base = d$base), d$information)
}

# The sensitivity at locations `at` of the space of `x` of a design with
# information `info` (without the base) under a criterion set-up.
single_sensitivity <- function(x, setup, info) {
  force(info)
  function(at) {
    design_certificate(engine_at(x, at), setup$order, setup$wb, setup$base, NULL, NULL, info, value = FALSE)$d
  }
}

# The criterion value and the sensitivity of every candidate for a design
# (support `index`, `weight`, information `info` without the base) under a
# criterion set-up, as the solvers compute them:
#   * order -1 with a square nonsingular `wb`: the criterion h / tr(S K),
#     K = inv(wb' wb), S = info + base, is linear in the information; its
#     sensitivity is (f' K f - tr(info K)) h / tr(S K)^2 (point information
#     f f', or I in matrix mode: tr(I K)). Exact where S is singular, where
#     the engine's inverse loses every digit.
#   * a design that cannot estimate some combinations of interest (order
#     p >= 0): the variances are infinite, the value Inf, and the
#     sensitivity Inf at the candidates that add information the design
#     lacks (NA at the others, where the value stays Inf).
#   * otherwise the engine's criterion_cpp() and directional_deriv_cpp().
# `not_estimable` names the combinations the design cannot estimate (`bad`,
# when the caller has found them already). With `value = FALSE` only the
# sensitivities are computed (`index` and `weight` are then not used).
design_certificate <- function(engine, order, wb, base, index, weight, info, sensitivities = TRUE, bad = NULL,
                               value = TRUE) {
  S <- (info + base + t(info + base)) / 2
  bad <- bad %||% not_estimable(S, wb)
  h <- nrow(wb)
  if (linear_criterion(order, wb)) {
    K <- solve(crossprod(wb))
    trace_SK <- sum(S * K)
    # the derivative of tr(S K) / h towards a one-point design moves the
    # design's information alone: f' K f - tr(info K), base fixed
    d <- if (sensitivities) (quadratic_forms(engine, K) - sum(info * K)) * h / trace_SK^2
    return(list(value = h / trace_SK, d = d, not_estimable = bad))
  }
  if (length(bad) && order >= 0L) {
    sp <- scaled_spectrum(S)
    P <- tcrossprod(sp$vectors[, !sp$keep, drop = FALSE] / sp$scale)
    d <- if (sensitivities) {
      reach <- quadratic_forms(engine, P) > 1e-10 * quadratic_forms(engine, diag(1 / sp$scale^2, nrow(S)))
      ifelse(reach, Inf, NA_real_)
    }
    return(list(value = Inf, d = d, not_estimable = bad))
  }
  list(value = if (value) criterion_cpp(order, index, weight, engine$matrix_mode, engine$matrix, wb, base),
       d = if (sensitivities) directional_deriv_cpp(order, wb, engine$matrix_mode, engine$matrix, info, base)[, 1],
       not_estimable = bad)
}

# Whether the criterion of order `order` on the combinations `wb` is linear
# in the information: order -1 (h / tr(V)) with `wb` square and nonsingular,
# where tr(V) = tr(inv(S) K) with K = inv(wb' wb). The one place the package
# decides it. The engine decides the same from the shape of `wb` alone (its
# certified problem): criterion_setup() refuses linearly dependent rows for
# orders up to 0, so a square `wb` that reaches it is nonsingular.
linear_criterion <- function(order, wb) order == -1L && linear_order(wb)

# Whether `wb` is square and nonsingular.
linear_order <- function(wb) {
  if (nrow(wb) != ncol(wb)) return(FALSE)
  s <- svd(wb, nu = 0L, nv = 0L)$d
  min(s) > 1e-12 * max(s)
}

# tr(I_j A) for every candidate j (f_j' A f_j in vector mode), in blocks of
# candidates so that no temporary grows with the candidate set.
quadratic_forms <- function(engine, A) {
  X <- engine$matrix
  if (engine$matrix_mode != 0L) return(as.vector(crossprod(as.vector(A), X)))
  N <- ncol(X)
  out <- numeric(N)
  for (start in seq(1L, N, by = 65536L)) {
    cols <- start:min(N, start + 65535L)
    Xb <- X[, cols, drop = FALSE]
    out[cols] <- colSums(Xb * (A %*% Xb))
  }
  out
}

# The largest sensitivity, NA when there is none.
largest_sensitivity <- function(d) if (any(!is.na(d))) max(d, na.rm = TRUE) else NA_real_
