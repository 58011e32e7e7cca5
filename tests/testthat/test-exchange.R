grid <- seq(-1, 1, by = 0.05)
quad_grid <- poly_candidates(grid, 2)
zero3 <- matrix(0, 3, 3)

run <- function(p, wb, X, infor0, init = integer(), method = 0L, max_add = 1L, tol = 1e-7, min_support = 1L,
                max_iter = 200L, verbose = FALSE)
  appro_opt_cpp(p, wb, 0L, X, infor0, init, min_support, max_iter, tol, verbose, method, max_add)

# Checks the equivalence theorem at the returned design: no sensitivity above tol,
# and (up to rounding) zero sensitivity at every support point.
expect_optimal <- function(r, p, wb, X, infor0, tol = 1e-7) {
  info <- X[, r$index, drop = FALSE] %*% diag(r$weight, length(r$weight)) %*% t(X[, r$index, drop = FALSE])
  d <- as.vector(directional_deriv_cpp(p, wb, 0L, X, info, infor0))
  expect_lte(max(d), tol)
  expect_equal(r$sensitivity, max(d), tolerance = 1e-8)
  expect_lt(max(abs(d[r$index])), 1e-4)
  expect_equal(sum(r$weight), 1)
  expect_identical(r$index, sort(unique(r$index)))
}

test_that("D-optimal polynomial designs sit on the roots of (1 - x^2) P'_d(x) with equal weights", {
  support <- list(`2` = c(-1, 0, 1), `3` = c(-1, -1 / sqrt(5), 1 / sqrt(5), 1),
                  `4` = c(-1, -sqrt(3 / 7), 0, sqrt(3 / 7), 1))
  for (d in names(support)) {
    x <- sort(unique(c(grid, support[[d]])))
    X <- poly_candidates(x, as.integer(d))
    m <- nrow(X)
    for (method in 0:2) {
      r <- run(0L, diag(m), X, matrix(0, m, m), method = method)
      expect_equal(x[r$index], support[[d]], tolerance = 1e-12, info = paste(d, method))
      expect_equal(r$weight, rep(1 / m, m), tolerance = 1e-5, info = paste(d, method))
      expect_optimal(r, 0L, diag(m), X, matrix(0, m, m))
    }
    # From ten spread points with batch additions (two candidates per step at that size).
    init <- as.integer(round(seq(2, length(x) - 1, length.out = 10)))
    r <- run(0L, diag(m), X, matrix(0, m, m), init = init, method = 1L, max_add = 3L)
    expect_equal(x[r$index], support[[d]], tolerance = 1e-12, info = paste(d, "batch"))
    expect_optimal(r, 0L, diag(m), X, matrix(0, m, m))
  }
})

test_that("matrix mode finds the same design as vector mode", {
  g <- expand.grid(a = seq(-1, 1, by = 0.25), b = seq(-1, 1, by = 0.25))
  X <- t(cbind(1, g$a, g$b, g$a * g$b, g$a^2, g$b^2))
  Xm <- apply(X, 2, function(f) as.vector(tcrossprod(f)))
  init <- c(1L, 9L, 41L, 73L, 81L, 5L, 37L)
  # Vector mode takes the optimiser's rank-two route, matrix mode the general one.  The
  # base information keeps the p = -1 optimum away from singular designs.
  for (p in c(0L, 1L, 2L, -1L)) for (method in c(0L, 2L)) {
    v <- appro_opt_cpp(p, diag(6), 0L, X, diag(0.05, 6), init, 1L, 100L, 1e-7, FALSE, method, 1L)
    m <- appro_opt_cpp(p, diag(6), 1L, Xm, diag(0.05, 6), init, 1L, 100L, 1e-7, FALSE, method, 1L)
    expect_identical(m$index, v$index)
    expect_equal(m$weight, v$weight, tolerance = 1e-8)
    expect_equal(m$value, v$value, tolerance = 1e-10)
  }
})

test_that("A-optimal quadratic design puts 1/4, 1/2, 1/4 on -1, 0, 1, from any start", {
  # The singular start (two distinct points for three parameters) is left to the
  # line-search variant: the damped variant removes every added point again there.
  starts <- list(list(integer(), 0:2), list(c(1L, 5L, 12L, 30L), 0:2), list(c(3L, 3L, 40L), 1:2))
  for (start in starts) for (method in start[[2]]) {
    init <- start[[1]]
    r <- run(1L, diag(3), quad_grid, zero3, init = init, method = method)
    expect_equal(grid[r$index], c(-1, 0, 1))
    expect_equal(r$weight, c(.25, .5, .25), tolerance = 1e-6)
    expect_equal(r$value, criterion_cpp(1L, r$index, r$weight, 0L, quad_grid, diag(3), zero3))
    expect_optimal(r, 1L, diag(3), quad_grid, zero3)
  }
})

test_that("locally D-optimal Michaelis-Menten design: equal weights at x* = K xmax / (2K + xmax) and xmax", {
  V <- 2; K <- 1; xmax <- 3
  x <- (1:60) / 20
  X <- rbind(x / (K + x), -V * x / (K + x)^2)
  xstar <- K * xmax / (2 * K + xmax)
  for (method in 0:2) {
    r <- run(0L, diag(2), X, zero2, method = method)
    expect_equal(x[r$index], c(xstar, xmax))
    expect_equal(r$weight, c(.5, .5), tolerance = 1e-6)
    expect_optimal(r, 0L, diag(2), X, zero2)
  }
})

test_that("other orders and base information reach designs that satisfy the equivalence theorem", {
  infor0 <- diag(c(0.2, 0.1, 0.1))
  for (p in c(2L, 3L, -1L, -2L)) for (method in 0:2) {
    r <- run(p, diag(3), quad_grid, infor0, method = method)
    expect_optimal(r, p, diag(3), quad_grid, infor0, tol = 1e-6)
  }
})

test_that("negative orders work with the line-search variant (c-optimal design for the quadratic term)", {
  # With one row in wb, p = -1 has the same optimum as p = 1: weights 1/4, 1/2, 1/4 on -1, 0, 1.
  wb <- matrix(c(0, 0, 1), 1)
  for (method in 1:2) {
    r <- run(-1L, wb, quad_grid, zero3, method = method)
    expect_equal(grid[r$index], c(-1, 0, 1))
    expect_equal(r$weight, c(.25, .5, .25), tolerance = 1e-6)
    expect_lte(r$sensitivity, 1e-7)
    expect_equal(r$value, 4, tolerance = 1e-8)   # V = 4 at the optimum
  }
})

test_that("batch additions reach the three-factor quadratic D-optimum", {
  g <- c(-1, -0.5, 0, 0.5, 1)
  G <- as.matrix(expand.grid(g, g, g))
  X <- t(cbind(1, G, G^2, G[, 1] * G[, 2], G[, 1] * G[, 3], G[, 2] * G[, 3]))
  r <- run(0L, diag(10), X, matrix(0, 10, 10), method = 1L, max_add = 5L, tol = 1e-6)
  expect_equal(r$value, 0.74553959, tolerance = 1e-8)
  expect_lte(r$sensitivity, 1e-6)
  expect_lt(r$iter, 200L)
})

test_that("trace lines report every exchange step", {
  out <- capture.output(r <- run(0L, diag(3), quad_grid, zero3, init = c(2L, 10L, 20L), verbose = TRUE))
  expect_gt(length(out), 0)
  expect_match(out, "^  iter [0-9]+   support [0-9]+   max d = [-0-9.e+]+$")
  expect_identical(as.integer(sub("^  iter ([0-9]+).*", "\\1", out)), seq(2L, r$iter))
  expect_identical(sub(".*max d = ", "", out[length(out)]), format(r$sensitivity, digits = 6))
  # No line when the first design is already optimal, or when max_iter allows no step.
  expect_identical(capture.output(r1 <- run(0L, diag(3), quad_grid, zero3, init = c(1L, 21L, 41L), verbose = TRUE)),
                   character())
  expect_identical(r1$iter, 1L)
  expect_identical(capture.output(r2 <- run(0L, diag(3), quad_grid, zero3, init = c(2L, 10L, 20L), max_iter = 1L,
                                            verbose = TRUE)), character())
  expect_identical(r2$iter, 1L)
  expect_gt(r2$sensitivity, 1e-7)
})

test_that("the default initial support takes the extremes of every regressor row but the first", {
  X <- rbind(1, 0:4, c(5, 1, 0, 1, 5))
  r <- appro_opt_cpp(0L, diag(3), 0L, X, zero3, integer(), 10L, 1L, 1e-7, FALSE, 0L, 1L)
  expect_true(identical(r$index, c(1L, 2L, 3L, 5L)) || identical(r$index, c(1L, 3L, 4L, 5L)))
  # Three candidates and three rows: the second row takes two, the third finds one left,
  # and the fill-up adds it.
  X3 <- rbind(1, c(0, 1, 2), c(4, 0, 4))
  r <- appro_opt_cpp(0L, diag(3), 0L, X3, zero3, integer(), 10L, 1L, 1e-7, FALSE, 0L, 1L)
  expect_identical(r$index, 1:3)
})

# The default start taken directly: per row (after the first), the e smallest
# and the e largest candidates not yet taken, then filled up in candidate
# order.  Rows of distinct values make the choice unique.
extreme_start_in_r <- function(X, target = 2 * (nrow(X) - 1)) {
  rows <- X[-1, , drop = FALSE]
  pool <- seq_len(ncol(X))
  chosen <- integer()
  e0 <- floor(target * 0.5 / nrow(rows))
  for (i in seq_len(nrow(rows))) {
    e <- min(e0, floor(length(pool) / 2))
    if (e < 1) break
    ord <- pool[order(rows[i, pool])]
    taken <- c(head(ord, e), tail(ord, e))
    chosen <- c(chosen, taken)
    pool <- setdiff(pool, taken)
  }
  c(chosen, head(pool, max(0, target - length(chosen))))
}

test_that("the default start takes the extremes of every row, read off without a sort", {
  # min_support above the start's size keeps every start point, so the
  # returned support is the start itself (sorted).
  start_of <- function(X) {
    m <- nrow(X)
    appro_opt_cpp(0L, diag(m), 0L, X, diag(m) * 1e-3, integer(), 1000L, 1L, 1e-7, FALSE, 0L, 1L)$index
  }
  set.seed(11)
  u <- runif(5000, -1, 1)
  v <- runif(5000, -1, 1)
  # Later rows find their extremes among candidates earlier rows took.
  X <- rbind(1, u, v, u * v, u^2, v^2, u^3 - v)
  expect_identical(start_of(X), sort(as.integer(extreme_start_in_r(X))))
  # Too few candidates for every row: the rows stop and the fill-up completes.
  expect_identical(start_of(X[, 1:9]), sort(as.integer(extreme_start_in_r(X[, 1:9]))))
  # Equal largest values (x^2 at -0.95 and 0.95, after -1 and 1 are taken):
  # either may be taken, and nothing else.
  x <- seq(-1, 1, length.out = 41)
  expect_true(list(start_of(rbind(1, x, x^2))) %in% list(c(1L, 2L, 21L, 41L), c(1L, 21L, 40L, 41L)))
})

test_that("repeated initial points are merged and min_support keeps small weights", {
  r <- run(1L, diag(3), quad_grid, zero3, init = c(1L, 1L, 21L, 41L, 30L), max_iter = 1L, min_support = 10L)
  expect_identical(r$index, c(1L, 21L, 30L, 41L))
  expect_equal(sum(r$weight), 1)
  expect_true(all(r$weight >= 1e-12 / 2))
})

test_that("exchange loop errors", {
  cases <- list(
    list(quote(appro_opt_cpp(0L, diag(2), 1L, line3_matrix, zero2, integer(), 1L, 10L, 1e-6, FALSE, 0L, 1L)),
         "matrix mode requires an explicit init_idx"),
    list(quote(appro_opt_cpp(0L, diag(1), 0L, matrix(1:3, 1), diag(1), integer(), 1L, 10L, 1e-6, FALSE, 0L, 1L)),
         "Mat::rows(): indices out of bounds or incorrectly used"),
    list(quote(appro_opt_cpp(0L, diag(2), 0L, matrix(0, 2, 0), zero2, 1L, 1L, 10L, 1e-6, FALSE, 0L, 1L)),
         "Mat::col(): index out of bounds"),
    list(quote(appro_opt_cpp(0L, diag(2), 0L, line3, zero2, c(1L, 9L), 1L, 10L, 1e-6, FALSE, 0L, 1L)),
         "Mat::col(): index out of bounds"),
    list(quote(appro_opt_cpp(0L, diag(2), 0L, line3, zero2, c(1L, NA), 1L, 10L, 1e-6, FALSE, 0L, 1L)),
         "Mat::col(): index out of bounds"),
    list(quote(appro_opt_cpp(0L, diag(2), 0L, line3, diag(3), 1:2, 1L, 10L, 1e-6, FALSE, 0L, 1L)),
         "addition: incompatible matrix dimensions")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, label = deparse(case[[1]]))
  # A NaN sensitivity cannot be ordered for a batch addition.
  X <- cbind(quad_grid, c(1, NaN, 1))
  expect_error(run(0L, diag(3), X, zero3, init = seq(2L, 40L, by = 4L), method = 1L, max_add = 3L,
                   min_support = 10L), "sort_index(): detected NaN", fixed = TRUE)
})

test_that("optimize_weights_cpp optimises over the whole candidate set", {
  x <- seq(-1, 1, by = 0.25)
  X <- poly_candidates(x, 2)
  r <- optimize_weights_cpp(0L, diag(3), 0L, X, zero3, 1L)
  expect_identical(names(r), c("index", "weight", "value"))
  expect_equal(x[r$index], c(-1, 0, 1))
  expect_equal(r$weight, rep(1 / 3, 3), tolerance = 1e-6)
  expect_equal(r$value, criterion_cpp(0L, r$index, r$weight, 0L, X, diag(3), zero3))
  # min_support >= N keeps every point, with weights of at least 1e-12 before normalising.
  r <- optimize_weights_cpp(0L, diag(3), 0L, X, zero3, 9L)
  expect_identical(r$index, 1:9)
  expect_equal(sum(r$weight), 1)
  expect_true(all(r$weight > 0))
  # A single candidate, and none at all.
  r <- optimize_weights_cpp(1L, diag(2), 0L, line3[, 2, drop = FALSE], diag(2), 1L)
  expect_identical(r$index, 1L)
  expect_identical(r$weight, 1)
  expect_equal(r$value, criterion_cpp(1L, 1L, 1, 0L, line3[, 2, drop = FALSE], diag(2), diag(2)))
  r <- optimize_weights_cpp(1L, diag(2), 0L, matrix(0, 2, 0), diag(2), 1L)
  expect_identical(r$index, integer())
  expect_identical(r$weight, numeric())
  expect_equal(r$value, 1)
})
