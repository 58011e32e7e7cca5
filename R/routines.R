# R-level functions for the registered native routines.  Arguments are passed
# by position; see the help pages for their meaning.

#' Single-criterion optimal designs
#'
#' Criterion values, sensitivities (the equivalence-theorem check), optimal
#' weights over the whole candidate set, and optimal designs computed by an
#' exchange algorithm, for the D-criterion (`p = 0`), the A-criterion
#' (`p = 1`) or the order-`p` criterion of any other integer order.
#' The criterion is a loss: smaller values are better designs.
#'
#' @param p criterion order, an integer: 0 D-criterion, 1 A-criterion.
#' @param idx support of the design: 1-based candidate numbers (repeats allowed).
#' @param w weights aligned with `idx`, used as given (not normalised).
#' @param matrix_mode 0 for vector mode, any other value for matrix mode.
#' @param candidates candidate matrix, one column per candidate.
#' @param wb \eqn{h \times m}{h x m} coefficient matrix of the linear
#'   combinations of interest.
#' @param infor0 \eqn{m \times m}{m x m} base information added to the
#'   design's information.
#' @param info \eqn{m \times m}{m x m} information of the current design,
#'   without `infor0`.
#' @param min_support no support point is removed while the support has this
#'   many points or fewer.
#' @param init_idx initial support (1-based candidate numbers); empty to start
#'   from the extremes of every regressor row but the first (vector mode only).
#' @param max_iter exchange steps continue only while the iteration count is
#'   below it.
#' @param tol tolerance on the largest sensitivity.
#' @param verbose print one trace line per exchange step.
#' @param weight_method 0: damped Newton weights; any other value: Newton with
#'   line search; 1 also allows several additions per step.
#' @param max_add largest number of candidates added in one exchange step.
#' @return
#' `criterion_cpp`: the criterion value.
#' `directional_deriv_cpp`: the sensitivity of every candidate, as a
#' one-column matrix; a design is optimal when none is positive.
#' `verify_equiv_cpp`: list `index`, `max_d` (the first largest
#' sensitivity and where it lies).
#' `optimize_weights_cpp`: list `index`, `weight`, `value`.
#' `appro_opt_cpp`: list `index`, `weight`, `sensitivity`,
#' `iter`, `value`.
#' @examples
#' x <- seq(-1, 1, by = 0.1)
#' X <- rbind(1, x, x^2)
#' d <- appro_opt_cpp(0L, diag(3), 0L, X, matrix(0, 3, 3), integer(), 1L, 100L,
#'                    1e-6, FALSE, 0L, 1L)
#' x[d$index]   # -1, 0, 1
#' d$weight     # 1/3 each
#' @rdname single_criterion
#' @export
criterion_cpp <- function(p, idx, w, matrix_mode, candidates, wb, infor0) {
  .Call(`_Quillon_criterion_cpp`, p, idx, w, matrix_mode, candidates, wb, infor0)
}

#' @rdname single_criterion
#' @export
directional_deriv_cpp <- function(p, wb, matrix_mode, candidates, info, infor0) {
  .Call(`_Quillon_directional_deriv_cpp`, p, wb, matrix_mode, candidates, info, infor0)
}

#' @rdname single_criterion
#' @export
verify_equiv_cpp <- function(p, wb, matrix_mode, candidates, info, infor0) {
  .Call(`_Quillon_verify_equiv_cpp`, p, wb, matrix_mode, candidates, info, infor0)
}

#' @rdname single_criterion
#' @export
optimize_weights_cpp <- function(p, wb, matrix_mode, candidates, infor0, min_support) {
  .Call(`_Quillon_optimize_weights_cpp`, p, wb, matrix_mode, candidates, infor0, min_support)
}

#' @rdname single_criterion
#' @export
appro_opt_cpp <- function(p, wb, matrix_mode, candidates, infor0, init_idx, min_support, max_iter, tol,
                          verbose, weight_method, max_add) {
  .Call(`_Quillon_appro_opt_cpp`, p, wb, matrix_mode, candidates, infor0, init_idx, min_support, max_iter,
        tol, verbose, weight_method, max_add)
}

#' Compound-criterion optimal designs
#'
#' A compound criterion weighs the D- or A-efficiencies \eqn{\psi_k}{psi_k} of
#' several components (models) on one design: \eqn{\Phi = \sum_k \lambda_k
#' \psi_k}{Phi = sum lambda_k psi_k}, larger is better. Every component has its
#' own candidate matrix (all with the same candidates, one per column), layout,
#' coefficient matrix, base information, kind and weight; they are passed as six
#' parallel arguments with one entry per component.
#'
#' @param candidates list of candidate matrices, one per component.
#' @param matrix_mode integer vector: 0 vector mode, otherwise matrix mode, per
#'   component.
#' @param wb list of coefficient matrices, one per component.
#' @param infor0 list of base information matrices, one per component.
#' @param p integer vector: 0 (D) or 1 (A) per component.
#' @param lambda weight of each component in the compound criterion.
#' @param idx support of the design: 1-based candidate numbers.
#' @param w weights aligned with `idx` (the starting weights in
#'   `compound_weights_cpp`).
#' @param min_support no support point is removed while the support has this
#'   many points or fewer.
#' @param init_idx initial support of the exchange loop (not empty).
#' @param max_iter exchange steps continue only while the iteration count is
#'   below it.
#' @param tol tolerance on the largest sensitivity.
#' @param verbose print one trace line per exchange step.
#' @return
#' `compound_criterion_cpp`: \eqn{\Phi}{Phi}.
#' `compound_psi_cpp`: the value of every component.
#' `compound_dirderiv_cpp`: the compound sensitivity of every candidate.
#' `compound_verify_cpp`: list `index`, `max_d`, `value`,
#' `euler`.
#' `compound_grad_hess_cpp`: list `gradient`, `hessian` with
#' respect to the weights, the last weight being the dependent one.
#' `compound_weights_cpp`: list `index`, `weight`, `value`.
#' `compound_appro_opt_cpp`: list `index`, `weight`,
#' `sensitivity`, `iter`, `value`, `psi`.
#' @examples
#' x <- seq(-1, 1, by = 0.1)
#' X <- rbind(1, x, x^2)
#' d <- compound_appro_opt_cpp(list(X, X), c(0L, 0L),
#'                             list(diag(3), matrix(c(0, 1, 0), 1)),
#'                             list(matrix(0, 3, 3), matrix(0, 3, 3)),
#'                             c(0L, 1L), c(0.5, 0.5), c(1L, 11L, 21L),
#'                             1L, 100L, 1e-6, FALSE)
#' x[d$index]
#' d$psi
#' @rdname compound_criterion
#' @export
compound_criterion_cpp <- function(candidates, matrix_mode, wb, infor0, p, lambda, idx, w) {
  .Call(`_Quillon_compound_criterion_cpp`, candidates, matrix_mode, wb, infor0, p, lambda, idx, w)
}

#' @rdname compound_criterion
#' @export
compound_psi_cpp <- function(candidates, matrix_mode, wb, infor0, p, lambda, idx, w) {
  .Call(`_Quillon_compound_psi_cpp`, candidates, matrix_mode, wb, infor0, p, lambda, idx, w)
}

#' @rdname compound_criterion
#' @export
compound_dirderiv_cpp <- function(candidates, matrix_mode, wb, infor0, p, lambda, idx, w) {
  .Call(`_Quillon_compound_dirderiv_cpp`, candidates, matrix_mode, wb, infor0, p, lambda, idx, w)
}

#' @rdname compound_criterion
#' @export
compound_verify_cpp <- function(candidates, matrix_mode, wb, infor0, p, lambda, idx, w) {
  .Call(`_Quillon_compound_verify_cpp`, candidates, matrix_mode, wb, infor0, p, lambda, idx, w)
}

#' @rdname compound_criterion
#' @export
compound_grad_hess_cpp <- function(candidates, matrix_mode, wb, infor0, p, lambda, idx, w) {
  .Call(`_Quillon_compound_grad_hess_cpp`, candidates, matrix_mode, wb, infor0, p, lambda, idx, w)
}

#' @rdname compound_criterion
#' @export
compound_weights_cpp <- function(candidates, matrix_mode, wb, infor0, p, lambda, idx, w, min_support) {
  .Call(`_Quillon_compound_weights_cpp`, candidates, matrix_mode, wb, infor0, p, lambda, idx, w, min_support)
}

#' @rdname compound_criterion
#' @export
compound_appro_opt_cpp <- function(candidates, matrix_mode, wb, infor0, p, lambda, init_idx, min_support,
                                   max_iter, tol, verbose) {
  .Call(`_Quillon_compound_appro_opt_cpp`, candidates, matrix_mode, wb, infor0, p, lambda, init_idx,
        min_support, max_iter, tol, verbose)
}
# Certified solver for large candidate sets (randomized exchanges between full sensitivity passes, a
# Newton polish of the weights): stops when the efficiency lower bound reaches `efficiency`.  Internal.
randomized_exchange_cpp <- function(p, wb, matrix_mode, candidates, infor0, init_idx, efficiency, max_iter,
                                    verbose, seed) {
  .Call(`_Quillon_randomized_exchange_cpp`, p, wb, matrix_mode, candidates, infor0, init_idx, efficiency,
        max_iter, verbose, seed)
}

# The exchange algorithm for exact designs: `runs` runs on the candidate columns (at most `max_count`
# per candidate) that minimise the order-p loss of wb (M / runs)^-1 wb', M = runs * base + the runs'
# information, from the start `start_idx` (one candidate number per run) and `starts - 1` random
# starts drawn from the approximate design (`approx_idx`, `approx_w`; uniformly without one), all fixed by
# `seed`; the starts stop once a design's loss per run is at most `proven_value` (-Inf: never).
# The starts also stop when the best design meets the equivalence theorem (D), when three
# quarters of them in a row find nothing better, or when six reach the best design.  Returns
# list(index, count, value, singular, start_loss, best_start, exchanges, starts, proven,
# unimproved, repeats, stopped): the distinct candidates with their run counts, the loss per run,
# the starts made, whether the design was proven optimal, how many starts at the end found
# nothing better, how many reached the best design, and why the starts ended ("proven",
# "unimproved", "repeats" or "starts").  Internal.
exact_exchange_cpp <- function(p, wb, matrix_mode, candidates, base, start_idx, runs, max_count, approx_idx,
                               approx_w, starts, seed, verbose, proven_value = -Inf) {
  .Call(`_Quillon_exact_exchange_cpp`, p, wb, matrix_mode, candidates, base, start_idx, runs, max_count,
        approx_idx, approx_w, starts, seed, verbose, proven_value)
}

# The descent of the exchange for blocked and split-plot designs from one
# start (see R/structured-exchange.R): F the regressors of the points (p x N),
# index the point of each run, group the group of each run, c_g the weight of
# each group's sum, K and order the criterion, neighbours per variable the
# N x L matrix of the point with each level of it (NA: none), hard whether
# each variable is held constant within a group, pools the points of each
# combination of hard levels and pool_of the pool of each point, ridge the
# multiple of the identity added to the information in every loss. Returns
# list(index, loss, passes, converged). Internal.
structured_descent_cpp <- function(F, index, group, c_g, K, order, neighbours, hard, pools, pool_of, ridge,
                                   max_passes) {
  .Call(`_Quillon_structured_descent_cpp`, F, index, group, c_g, K, order, neighbours, hard, pools, pool_of,
        ridge, max_passes)
}

# The descent of the exchange over nested strata of runs (split-split-plot
# designs; see R/structured-exchange.R) from one start: groups the group of
# each run in each stratum (runs x strata, coarsest first), weights each
# run's weight in its group's sum per stratum, c per stratum the weight of
# each group's sum, held per variable the stratum within whose groups it
# keeps one level (0: set per run); the other arguments as for
# structured_descent_cpp(). Returns list(index, loss, passes, converged).
# Internal.
stratified_descent_cpp <- function(F, index, groups, weights, c, K, order, neighbours, held, pools, pool_of, ridge,
                                   max_passes) {
  .Call(`_Quillon_stratified_descent_cpp`, F, index, groups, weights, c, K, order, neighbours, held, pools,
        pool_of, ridge, max_passes)
}
