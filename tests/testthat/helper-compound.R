# Fixtures for the compound-criterion tests.

# One component: candidate matrix X (vector mode unless mode != 0), criterion
# kind p (0 = D, 1 = A), coefficient matrix wb, base information infor0 and
# weight lambda.  m follows the candidate layout.
component <- function(X, p, wb = NULL, infor0 = NULL, lambda = 1, mode = 0L) {
  m <- if (mode == 0) nrow(X) else round(sqrt(nrow(X)))
  if (is.null(wb)) wb <- diag(m)
  if (is.null(infor0)) infor0 <- matrix(0, m, m)
  list(X = X, p = p, wb = wb, infor0 = infor0, lambda = lambda, mode = mode)
}

# The six parallel component arguments of the compound routines.
components <- function(...) {
  comps <- list(...)
  list(candidates = lapply(comps, `[[`, "X"),
       matrix_mode = vapply(comps, function(c) as.integer(c$mode), 1L),
       wb = lapply(comps, `[[`, "wb"),
       infor0 = lapply(comps, `[[`, "infor0"),
       p = vapply(comps, function(c) as.integer(c$p), 1L),
       lambda = vapply(comps, `[[`, 1, "lambda"))
}

no_components <- list(candidates = list(), matrix_mode = integer(), wb = list(), infor0 = list(),
                      p = integer(), lambda = numeric())

cmp_value <- function(comps, idx, w) do.call(compound_criterion_cpp, c(comps, list(idx, w)))
cmp_psi <- function(comps, idx, w) do.call(compound_psi_cpp, c(comps, list(idx, w)))
cmp_sens <- function(comps, idx, w) do.call(compound_dirderiv_cpp, c(comps, list(idx, w)))
cmp_verify <- function(comps, idx, w) do.call(compound_verify_cpp, c(comps, list(idx, w)))
cmp_grad_hess <- function(comps, idx, w) do.call(compound_grad_hess_cpp, c(comps, list(idx, w)))
cmp_weights <- function(comps, idx, w, min_support = 1L) {
  do.call(compound_weights_cpp, c(comps, list(idx, w, min_support)))
}
cmp_design <- function(comps, init_idx, min_support = 1L, max_iter = 100L, tol = 1e-7, verbose = FALSE) {
  do.call(compound_appro_opt_cpp, c(comps, list(init_idx, min_support, max_iter, tol, verbose)))
}

# Straight-line regression on x = -1, 0, 1: the design (1, 3) with weights
# (0.5, 0.5) has information exactly I.
line_pm1 <- rbind(1, c(-1, 0, 1))

# Quadratic regression on an equally spaced grid of [-1, 1] (21 points by
# default, so -1, 0 and 1 are candidates 1, 11 and 21).
quad_grid <- function(n = 21) {
  x <- seq(-1, 1, length.out = n)
  rbind(1, x, x^2)
}

# Full quadratic model in two factors on a grid of the square.
quad2_grid <- function(step = 0.25) {
  g <- expand.grid(a = seq(-1, 1, by = step), b = seq(-1, 1, by = step))
  t(cbind(1, g$a, g$b, g$a * g$b, g$a^2, g$b^2))
}

# Matrix-mode twin of vector-mode candidates: column j holds f_j f_j'.
outer_columns <- function(X) apply(X, 2, function(f) as.vector(f %*% t(f)))
