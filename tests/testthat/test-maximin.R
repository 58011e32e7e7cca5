# Maximin-efficiency designs.

grid21 <- data.frame(x = seq(-1, 1, by = 0.1))

# Line and quadratic under D on [-1, 1]. Symmetric designs (w, 1 - 2w, w) on
# -1, 0, 1 dominate, with efficiencies sqrt(2w) (line, rising) and
# (27 w^2 (1 - 2w))^(1/3) (quadratic, falling for w > 1/3): the maximin
# design equalises them, 8 = 729 w (1 - 2w)^2. The least favourable weight
# of the line makes that w stationary for the compound value:
# lambda a + (1 - lambda) b = 0 with a, b the two derivatives in w.
hand <- local({
  w <- uniroot(function(w) 729 * w * (1 - 2 * w)^2 - 8, c(1 / 3, 1 / 2), tol = 1e-14)$root
  E <- sqrt(2 * w)
  a <- 1 / sqrt(2 * w)
  b <- 9 * (2 * w - 6 * w^2) / E^2
  list(w = w, E = E, lambda = -b / (a - b))
})

test_that("line and quadratic: the hand-derived maximin design, value and least favourable weights", {
  objs <- list(line = objective(candidates(~ x, grid21)), quadratic = objective(candidates(~ x + I(x^2), grid21)))
  d <- design(objs, lambda = "maximin")
  expect_identical(d$criterion, "maximin")
  expect_identical(d$index, c(1L, 11L, 21L))
  expect_equal(d$weight, c(hand$w, 1 - 2 * hand$w, hand$w), tolerance = 1e-5)
  expect_equal(d$components$efficiency, rep(hand$E, 2), tolerance = 1e-6)
  expect_true(d$converged)
  expect_identical(names(d$maximin), c("min_efficiency", "lambda", "gap"))
  m <- d$maximin
  expect_equal(m$min_efficiency, d$value)
  expect_lte(m$min_efficiency, hand$E + 1e-9)        # nothing beats the maximin value
  expect_gte(m$min_efficiency, hand$E * (1 - 1e-6))
  expect_gte(m$min_efficiency + m$gap, hand$E - 1e-9)  # the reported upper end is a true bound
  expect_lte(m$gap, 1e-6 * hand$E)
  expect_equal(d$efficiency, m$min_efficiency / (m$min_efficiency + m$gap))
  expect_equal(unname(m$lambda), c(hand$lambda, 1 - hand$lambda), tolerance = 2e-3)
  expect_identical(d$components$lambda, unname(m$lambda))

  # An objective that every design meets fully (the mean alone) is not
  # binding: its least favourable weight is 0 and nothing else changes.
  objs$mean <- objective(candidates(~ 1, grid21))
  d3 <- design(objs, lambda = "maximin")
  expect_equal(d3$maximin$min_efficiency, hand$E, tolerance = 1e-6)
  expect_equal(d3$components$efficiency[3], 1)
  expect_lt(d3$maximin$lambda[["mean"]], 1e-6)
})

test_that("for any weights and design, compound value plus largest sensitivity bounds the maximin value", {
  ns <- asNamespace("Quillon")
  objs <- ns$normalise_objectives(ns$as_objectives(list(line = objective(candidates(~ x, grid21)),
                                                        quadratic = objective(candidates(~ x + I(x^2), grid21)))),
                                  design_control())
  designs <- list(list(index = 1:21, weight = rep(1 / 21, 21)), list(index = c(1L, 11L, 21L), weight = rep(1 / 3, 3)),
                  list(index = c(1L, 5L, 21L), weight = c(0.45, 0.1, 0.45)))
  for (lam in list(c(1, 0), c(0.2, 0.8), c(hand$lambda, 1 - hand$lambda), c(0.9, 0.1))) {
    for (dz in designs) {
      s <- ns$compound_sensitivities(objs, lam, dz$index, dz$weight)
      expect_gte(s$value + max(s$d), hand$E - 1e-9)
    }
  }
})

test_that("the matrix game solver: known values and optimal strategies", {
  ns <- asNamespace("Quillon")
  games <- list(
    # rock-paper-scissors shifted to [0, 1]: value 1/2, uniform strategies
    list(A = (matrix(c(0, -1, 1, 1, 0, -1, -1, 1, 0), 3) + 1) / 2, value = 0.5, mu = rep(1 / 3, 3),
         lambda = rep(1 / 3, 3)),
    # a dominated row: value 1/2 on the first two rows
    list(A = rbind(c(1, 0), c(0, 1), c(0.4, 0.4)), value = 0.5, mu = c(0.5, 0.5, 0), lambda = c(0.5, 0.5)),
    # a saddle point at row 2, column 2
    list(A = rbind(c(0.9, 0.3), c(0.8, 0.7)), value = 0.7, mu = c(0, 1), lambda = c(0, 1))
  )
  for (g in games) {
    s <- ns$solve_matrix_game(g$A)
    expect_equal(s$value, g$value, tolerance = 1e-12)
    expect_equal(s$mu, g$mu, tolerance = 1e-12)
    expect_equal(s$lambda, g$lambda, tolerance = 1e-12)
    expect_true(all(drop(t(g$A) %*% s$mu) >= g$value - 1e-12))
    expect_true(all(drop(g$A %*% s$lambda) <= g$value + 1e-12))
  }
})

test_that("robust maximin over Emax guesses a decade apart is certified and beats the weighted-mean design", {
  data <- data.frame(dose = seq(0, 500, by = 5))
  guesses <- candidates(~ e0 + emax * dose / (ed50 + dose), data,
                        theta = cbind(e0 = 0, emax = 1, ed50 = c(5, 50, 500)))
  mm <- design(guesses, lambda = "maximin", control = design_control(efficiency = 1 - 1e-5))
  mean_design <- design(guesses)
  expect_true(mm$converged)
  expect_gte(mm$efficiency, 1 - 1e-5)
  expect_gte(mm$maximin$min_efficiency, min(mean_design$components$efficiency))
  expect_equal(min(mm$components$efficiency), mm$maximin$min_efficiency)
})

test_that("a maximin design's print, summary, $max_sensitivity and verify() report one certificate", {
  grid <- data.frame(x = seq(-1, 1, by = 0.05))
  cases <- list(
    list(line = objective(candidates(~ x, grid)), quadratic = objective(candidates(~ x + I(x^2), grid))),
    list(quadratic = objective(candidates(~ x + I(x^2), grid)),
         slope = objective(candidates(~ x + I(x^2), grid), "c", interest = "x")),
    # local D-optimality under three guesses of an Emax model
    candidates(~ e0 + emax * dose / (ed50 + dose), data.frame(dose = seq(0, 500, by = 5)),
               theta = cbind(e0 = 0, emax = 1, ed50 = c(5, 50, 500)))
  )
  for (objs in cases) {
    d <- design(objs, lambda = "maximin")
    v <- verify(d)
    lambda <- d$components$lambda
    # the bound is the smallest efficiency over the upper bound U, which is at
    # most Phi + max d at the reported weights (the design's own certificate)
    min_eff <- min(d$components$efficiency)
    own <- sum(lambda * d$components$efficiency) + max(d$max_sensitivity, 0)
    upper <- d$maximin$min_efficiency + d$maximin$gap
    expect_lte(upper, own + 1e-6)
    expect_equal(d$efficiency, min_eff / upper, tolerance = 1e-9)
    expect_equal(v$efficiency, d$efficiency, tolerance = 1e-9)
    expect_equal(v$max_sensitivity, d$max_sensitivity, tolerance = 1e-9)
    # the weights reported are the design's best certificate: its violators
    # could raise the compound value by little
    expect_lte(d$max_sensitivity, (1 / 0.99999 - 1) * own)
    expect_equal(nrow(verify(d, tol = max(d$max_sensitivity, 0) + 1e-12)$violators), 0L)
    shown <- paste(capture.output(print(d)), collapse = "\n")
    expect_match(shown, sprintf("Efficiency >= %.6f", floor(d$efficiency * 1e6 + 1e-6) / 1e6), fixed = TRUE)
    expect_match(shown, format(d$max_sensitivity, digits = 3), fixed = TRUE)
    expect_match(shown, format(upper, digits = 8), fixed = TRUE)
    expect_identical(summary(d)$efficiency, d$efficiency)
    expect_gte(d$efficiency, 0.999999 - 1e-9)
  }
})
