# Candidate sets and designs built by hand, field by field, in the layout that
# candidates() and design() return, for the methods, plots and rounding.

fixture_candidates <- function(data, X, parameters, kind = "linear", model = NULL, theta = NULL,
                               family = NULL, weights = NULL, matrix_mode = 0L) {
  rownames(data) <- NULL
  rownames(X) <- NULL
  structure(list(points = data, variables = names(data), parameters = parameters, kind = kind,
                 model = model, theta = theta, family = family, weights = weights,
                 engine = list(matrix = X, matrix_mode = matrix_mode,
                               m = if (matrix_mode == 0L) nrow(X) else as.integer(round(sqrt(nrow(X)))))),
            class = "quillon_candidates")
}

# A design on rows `index` of `cand` with `weight`; information, value and
# sensitivity bound from the formulas of the design object, in plain R.
fixture_design <- function(cand, index, weight, criterion = "D", order = 0L, interest = NULL, base = NULL) {
  pars <- cand$parameters
  m <- length(pars)
  if (is.null(interest)) interest <- diag(m)
  if (is.null(rownames(interest))) rownames(interest) <- if (nrow(interest) == m) pars else paste0("c", seq_len(nrow(interest)))
  colnames(interest) <- pars
  if (is.null(base)) base <- matrix(0, m, m)
  dimnames(base) <- list(pars, pars)
  X <- cand$engine$matrix[, index, drop = FALSE]
  info <- X %*% (weight * t(X))
  dimnames(info) <- list(pars, pars)
  V <- interest %*% solve(info + base) %*% t(interest)
  h <- nrow(interest)
  value <- if (order == 0L) as.numeric(determinant(V)$modulus) / h else
    (sum(eigen(V, symmetric = TRUE)$values^order) / h)^(1 / order)
  max_d <- max(directional_deriv_cpp(order, interest, 0L, cand$engine$matrix, info, base)[, 1])
  eff <- if (order == 0L) h / (h + max_d) else value / (value + max_d)
  points <- cand$points[index, cand$variables, drop = FALSE]
  points$weight <- weight
  rownames(points) <- index
  structure(list(points = points, index = as.integer(index), weight = weight, criterion = criterion,
                 order = as.integer(order), interest = interest, base = base, information = info,
                 value = value, efficiency = eff, max_sensitivity = max_d, iterations = 7L,
                 status = "The efficiency target 0.999999 was reached after 7 iterations.",
                 converged = TRUE, candidates = cand, prior = NULL, n_prior = NULL, n = NULL, call = NULL),
            class = "quillon_design")
}

# Quadratic regression on x = -1, -0.9, ..., 1 and its D-optimal design:
# weight 1/3 at -1, 0, 1 (rows 1, 11, 21).
quad_x <- seq(-1, 1, by = 0.1)
quad_cand <- fixture_candidates(data.frame(x = quad_x), rbind(1, quad_x, quad_x^2),
                                c("(Intercept)", "x", "I(x^2)"), model = ~ x + I(x^2))
quad_d <- fixture_design(quad_cand, c(1L, 11L, 21L), rep(1 / 3, 3))

# First-order model with interaction on the 9 x 9 grid of [-1, 1]^2 and its
# D-optimal design: the 2^2 factorial, weight 1/4 at the corners (M = I).
sq_grid <- expand.grid(x1 = seq(-1, 1, by = 0.25), x2 = seq(-1, 1, by = 0.25))
sq_cand <- fixture_candidates(sq_grid, t(cbind(1, sq_grid$x1, sq_grid$x2, sq_grid$x1 * sq_grid$x2)),
                              c("(Intercept)", "x1", "x2", "x1:x2"), model = ~ x1 * x2)
sq_corners <- which(abs(sq_grid$x1) == 1 & abs(sq_grid$x2) == 1)
sq_d <- fixture_design(sq_cand, sq_corners, rep(1 / 4, 4))

# Three factors, first-order model on the 3^3 grid: the 2^3 factorial.
cube_grid <- expand.grid(a = -1:1, b = -1:1, c = -1:1)
cube_cand <- fixture_candidates(cube_grid, t(cbind(1, as.matrix(cube_grid))), c("(Intercept)", "a", "b", "c"),
                                model = ~ a + b + c)
cube_d <- fixture_design(cube_cand, which(rowSums(abs(cube_grid)) == 3), rep(1 / 8, 8))
