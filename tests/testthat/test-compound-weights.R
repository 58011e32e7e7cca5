# Weight optimisation on a given support.

test_that("optimal weights on a fixed support match the known optima", {
  Q <- quad_grid()
  idx <- c(21L, 1L, 11L)
  cases <- list(
    list(p = 0L, weight = c(1, 1, 1) / 3),
    list(p = 1L, weight = c(1, 1, 2) / 4)  # A-optimal: 1/4, 1/2, 1/4 on -1, 0, 1
  )
  for (case in cases) {
    args <- components(component(Q, case$p))
    for (start in list(c(0.2, 0.3, 0.5), c(0.6, 0.3, 0.1))) {
      r <- cmp_weights(args, idx, start)
      expect_identical(r$index, idx)  # neither sorted nor merged
      expect_equal(r$weight, case$weight, tolerance = 1e-8)
      expect_equal(r$value, cmp_value(args, idx, case$weight), tolerance = 1e-12)
      # optimal over the whole candidate set too
      expect_lt(cmp_verify(args, r$index, r$weight)$max_d, 1e-8)
    }
  }
})

test_that("vanishing points are removed while every component stays identified", {
  # one parameter, candidates x = 1 and x = 0.5: all weight belongs on x = 1
  X <- matrix(c(1, 0.5), 1)
  args <- components(component(X, 0L))
  expect_identical(cmp_weights(args, 1:2, c(0.5, 0.5)), list(index = 1L, weight = 1, value = 1))
  # not below the minimum support size: the vanished weight is reported as 1e-12
  for (min_support in c(2L, 3L, .Machine$integer.max)) {
    r <- cmp_weights(args, 1:2, c(0.5, 0.5), min_support)
    expect_identical(r$index, 1:2)
    expect_equal(r$weight, c(1, 1e-12) / (1 + 1e-12), tolerance = 1e-15)
  }
  # min_support of 0 or below behaves like 1
  expect_identical(cmp_weights(args, 1:2, c(0.5, 0.5), -5L)$index, 1L)
  # a second component without weight in the criterion needs both points: its
  # information on x = 1 alone is diag(1, 0), whose factorisation fails for certain
  needs_both <- components(component(X, 0L), component(diag(2), 1L, lambda = 0))
  r <- cmp_weights(needs_both, 1:2, c(0.5, 0.5))
  expect_identical(r$index, 1:2)
  expect_equal(r$weight, c(1, 1e-12) / (1 + 1e-12), tolerance = 1e-15)
})

test_that("start weights are read as the first n - 1 free weights", {
  # line at x = -1, 1, 1: information I is optimal at the start, so nothing moves
  args <- components(component(line_pm1, 0L))
  expect_identical(cmp_weights(args, c(1L, 3L, 3L), c(0.5, 0.25, 0.25)),
                   list(index = c(1L, 3L, 3L), weight = c(0.5, 0.25, 0.25), value = 1))
  # extra start weights are ignored; the last weight is 1 minus the others
  expect_equal(cmp_weights(args, c(1L, 3L, 3L), c(0.5, 0.3, 0.9, 7))$weight, c(0.5, 0.3, 0.2))
  expect_error(cmp_weights(args, c(1L, 3L, 3L), 0.5),
               "Col::subvec(): indices out of bounds or incorrectly used", fixed = TRUE)
  # a single point is not optimised and needs no start weight
  expect_identical(cmp_weights(args, 2L, numeric()), list(index = 2L, weight = 1, value = cmp_value(args, 2L, 1)))
  # an empty support leaves the base information alone
  args0 <- components(component(line_pm1, 0L, infor0 = diag(2)), component(line_pm1, 1L, infor0 = 4 * diag(2)))
  expect_identical(cmp_weights(args0, integer(), numeric()),
                   list(index = integer(), weight = numeric(), value = cmp_value(args0, integer(), numeric())))
  expect_error(cmp_weights(args, c(1L, 0L), c(0.5, 0.5)), "Mat::col(): index out of bounds", fixed = TRUE)
})

test_that("an infeasible start is never improved on by an infeasible step", {
  # straight line on -1, 0, 1 from (0.8, 0.6, -0.4): the start's information is
  # indefinite, so its D value is the fallback 1, which no feasible design
  # beats (the optimum is 1).  The start stays, its negative last weight makes
  # point 3 the first to go, and the two points left get their optimum.
  args <- components(component(line_pm1, 0L))
  expect_identical(cmp_psi(args, 1:3, c(0.8, 0.6, -0.4)), 1)
  r <- cmp_weights(args, 1:3, c(0.8, 0.6))
  expect_identical(r$index, 1:2)
  expect_equal(r$weight, c(0.5, 0.5), tolerance = 1e-10)
  expect_equal(r$value, 0.5, tolerance = 1e-10)
})
