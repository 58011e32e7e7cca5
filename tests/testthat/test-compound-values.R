# Component values and the compound criterion.

design_information <- function(X, idx, w) X[, idx, drop = FALSE] %*% (w * t(X[, idx, drop = FALSE]))

test_that("component values are the efficiencies of the single criterion's values", {
  Q <- quad_grid()
  cases <- list(
    list(wb = diag(3), infor0 = matrix(0, 3, 3), idx = c(1L, 11L, 21L), w = rep(1 / 3, 3)),
    list(wb = rbind(c(0, 1, 0), c(1, 0, 1)), infor0 = matrix(0, 3, 3), idx = c(2L, 7L, 15L, 20L),
         w = c(0.1, 0.3, 0.4, 0.2)),
    list(wb = matrix(c(0, 0, 1), 1), infor0 = diag(c(0.2, 0.1, 0.3)), idx = c(4L, 9L), w = c(2, 0.5)),
    list(wb = rbind(c(1, 2, 0), c(0, 1, -1), c(1, 0, 3)), infor0 = 0.05 * diag(3), idx = c(1L, 1L, 21L, 13L),
         w = c(0.2, 0.2, 0.5, 0.1))
  )
  for (case in cases) {
    args <- components(component(Q, 0L, case$wb, case$infor0), component(Q, 1L, case$wb, case$infor0))
    psi <- cmp_psi(args, case$idx, case$w)
    vD <- criterion_cpp(0L, case$idx, case$w, 0L, Q, case$wb, case$infor0)
    vA <- criterion_cpp(1L, case$idx, case$w, 0L, Q, case$wb, case$infor0)
    expect_equal(psi, c(exp(-vD), 1 / vA), tolerance = 1e-12)
  }
  # by hand for wb = I and infor0 = 0: det(M)^(1/m) and m / tr(M^-1)
  M <- design_information(Q, c(1L, 6L, 11L, 21L), c(0.2, 0.3, 0.1, 0.4))
  args <- components(component(Q, 0L), component(Q, 1L))
  expect_equal(cmp_psi(args, c(1L, 6L, 11L, 21L), c(0.2, 0.3, 0.1, 0.4)),
               c(det(M)^(1 / 3), 3 / sum(diag(solve(M)))), tolerance = 1e-12)
})

test_that("weights are used as given and repeated candidates add up", {
  X <- quad_grid(5)
  args <- components(component(X, 0L, infor0 = 0.1 * diag(3)), component(X, 1L, infor0 = 0.1 * diag(3)))
  expect_equal(cmp_psi(args, c(1L, 2L, 2L, 5L), c(0.2, 0.3, 0.3, 0.2)),
               cmp_psi(args, c(1L, 2L, 5L), c(0.2, 0.6, 0.2)))
  expect_identical(cmp_psi(args, c(1L, 3L, 5L), c(0.2, 0.6, 0.2, 7, NaN)),
                   cmp_psi(args, c(1L, 3L, 5L), c(0.2, 0.6, 0.2)))
  # without infor0 both efficiencies are homogeneous of degree one
  args0 <- components(component(X, 0L), component(X, 1L))
  expect_equal(cmp_psi(args0, c(1L, 3L, 5L), c(0.4, 1.2, 0.4)), 2 * cmp_psi(args0, c(1L, 3L, 5L), c(0.2, 0.6, 0.2)))
})

test_that("bad support numbers and missing weights fail with the library's index errors", {
  args <- components(component(line_pm1, 0L))
  for (idx in list(c(1L, 0L), c(4L, 1L), c(1L, NA), -1L, .Machine$integer.max)) {
    err <- expect_error(cmp_value(args, idx, c(0.5, 0.5)), "Mat::col(): index out of bounds", fixed = TRUE)
    expect_s3_class(err, "std::out_of_range")
  }
  expect_error(cmp_psi(args, c(1L, 3L), 0.5), "Mat::operator(): index out of bounds", fixed = TRUE)
  # the number is checked before its weight
  expect_error(cmp_psi(args, c(1L, 9L), 0.5), "Mat::col(): index out of bounds", fixed = TRUE)
})

test_that("information without an inverse falls back to a ridge, and a singular C to psi = 1", {
  # empty design, infor0 = 0: M^-1 is taken as 1e12 I (first ridge), so C = 1e12 I
  args <- components(component(line_pm1, 0L), component(line_pm1, 1L))
  expect_equal(cmp_psi(args, integer(), numeric()), c(1e-12, 1e-12), tolerance = 1e-9)
  # M = I exactly and two equal rows of wb: C = [1 1; 1 1] has an exact zero
  # pivot, so its factorisation fails and the D value is the fallback 1
  twin <- rbind(c(1, 0), c(1, 0))
  for (w in list(c(0.5, 0.5), c(0.25, 0.25))) {
    argsD <- components(component(line_pm1, 0L, wb = twin))
    expect_identical(cmp_psi(argsD, c(1L, 3L), w), 1)
  }
  # the fallback shows in the consistency sum: with the ridge inverse of C,
  # tr(G M) = tr(C^-1 C) / h is about 1/2 (one of C's two eigenvalues is 0)
  v <- cmp_verify(components(component(line_pm1, 0L, wb = twin)), c(1L, 3L), c(0.5, 0.5))
  expect_identical(v$value, 1)
  expect_equal(v$euler, 0.5, tolerance = 1e-9)
})

test_that("an indefinite information is inverted through growing ridges, then the pseudo-inverse", {
  # empty design, so M = infor0; wb = (1, 0) reads the first diagonal entry of
  # the inverse, and both efficiencies are 1 / that entry (h = 1)
  first <- matrix(c(1, 0), 1)
  psi_of <- function(infor0) {
    cmp_psi(components(component(line_pm1, 0L, first, infor0), component(line_pm1, 1L, first, infor0)),
            integer(), numeric())
  }
  # diag(1, -0.1): ridges eps, ..., 10^11 eps with eps = (0.9 / 2 + 1) * 1e-12;
  # only the last, 0.145, makes it positive definite: (1 + 0.145)^-1
  expect_equal(psi_of(diag(c(1, -0.1))), c(1.145, 1.145), tolerance = 1e-12)
  # diag(4, -1): every ridge fails and the pseudo-inverse diag(1/4, -1) is used
  expect_equal(psi_of(diag(c(4, -1))), c(4, 4), tolerance = 1e-12)
  # a non-symmetric infor0 counts through its symmetric part
  expect_equal(psi_of(matrix(c(2, 3, -1, 2), 2)), psi_of(matrix(c(2, 1, 1, 2), 2)), tolerance = 1e-14)
})

test_that("matrix-mode columns are padded or cut to m * m entries", {
  full <- outer_columns(quad_grid(5))
  padded <- full; padded[9, ] <- 0
  cases <- list(list(full[1:8, ], padded), list(rbind(full, 99), full))
  for (case in cases) {
    expect_identical(cmp_psi(components(component(case[[1]], 1L, infor0 = diag(3), mode = 1L)), 1:5, rep(0.2, 5)),
                     cmp_psi(components(component(case[[2]], 1L, infor0 = diag(3), mode = 1L)), 1:5, rep(0.2, 5)))
  }
})

test_that("a component without linear combinations of interest is worth 0 and moves nothing", {
  Q <- quad_grid()
  idx <- c(1L, 8L, 11L, 21L); w <- c(0.3, 0.2, 0.3, 0.2)
  main <- component(Q, 0L, lambda = 0.7)
  alone <- components(main)
  for (p in 0:1) {
    empty <- component(Q, p, wb = matrix(0, 0, 3), lambda = 0.3)
    both <- components(main, empty)
    expect_identical(cmp_psi(both, idx, w), c(cmp_psi(alone, idx, w), 0))
    expect_identical(cmp_sens(components(empty), idx, w), rep(0, ncol(Q)))
    expect_equal(cmp_sens(both, idx, w), cmp_sens(alone, idx, w))
    expect_equal(cmp_grad_hess(both, idx, w), cmp_grad_hess(alone, idx, w))
    # its state is never valid, so the optimiser takes no step, and ends
    # without a failure
    expect_equal(cmp_weights(both, idx, w), list(index = idx, weight = w, value = cmp_value(both, idx, w)))
  }
})

test_that("non-finite information fails instead of passing for a design", {
  Q <- quad_grid()
  msg <- "compound: the information matrix of a component has a non-finite entry."
  ok <- component(Q, 0L)
  withNaN <- Q; withNaN[2, 11] <- NaN
  cases <- list(
    list(components(ok), c(1L, 11L, 21L), c(1 / 3, NaN, 1 / 3)),
    list(components(ok), c(1L, 11L, 21L), c(Inf, 1 / 3, 1 / 3)),
    list(components(component(Q, 1L, infor0 = diag(c(1, NA, 1)))), c(1L, 11L, 21L), rep(1 / 3, 3)),
    list(components(ok, component(withNaN, 1L)), c(1L, 11L, 21L), rep(1 / 3, 3)),
    list(components(component(Q * 1e200, 0L)), c(1L, 11L, 21L), rep(1 / 3, 3))
  )
  for (case in cases) {
    expect_error(cmp_value(case[[1]], case[[2]], case[[3]]), msg, fixed = TRUE)
    expect_error(cmp_weights(case[[1]], case[[2]], case[[3]]), msg, fixed = TRUE)
  }
  # a non-finite candidate off the support only spoils its own sensitivity
  args <- components(component(withNaN, 0L))
  expect_equal(cmp_value(args, c(1L, 21L), c(0.5, 0.5)), cmp_value(components(ok), c(1L, 21L), c(0.5, 0.5)))
  d <- cmp_sens(args, c(1L, 21L), c(0.5, 0.5))
  expect_true(is.nan(d[11]) && all(is.finite(d[-11])))
  expect_identical(cmp_verify(args, c(1L, 21L), c(0.5, 0.5))$index, which.max(d))
})
