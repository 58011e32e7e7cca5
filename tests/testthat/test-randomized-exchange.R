# The certified solver randomized_exchange_cpp: known optimal designs, the
# equivalence-theorem bound recomputed in R, agreement with the exchange loop,
# vector against matrix mode, and argument errors.

rex <- function(p, wb, X, infor0 = matrix(0, ncol(wb), ncol(wb)), init = integer(),
                efficiency = 0.999999, max_iter = 200L, matrix_mode = 0L, seed = 1)
  Quillon:::randomized_exchange_cpp(p, wb, matrix_mode, X, infor0, init, efficiency, max_iter, FALSE, seed)

# Efficiency lower bound of a design computed in plain R: sensitivities of
# every candidate from R's own linear algebra.
bound_in_r <- function(p, wb, X, idx, w, infor0) {
  M <- X[, idx, drop = FALSE] %*% (w * t(X[, idx, drop = FALSE]))
  if (p == -1 && nrow(wb) == ncol(wb)) {
    # Order -1 with square wb is h / tr(S K), K = inv(wb' wb): linear in the
    # information, with no inverse of S (its optimum is often singular).
    K <- solve(crossprod(wb))
    trace_sk <- sum((M + infor0) * K)
    return(trace_sk / (trace_sk + max(colSums(X * (K %*% X))) - sum(M * K)))
  }
  B <- wb %*% solve(M + infor0)
  V <- B %*% t(wb)
  h <- nrow(wb)
  e <- eigen(V, symmetric = TRUE)
  if (p == 0) {
    A <- t(B) %*% solve(V) %*% B
    s <- 1
    base <- h
  } else {
    Vp1 <- e$vectors %*% (e$values^(p - 1) * t(e$vectors))
    A <- t(B) %*% Vp1 %*% B
    tr <- sum(e$values^p)
    s <- (1 / h)^(1 / p) * tr^(1 / p - 1)
    base <- (tr / h)^(1 / p)
  }
  d <- s * (colSums(X * (A %*% X)) - sum(M * A))
  base / (base + max(d))
}

# Stores f f' of every column as the column of a matrix-mode candidate set.
as_matrix_mode <- function(X) apply(X, 2, function(f) as.vector(f %o% f))

quadratic_2 <- function(levels) {
  g <- expand.grid(a = seq(-1, 1, length.out = levels), b = seq(-1, 1, length.out = levels))
  t(cbind(1, g$a, g$b, g$a * g$b, g$a^2, g$b^2))
}

test_that("known optimal designs from theory are found and certified", {
  x <- sort(c(seq(-1, 1, by = 0.01), -1 / sqrt(5), 1 / sqrt(5)))
  cases <- list(
    list(name = "D quadratic", p = 0L, X = poly_candidates(x, 2), wb = diag(3),
         support = c(-1, 0, 1), weight = rep(1 / 3, 3)),
    list(name = "A quadratic", p = 1L, X = poly_candidates(x, 2), wb = diag(3),
         support = c(-1, 0, 1), weight = c(1, 2, 1) / 4),
    list(name = "D cubic", p = 0L, X = poly_candidates(x, 3), wb = diag(4),
         support = c(-1, -1 / sqrt(5), 1 / sqrt(5), 1), weight = rep(1 / 4, 4)),
    list(name = "c extrapolation to x = 2", p = 1L, X = poly_candidates(x, 1), wb = matrix(c(1, 2), 1),
         support = c(-1, 1), weight = c(1, 3) / 4),
    list(name = "c extrapolation, D form", p = 0L, X = poly_candidates(x, 1), wb = matrix(c(1, 2), 1),
         support = c(-1, 1), weight = c(1, 3) / 4))
  # One parameter: every pair of points is parallel, and all weight goes to the largest |x|.
  r <- rex(0L, diag(1), matrix(c(-2, 1, 3, -1), 1), matrix(0, 1, 1))
  expect_identical(r$index, 3L)
  expect_equal(r$weight, 1)
  for (k in cases) {
    m <- nrow(k$X)
    trace <- capture.output(r <- Quillon:::randomized_exchange_cpp(k$p, k$wb, 0L, k$X, matrix(0, m, m), integer(),
                                                                   0.999999, 200L, TRUE, 1))
    # One line per iteration: its number, the support size and the bound.
    expect_length(trace, r$iter)
    expect_match(trace, "^  iter [0-9]+   support [0-9]+   efficiency >= [0-9.e-]+$")
    expect_match(trace[r$iter], paste0("support ", length(r$index), " "), fixed = TRUE)
    expect_true(r$converged, info = k$name)
    expect_equal(x[r$index], k$support, tolerance = 1e-12, info = k$name)
    expect_equal(r$weight, k$weight, tolerance = 1e-5, info = k$name)
    expect_gte(bound_in_r(k$p, k$wb, k$X, r$index, r$weight, matrix(0, m, m)), 0.999999)
  }
})

test_that("the bound recomputed in R over all candidates reaches the target for every order", {
  set.seed(3)
  X <- matrix(rnorm(4 * 3000), 4)
  infor0 <- crossprod(matrix(rnorm(8), 2)) * 0.1
  settings <- list(list(wb = diag(4), infor0 = matrix(0, 4, 4)),
                   list(wb = diag(4)[1:2, ], infor0 = matrix(0, 4, 4)),
                   list(wb = diag(4), infor0 = infor0))
  for (p in c(0L, 1L, 2L, -1L)) {
    # Order -1 with full interest favours singular designs (the trace of the
    # information): keep the base information there so that R can invert.
    for (s in if (p == -1L) settings[3] else settings) {
      r <- rex(p, s$wb, X, s$infor0)
      label <- paste(p, nrow(s$wb), sum(s$infor0))
      expect_true(r$converged, info = label)
      expect_equal(sum(r$weight), 1)
      expect_identical(r$index, sort(unique(r$index)))
      expect_lte(length(r$index), 4 * 5 / 2 + 1)
      b <- bound_in_r(p, s$wb, X, r$index, r$weight, s$infor0)
      expect_gte(b, 0.999999 - 1e-9)
      expect_equal(r$efficiency, b, tolerance = 1e-6, info = label)
      S <- X[, r$index, drop = FALSE] %*% (r$weight * t(X[, r$index, drop = FALSE])) + s$infor0
      value <- if (p == -1L) nrow(s$wb) / sum(diag(S)) else criterion_in_r(p, X[, r$index], r$weight, s$wb, s$infor0)
      expect_equal(r$value, value, tolerance = 1e-8)
    }
  }
  # The same seed gives the same design.
  expect_identical(rex(2L, diag(4), X, seed = 7), rex(2L, diag(4), X, seed = 7))
})

test_that("vector and matrix mode agree, and so does the exchange loop, on a 2-factor quadratic", {
  X <- quadratic_2(7)
  m <- nrow(X)
  zero <- matrix(0, m, m)
  three <- c(1, 4, 7, 22, 25, 28, 43, 46, 49)  # the 3 x 3 factorial: a nonsingular base
  infor0 <- 0.2 * X[, three] %*% t(X[, three]) / 9
  for (p in c(0L, 1L, 2L, -1L)) {
    for (base in if (p == -1L) list(infor0) else list(zero, infor0)) {
      v <- rex(p, diag(m), X, base)
      mm <- rex(p, diag(m), as_matrix_mode(X), base, matrix_mode = 1L)
      ref <- appro_opt_cpp(p, diag(m), 0L, X, base, integer(), 1L, 200L, 1e-9, FALSE, 1L, 1L)
      label <- paste(p, sum(base))
      expect_true(v$converged && mm$converged, info = label)
      expect_equal(v$value, mm$value, tolerance = 1e-6, info = label)
      # value / optimum >= bound, so the values differ by at most (1 - bound) relatively.
      expect_equal(v$value, ref$value, tolerance = 2e-6, info = label)
      expect_gte(bound_in_r(p, diag(m), X, mm$index, mm$weight, base), 0.999999 - 1e-9)
    }
  }
})

test_that("an inestimable parameter ends after max_iter without convergence", {
  x <- seq(-1, 1, by = 0.1)
  X <- rbind(1, x, 0)
  r <- rex(0L, diag(3), X, matrix(0, 3, 3), max_iter = 5L)
  expect_false(r$converged)
  expect_lte(r$iter, 5L)
  r <- rex(1L, diag(3)[2:3, ], X, matrix(0, 3, 3), max_iter = 5L)
  expect_false(r$converged)
})

test_that("near-parallel neighbours on fine grids, singular optima and negligible weights do not stall", {
  logistic <- function(x, theta) {
    eta <- theta[1] + theta[2] * x
    w <- plogis(eta) * (1 - plogis(eta))
    rbind(sqrt(w), sqrt(w) * x)
  }
  # Two-parameter logistic, D: the optimum puts 1/2 at eta = +-1.5434 (the root of
  # eta tanh(eta / 2) = 1, where eta w(eta) peaks), between grid points here; seeds 10 and 12 once left
  # the weight split between two adjacent points, where the weight polish stops,
  # and ran to max_iter.
  eta_opt <- uniroot(function(e) e * tanh(e / 2) - 1, c(1, 2), tol = 1e-12)$root
  for (step in c(0.01, 0.002)) {
    x <- seq(-4, 4, by = step)
    X <- logistic(x, c(1, 2))
    for (seed in 1:20) {
      r <- rex(0L, diag(2), X, max_iter = 1000L, seed = seed)
      label <- paste(step, seed)
      expect_true(r$converged, info = label)
      expect_lte(r$iter, 30L)
      expect_length(r$index, 2)
      expect_true(all(abs(x[r$index] - (c(-eta_opt, eta_opt) - 1) / 2) < step), info = label)
      expect_gte(bound_in_r(0L, diag(2), X, r$index, r$weight, matrix(0, 2, 2)), 0.999999 - 1e-9)
      expect_gte(min(r$weight), 1e-6)
    }
  }
  # Order -1 (the trace of the information): every design on -1 and 1 is
  # optimal (value 3 / 3) though its information is singular.
  x <- seq(-1, 1, by = 0.001)
  for (seed in 1:5) {
    r <- rex(-1L, diag(3), poly_candidates(x, 2), max_iter = 1000L, seed = seed)
    expect_true(r$converged)
    expect_lte(r$iter, 10L)
    expect_true(all(abs(x[r$index]) == 1))
    expect_equal(r$value, 1, tolerance = 1e-12)
  }
  # Fine grids for D, A and c: certified in few iterations, support without
  # negligible weights, and the bound holds when recomputed in R.
  d <- seq(0, 100, by = 0.1)
  xl <- seq(-1, 1, by = 0.0005)
  cases <- list(
    list(name = "logistic A", p = 1L, X = logistic(seq(-4, 4, by = 0.001), c(0, 1)), wb = diag(2)),
    list(name = "Poisson D", p = 0L, X = rbind(exp(1 + 2 * xl)^0.5, exp(1 + 2 * xl)^0.5 * xl), wb = diag(2)),
    list(name = "Emax D", p = 0L, X = rbind(1, d / (15 + d), -d / (15 + d)^2), wb = diag(3)),
    list(name = "Emax A", p = 1L, X = rbind(1, d / (15 + d), -d / (15 + d)^2), wb = diag(3)),
    list(name = "quadratic A", p = 1L, X = poly_candidates(xl, 2), wb = diag(3)),
    list(name = "line c", p = 0L, X = poly_candidates(xl, 1), wb = matrix(c(1, 2), 1)))
  for (k in cases) {
    m <- nrow(k$X)
    for (seed in 1:5) {
      r <- rex(k$p, k$wb, k$X, max_iter = 1000L, seed = seed)
      label <- paste(k$name, seed)
      expect_true(r$converged, info = label)
      expect_lte(r$iter, 30L)
      expect_gte(min(r$weight), 1e-6)
      expect_gte(bound_in_r(k$p, k$wb, k$X, r$index, r$weight, matrix(0, m, m)), 0.999999 - 1e-9)
    }
  }
})

test_that("invalid arguments give clear errors", {
  X <- poly_candidates(seq(-1, 1, by = 0.5), 2)
  z <- matrix(0, 3, 3)
  call <- function(p = 0L, wb = diag(3), mode = 0L, cand = X, infor0 = z, init = integer(), eff = 0.99,
                   max_iter = 10L)
    Quillon:::randomized_exchange_cpp(p, wb, mode, cand, infor0, init, eff, max_iter, FALSE, 1)
  cases <- list(
    list(quote(call(init = 0L)), "init_idx holds 0"),
    list(quote(call(init = -2L)), "init_idx holds -2"),
    list(quote(call(init = NA_integer_)), "init_idx holds NA"),
    list(quote(call(init = 6L)), "not a candidate number in 1..5"),
    list(quote(call(eff = 1)), "efficiency must lie strictly between 0 and 1"),
    list(quote(call(eff = 0)), "efficiency must lie strictly between 0 and 1"),
    list(quote(call(eff = NaN)), "efficiency must lie strictly between 0 and 1"),
    list(quote(call(max_iter = 0L)), "max_iter must be at least 1"),
    list(quote(call(cand = X[, 0, drop = FALSE])), "the candidate set is empty"),
    list(quote(call(p = -2L)), "order below -1"),
    list(quote(call(wb = diag(2))), "wb must have 3 columns"),
    list(quote(call(wb = matrix(0, 4, 3))), "wb must have between 1 and 3 rows"),
    list(quote(call(infor0 = diag(2))), "infor0 must be 3 x 3, not 2 x 2"),
    list(quote(call(infor0 = -diag(3))), "infor0 must be positive semidefinite"),
    list(quote(call(wb = diag(c(1, NA, 1)))), "wb holds non-finite values"),
    list(quote(call(mode = 1L, cand = rbind(as_matrix_mode(X), 1))), "in matrix mode every candidate column"),
    list(quote(call(cand = cbind(X, c(1, Inf, 1)))), "the candidates hold non-finite values"),
    list(quote(call(cand = cbind(X, c(NaN, 1, 1)))), "the candidates hold non-finite values"))
  for (k in cases) expect_error(eval(k[[1]]), k[[2]], fixed = TRUE, info = deparse(k[[1]]))
})

test_that("a saturated, ill-conditioned problem stops when its bound stalls, with an honest bound", {
  # ten points of a thin sliver of the cube for the ten-parameter quadratic:
  # the D-optimum puts 1/10 on each, but rounding keeps the bound from
  # reaching 1 - 1e-12, and the solver used to iterate to max_iter
  pts <- as.data.frame(matrix(c(0, -0.2, -0.100000045930329, -0.110951008645533, -0.0507246376811594,
    -0.12536232911098, -0.0253623087982187, -0.0808378062140765, -0.155475529690168, -0.0554754699302072, 1, 1, 1,
    0.934037784181876, 1, 1, 1, 0.967018910654424, 0.967018910881607, 0.967018912537886, 0, 1, 0.500000229651645, 1,
    1, 1, 0.499999802022026, 1, 1, 0.499999690020311), 10, 3, dimnames = list(NULL, c("a", "b", "c"))))
  F <- t(unname(model.matrix(~ (a + b + c)^2 + I(a^2) + I(b^2) + I(c^2), pts)))
  s <- Quillon:::randomized_exchange_cpp(0L, diag(10), 0L, F, matrix(0, 10, 10), 1:10, 1 - 1e-12, 2000L, FALSE, 1L)
  expect_lt(s$iter, 2000L)
  w <- numeric(10)
  w[s$index] <- s$weight
  true <- exp((determinant(F %*% (w * t(F)))$modulus - determinant(tcrossprod(F) / 10)$modulus) / 10)
  expect_lte(s$efficiency, as.numeric(true) + 1e-9)
})
