# The exchange for blocked and split-plot designs, against theory, a
# published design and exhaustive enumeration.

structured_problem <- function(model, cand) {
  list(F = t(model.matrix(model, cand)), codes = sapply(cand, function(v) as.integer(factor(v))))
}

# ln det of X'V^-1X with V = I + eta Z Z' formed in full.
direct_log_det <- function(F, index, group, eta) {
  X <- t(F[, index, drop = FALSE])
  Z <- outer(group, sort(unique(group)), "==") * 1
  V <- diag(length(index)) + eta * tcrossprod(Z)
  as.numeric(determinant(crossprod(X, solve(V, X)))$modulus)
}

test_that("the 2^3 in two blocks of four confounds the three-factor interaction with blocks", {
  cand <- expand.grid(a = c(-1, 1), b = c(-1, 1), c = c(-1, 1))
  pr <- structured_problem(~ (a + b + c)^2, cand)
  # fixed blocks: the intercept is absorbed, the other six parameters have
  # information 8 I, the largest possible
  fixed <- Quillon:::structured_exchange(pr$F[-1, ], pr$codes, rep(FALSE, 3), c(4, 4), c(1 / 4, 1 / 4), diag(6), 0L,
                                         starts = 10, seed = 1)
  expect_equal(fixed$loss, -log(8))
  abc <- with(cand[fixed$index, ], a * b * c)
  expect_equal(as.vector(abs(tapply(abc, fixed$group, sum))), c(4, 4))
  # random blocks: the same orthogonal blocking is optimal for every eta
  for (eta in c(0.1, 1, 10)) {
    random <- Quillon:::structured_exchange(pr$F, pr$codes, rep(FALSE, 3), c(4, 4), rep(eta / (1 + 4 * eta), 2),
                                            diag(7), 0L, starts = 10, seed = 2)
    abc <- with(cand[random$index, ], a * b * c)
    expect_equal(as.vector(abs(tapply(abc, random$group, sum))), c(4, 4))
    expect_equal(-7 * random$loss, direct_log_det(pr$F, random$index, random$group, eta))
  }
})

test_that("the 42-run split plot in 21 whole plots of two beats the published design at eta = 1", {
  cand <- expand.grid(w = -1:1, s1 = -1:1, s2 = -1:1, s3 = -1:1, s4 = -1:1)
  pr <- structured_problem(~ (w + s1 + s2 + s3 + s4)^2 + I(w^2) + I(s1^2) + I(s2^2) + I(s3^2) + I(s4^2), cand)
  r <- Quillon:::structured_exchange(pr$F, pr$codes, c(TRUE, rep(FALSE, 4)), rep(2, 21), rep(1 / 3, 21), diag(21),
                                     0L, starts = 5, seed = 1)
  # the whole-plot factor is constant within each whole plot
  expect_true(all(tapply(cand$w[r$index], r$group, function(v) length(unique(v))) == 1))
  log_det <- direct_log_det(pr$F, r$index, r$group, 1)
  expect_equal(-21 * r$loss, log_det)
  expect_gte(log_det, 54.6386)   # Goos and Vandebroek (2003), Table 1
})

# Every design of `plots` groups of `size` runs, groups unordered: each group
# a choice of one hard level and a multiset of easy points.
enumerate_structured <- function(F, options, plots, eta, K, order) {
  combos <- utils::combn(length(options) + plots - 1L, plots)
  combos <- combos - matrix(0:(plots - 1L), plots, ncol(combos))    # multisets of option numbers
  best <- Inf
  for (j in seq_len(ncol(combos))) {
    index <- unlist(options[combos[, j]])
    group <- rep(seq_len(plots), lengths(options[combos[, j]]))
    X <- t(F[, index, drop = FALSE])
    M <- crossprod(X) - crossprod(rowsum(X, group) * sqrt(eta / (1 + tabulate(group) * eta)))
    best <- min(best, Quillon:::structured_loss(M, K, order))
  }
  best
}

test_that("tiny blocked and split-plot problems reach the enumerated optimum (D and A)", {
  # blocks: quadratic in x on {-1, 0, 1}, two random blocks of three
  cand <- data.frame(x = c(-1, 0, 1))
  pr <- structured_problem(~ x + I(x^2), cand)
  triples <- utils::combn(5, 3) - matrix(0:2, 3, 10)
  options <- lapply(seq_len(10), function(j) triples[, j])
  # split plot: hard w, easy s, on {-1, 0, 1}^2, three whole plots of two
  cand2 <- expand.grid(w = c(-1, 0, 1), s = c(-1, 0, 1))
  pr2 <- structured_problem(~ w + s + w:s + I(s^2), cand2)
  pairs <- utils::combn(4, 2) - matrix(0:1, 2, 6)
  options2 <- unlist(lapply(1:3, function(w) lapply(seq_len(6), function(j) which(cand2$w == cand2$w[w])[pairs[, j]])),
                     recursive = FALSE)
  for (order in 0:1) {
    for (eta in c(0.5, 4)) {
      c_g <- eta / (1 + 3 * eta)
      got <- Quillon:::structured_exchange(pr$F, pr$codes, FALSE, c(3, 3), rep(c_g, 2), diag(3), order, starts = 10,
                                           seed = 1)
      expect_equal(got$loss, enumerate_structured(pr$F, options, 2, eta, diag(3), order), info = paste(order, eta))
      got2 <- Quillon:::structured_exchange(pr2$F, pr2$codes, c(TRUE, FALSE), c(2, 2, 2), rep(eta / (1 + 2 * eta), 3),
                                            diag(5), order, starts = 10, seed = 1)
      expect_equal(got2$loss, enumerate_structured(pr2$F, options2, 3, eta, diag(5), order), info = paste(order, eta))
    }
  }
})

test_that("the native descent refuses bad arguments with messages naming them", {
  cand <- expand.grid(a = c(-1, 1), b = c(-1, 1))
  F <- t(model.matrix(~ a + b, cand))
  nb <- Quillon:::level_neighbours(sapply(cand, function(v) as.integer(factor(v))))
  ok <- list(F = F, index = c(1L, 2L, 3L, 4L), group = c(1L, 1L, 2L, 2L), c_g = c(0.25, 0.25), K = diag(3),
             order = 0L, neighbours = nb, hard = c(FALSE, FALSE), pools = list(1:4), pool_of = rep(1L, 4),
             ridge = 0, max_passes = 10L)
  expect_identical(sort(do.call(Quillon:::structured_descent_cpp, ok)$index), 1:4)
  cases <- list(
    list(list(F = F[, 0]), "F must be a finite matrix"),
    list(list(F = F * NA), "F must be a finite matrix"),
    list(list(index = integer()), "index must give the point of at least one run"),
    list(list(index = c(1L, 2L, 3L, 5L)), "index must hold point numbers from 1 to 4"),
    list(list(index = c(1L, NA, 3L, 4L)), "index must hold point numbers from 1 to the number of points, not NA"),
    list(list(group = 1:3), "group must give the group of every run"),
    list(list(group = c(1L, 1L, 2L, 3L)), "group must hold group numbers from 1 to the length of c_g"),
    list(list(c_g = c(-1, 0.25)), "c_g must be finite weights >= 0"),
    list(list(K = diag(2)), "K must be a finite matrix with one column per row of F"),
    list(list(order = -1L), "order must be 0 (D) or a positive whole number"),
    list(list(hard = FALSE), "hard must say of every variable"),
    list(list(hard = c(NA, FALSE)), "hard must be TRUE or FALSE"),
    list(list(neighbours = list(nb[[1]][1:3, ], nb[[2]])), "neighbours must hold one matrix per variable"),
    list(list(pools = list(1:4, integer())), "pools must not hold an empty pool"),
    list(list(pools = list(c(1L, 9L))), "pools must hold point numbers from 1 to 4"),
    list(list(pool_of = c(1L, 1L, 2L, 1L)), "pool_of must hold pool numbers from 1 to the length of pools"),
    list(list(pool_of = 1L), "pool_of must give the pool of every point"),
    list(list(ridge = -1), "ridge must be a finite number >= 0"),
    list(list(max_passes = 0L), "max_passes must be at least 1")
  )
  for (case in cases) {
    args <- ok
    args[names(case[[1]])] <- case[[1]]
    expect_error(do.call(Quillon:::structured_descent_cpp, args), case[[2]], fixed = TRUE,
                 info = paste(names(case[[1]]), collapse = ","))
  }
  # every slot, every malformed value: an R error or a sound result, never a crash
  bad <- list(NULL, NA, "a", numeric(), NaN, Inf, -1L, .Machine$integer.max, matrix(NaN, 2, 2), list(), list(1:2),
              matrix(1L, 4, 9), c(TRUE, NA))
  for (slot in names(ok)) {
    for (value in bad) {
      args <- ok
      args[slot] <- list(value)
      # (coercing Inf or NaN to an integer warns in R; the call must still end soundly)
      out <- tryCatch(suppressWarnings(do.call(Quillon:::structured_descent_cpp, args)), error = function(e) "error")
      expect_true(identical(out, "error") || (is.list(out) && all(out$index %in% 1:4)), info = slot)
    }
  }
})
