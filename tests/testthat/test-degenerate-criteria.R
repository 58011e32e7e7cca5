# Criteria that cannot be evaluated are refused at once, with the argument
# named: degenerate combinations of interest and phi_p orders too high to be
# held in double precision.

quadratic <- candidates(~ x + I(x^2), data.frame(x = seq(-1, 1, by = 0.1)))

test_that("degenerate 'interest' is an immediate error naming it", {
  cases <- list(
    list(interest = rbind(c(1, 0, 0), c(0, 0, 0)), criterion = "A", message = "'interest' row 2 is all zeros"),
    list(interest = matrix(0, 1, 3), criterion = "D", message = "'interest' row 1 is all zeros"),
    list(interest = rbind(c(1, 1, 0), c(2, 2, 0)), criterion = "D", message = "rows of 'interest' are linearly"),
    list(interest = rbind(c(1, 1, 0), c(2, 2, 0)), criterion = -1, message = "rows of 'interest' are linearly"),
    list(interest = diag(3) * 1e-300, criterion = "D", message = "'interest' has entries beyond"),
    list(interest = diag(3) * 1e300, criterion = "A", message = "'interest' has entries beyond")
  )
  for (case in cases) {
    elapsed <- system.time(expect_error(design(quadratic, case$criterion, interest = case$interest), case$message))
    expect_lt(elapsed[["elapsed"]], 5)
  }
  # proportional rows are a sound question under A (the variance of their sum)
  expect_equal(design(quadratic, "A", interest = rbind(c(0, 1, 0), c(0, 2, 0)))$points$x, c(-1, 1))
})

test_that("orders too high for double precision are refused with the order that fits", {
  narrow <- candidates(~ x + I(x^2), data.frame(x = seq(-0.1, 0.1, by = 0.01)))
  cases <- list(list(x = quadratic, p = 500), list(x = narrow, p = 100))
  for (case in cases) {
    expect_error(design(case$x, case$p), sprintf("'criterion' = %d is too high an order.*at most [0-9]+", case$p))
  }
  # an order within range is computed and certified
  d <- design(quadratic, 30)
  expect_true(is.finite(d$value))
  expect_gte(d$efficiency, 0.999999 - 1e-12)
})
