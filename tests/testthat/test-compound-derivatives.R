# Sensitivity, equivalence check, gradient and Hessian of the compound criterion.

test_that("the straight-line example gives its exact derivatives", {
  idx <- c(1L, 3L); w <- c(0.5, 0.5)
  cases <- list(
    list(components(component(line_pm1, 0L)), hessian = -4),
    list(components(component(line_pm1, 1L)), hessian = -8),
    list(components(component(line_pm1, 0L, lambda = 0.5), component(line_pm1, 1L, lambda = 0.5)), hessian = -6)
  )
  for (case in cases) {
    args <- case[[1]]
    expect_identical(cmp_value(args, idx, w), 1)
    expect_identical(cmp_sens(args, idx, w), c(0, -0.5, 0))
    # the two equal maxima: the first wins
    expect_identical(cmp_verify(args, idx, w), list(index = 1L, max_d = 0, value = 1, euler = 1))
    expect_identical(cmp_grad_hess(args, idx, w), list(gradient = 0, hessian = matrix(case$hessian)))
  }
})

# Two components on one candidate set: D on two linear combinations of a
# quadratic model, and A on a cubic model given in matrix mode.
fd_components <- function() {
  x <- seq(-1, 1, length.out = 21)
  cubic <- rbind(1, x, x^2, x^3)
  components(component(quad_grid(), 0L, wb = rbind(c(0, 1, 0), c(0, 0, 1)), infor0 = 0.1 * diag(3),
                       lambda = 0.6),
             component(outer_columns(cubic), 1L, wb = rbind(c(1, 0, 0, 0), c(0, 1, 0, 1), c(0, 0, 1, 0)),
                       infor0 = 0.05 * diag(4), lambda = 0.4, mode = 1L))
}

test_that("the sensitivity is the derivative of the compound value towards each candidate", {
  args <- fd_components()
  idx <- c(1L, 5L, 11L, 16L, 21L)
  for (w in list(c(0.2, 0.15, 0.3, 0.1, 0.25), c(0.5, 0.1, 0.2, 0.2, 0.1))) {
    d <- cmp_sens(args, idx, w)
    h <- 1e-6
    fd <- vapply(seq_len(21), function(j) {
      (cmp_value(args, c(idx, j), c((1 - h) * w, h)) - cmp_value(args, c(idx, j), c((1 + h) * w, -h))) / (2 * h)
    }, 1)
    expect_equal(d, fd, tolerance = 1e-7)
  }
  expect_null(dim(d))
})

test_that("gradient and Hessian are the derivatives along moves from the last support point", {
  args <- fd_components()
  idx <- c(1L, 5L, 11L, 16L, 21L)
  n <- length(idx)
  # the second set of weights does not sum to 1: the last weight is used as it is
  for (w in list(c(0.2, 0.15, 0.3, 0.1, 0.25), c(0.3, 0.2, 0.1, 0.2, 0.3))) {
    f <- function(step) cmp_value(args, idx, w + c(step, -sum(step)))
    e <- diag(n - 1)
    h <- 1e-6
    grad <- vapply(1:(n - 1), function(i) (f(h * e[i, ]) - f(-h * e[i, ])) / (2 * h), 1)
    h <- 1e-4
    hess <- outer(1:(n - 1), 1:(n - 1), Vectorize(function(i, j) {
      (f(h * (e[i, ] + e[j, ])) - f(h * (e[i, ] - e[j, ])) - f(h * (e[j, ] - e[i, ])) + f(-h * (e[i, ] + e[j, ]))) /
        (4 * h^2)
    }))
    gh <- cmp_grad_hess(args, idx, w)
    expect_equal(gh$gradient, grad, tolerance = 1e-7)
    expect_equal(gh$hessian, hess, tolerance = 1e-5)
    expect_identical(gh$hessian, t(gh$hessian))
  }
})

test_that("at the D-optimal design no candidate improves the criterion", {
  # quadratic regression on [-1, 1]: equal weights on -1, 0, 1
  args <- components(component(quad_grid(), 0L))
  idx <- c(1L, 11L, 21L)
  d <- cmp_sens(args, idx, rep(1 / 3, 3))
  expect_lt(max(d), 1e-12)
  expect_equal(d[idx], c(0, 0, 0), tolerance = 1e-12)
  v <- cmp_verify(args, idx, rep(1 / 3, 3))
  expect_type(v$index, "integer")
  expect_lt(abs(v$max_d), 1e-12)
  expect_equal(v$euler, v$value, tolerance = 1e-12)
  # away from it, candidates outside the support do improve it
  expect_gt(cmp_verify(args, idx, c(0.5, 0.25, 0.25))$max_d, 0.1)
})

test_that("derivative routines handle small supports and report size errors", {
  args <- components(component(line_pm1, 0L, infor0 = diag(2)))
  d <- cmp_sens(args, 2L, 1)
  expect_length(d, 3)
  expect_null(dim(d))
  expect_error(cmp_grad_hess(args, 2L, 1), "compound: need at least two support points.", fixed = TRUE)
  expect_error(cmp_grad_hess(args, integer(), numeric()), "compound: need at least two support points.",
               fixed = TRUE)
  # the same candidate twice: moving weight between the copies changes nothing
  expect_identical(cmp_grad_hess(args, c(2L, 2L), c(0.5, 0.5)), list(gradient = 0, hessian = matrix(0)))
  expect_error(cmp_grad_hess(args, c(1L, 4L), c(0.5, 0.5)), "Mat::col(): index out of bounds", fixed = TRUE)
  expect_error(cmp_grad_hess(args, c(1L, 2L), 0.5), "Mat::operator(): index out of bounds", fixed = TRUE)

  # matrix mode with 10 rows: m = 3, fine for values, but the sensitivity
  # needs exactly m * m rows
  X <- rbind(outer_columns(quad_grid(3)), 1)
  args10 <- components(component(X, 0L, mode = 1L))
  expect_true(is.finite(cmp_value(args10, 1:3, rep(1 / 3, 3))))
  expect_error(cmp_sens(args10, 1:3, rep(1 / 3, 3)),
               "matrix multiplication: incompatible matrix dimensions: 1x9 and 10x3", fixed = TRUE)

  # no candidates at all
  empty <- components(component(matrix(0, 2, 0), 0L, infor0 = diag(2)))
  expect_identical(cmp_sens(empty, integer(), numeric()), numeric())
  expect_error(cmp_verify(empty, integer(), numeric()), "index_max(): object has no elements", fixed = TRUE)
})

test_that("vector-mode gradient and Hessian equal those of the same components in matrix mode", {
  # The vector-mode curvature comes from the support's Gram matrices, the
  # matrix-mode one from the difference matrices: two independent routes.
  set.seed(8)
  X <- quad2_grid(0.5)
  wb <- matrix(rnorm(2 * 6), 2)
  idx <- c(1L, 3L, 5L, 7L, 9L, 11L, 13L, 17L, 21L, 25L, 2L)
  w <- runif(length(idx))
  w <- w / sum(w)
  for (p in c(0L, 1L)) {
    vec <- components(component(X, p, lambda = 0.4), component(X, 1L - p, wb = wb, infor0 = 0.1 * diag(6), lambda = 0.6))
    mat <- components(component(outer_columns(X), p, lambda = 0.4, mode = 1L),
                      component(outer_columns(X), 1L - p, wb = wb, infor0 = 0.1 * diag(6), lambda = 0.6, mode = 1L))
    expect_equal(cmp_grad_hess(vec, idx, w), cmp_grad_hess(mat, idx, w), tolerance = 1e-10, info = paste("p =", p))
  }
})
