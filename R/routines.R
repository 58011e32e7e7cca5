# R-level functions for the registered native routines.  Arguments are passed
# by position; see the help pages for their meaning.

compound_criterion_cpp <- function(candidates, matrix_mode, wb, infor0, p, lambda, idx, w) {
    .Call(`_Quillon_compound_criterion_cpp`, candidates, matrix_mode, wb, infor0, p, lambda, idx, w)
}

compound_psi_cpp <- function(candidates, matrix_mode, wb, infor0, p, lambda, idx, w) {
    .Call(`_Quillon_compound_psi_cpp`, candidates, matrix_mode, wb, infor0, p, lambda, idx, w)
}

compound_dirderiv_cpp <- function(candidates, matrix_mode, wb, infor0, p, lambda, idx, w) {
    .Call(`_Quillon_compound_dirderiv_cpp`, candidates, matrix_mode, wb, infor0, p, lambda, idx, w)
}

compound_verify_cpp <- function(candidates, matrix_mode, wb, infor0, p, lambda, idx, w) {
    .Call(`_Quillon_compound_verify_cpp`, candidates, matrix_mode, wb, infor0, p, lambda, idx, w)
}

compound_grad_hess_cpp <- function(candidates, matrix_mode, wb, infor0, p, lambda, idx, w) {
    .Call(`_Quillon_compound_grad_hess_cpp`, candidates, matrix_mode, wb, infor0, p, lambda, idx, w)
}

compound_weights_cpp <- function(candidates, matrix_mode, wb, infor0, p, lambda, idx, w, min_support) {
    .Call(`_Quillon_compound_weights_cpp`, candidates, matrix_mode, wb, infor0, p, lambda, idx, w, min_support)
}

compound_appro_opt_cpp <- function(candidates, matrix_mode, wb, infor0, p, lambda, init_idx, min_support,
                                   max_iter, tol, verbose) {
    .Call(`_Quillon_compound_appro_opt_cpp`, candidates, matrix_mode, wb, infor0, p, lambda, init_idx,
          min_support, max_iter, tol, verbose)
}

criterion_cpp <- function(p, idx, w, matrix_mode, candidates, wb, infor0) {
    .Call(`_Quillon_criterion_cpp`, p, idx, w, matrix_mode, candidates, wb, infor0)
}

verify_equiv_cpp <- function(p, wb, matrix_mode, candidates, info, infor0) {
    .Call(`_Quillon_verify_equiv_cpp`, p, wb, matrix_mode, candidates, info, infor0)
}

directional_deriv_cpp <- function(p, wb, matrix_mode, candidates, info, infor0) {
    .Call(`_Quillon_directional_deriv_cpp`, p, wb, matrix_mode, candidates, info, infor0)
}

optimize_weights_cpp <- function(p, wb, matrix_mode, candidates, infor0, min_support) {
    .Call(`_Quillon_optimize_weights_cpp`, p, wb, matrix_mode, candidates, infor0, min_support)
}

appro_opt_cpp <- function(p, wb, matrix_mode, candidates, infor0, init_idx, min_support, max_iter, tol,
                          verbose, weight_method, max_add) {
    .Call(`_Quillon_appro_opt_cpp`, p, wb, matrix_mode, candidates, infor0, init_idx, min_support, max_iter,
          tol, verbose, weight_method, max_add)
}

# Certified solver for large candidate sets (randomized exchanges between full sensitivity passes, a
# Newton polish of the weights): stops when the efficiency lower bound reaches `efficiency`.  Internal.
randomized_exchange_cpp <- function(p, wb, matrix_mode, candidates, infor0, init_idx, efficiency, max_iter,
                                    verbose, seed) {
    .Call(`_Quillon_randomized_exchange_cpp`, p, wb, matrix_mode, candidates, infor0, init_idx, efficiency,
          max_iter, verbose, seed)
}
