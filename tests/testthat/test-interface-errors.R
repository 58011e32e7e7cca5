# Set-ups that cannot work are explained before any solving.

test_that("each impossible set-up gets a message naming the argument or parameter", {
  grid <- data.frame(x = seq(-1, 1, by = 0.5))
  quad <- candidates(~ x + I(x^2), grid)
  line <- candidates(~ x, grid)
  other <- candidates(~ x + I(x^2), data.frame(x = seq(-1, 1, by = 0.25)))
  shifted <- candidates(~ x + I(x^2), data.frame(x = seq(-1, 1, by = 0.5) + 0.01))
  emax <- ~ e0 + emax * dose / (ed50 + dose)
  info <- lapply(1:5, function(i) diag(2))
  cases <- list(
    list(quote(design(quad, interest = "z")), "'interest' names 'z', not a parameter"),
    list(quote(design(quad, interest = matrix(1, 1, 2))), "'interest' has 2 column\\(s\\) but the model has 3"),
    list(quote(candidates(emax, data.frame(dose = 0:4), theta = c(e0 = 0, emax = 1))),
         "'theta' has no value for 'ed50'"),
    list(quote(candidates(~ x, grid, weights = c(1, 1))), "'weights' has 2 entries but 'data' has 5"),
    list(quote(candidates(~ x, grid, weights = c(1, 1, -1, 1, 1))), "'weights' must be non-negative"),
    list(quote(candidates(~ a + b, grid, information = info[1:3])), "'information' has 3 matrices but 'data' has 5"),
    list(quote(suppressWarnings(candidates(~ log(x), grid))), "regressors are not finite at 3 candidate\\(s\\), first at row 1"),
    list(quote(candidates(~ y, grid)), "'model' uses 'y', not found in 'data'"),
    list(quote(candidates(~ x, grid, family = binomial(), theta = c(x = 1))),
         "'theta' has no value for coefficient\\(s\\) '\\(Intercept\\)'"),
    list(quote(design(quad, prior = as_design(other, 1:3), n_prior = 5, n = 5)), "'prior' is a design on another"),
    list(quote(design(quad, prior = as_design(shifted, 1:3), n_prior = 5, n = 5)), "'prior' is a design on another"),
    list(quote(design(quad, prior = as_design(quad, 1:3), n = 5)), "'n_prior'"),
    list(quote(design(quad, prior = as_design(quad, 1:3), n_prior = 5)), "'n', the number of observations"),
    list(quote(as_design(quad, data.frame(x = 0.3))), "row 1 of 'points' \\(x = 0.3\\) is not a candidate"),
    list(quote(as_design(quad, c(1, NA))), "'points' holds NA, not a row number"),
    list(quote(as_design(quad, c(1, 6))), "'points' holds 6, not a row number of the candidate set \\(1 to 5\\)"),
    list(quote(as_design(quad, 1:2, c(0.5, 0.6))), "'weights' must sum to 1"),
    list(quote(design(quad, criterion = -2)), "'criterion' = -2 is refused: below order -1"),
    list(quote(design(quad, criterion = "E")), "unknown 'criterion' \"E\""),
    list(quote(design(quad, "c")), "criterion \"c\" needs 'interest'"),
    list(quote(design_control(efficiency = 1)), "'efficiency' must be a single number strictly between 0 and 1"),
    list(quote(design(candidates(~ x + z, data.frame(x = 1:4, z = 2 * (1:4))))),
         "not estimable on this candidate set: 'x', 'z'"),
    list(quote(design(candidates(~ x + I(x^2), data.frame(x = c(0, 1, 1))), "c", interest = "I(x^2)")),
         "not estimable on this candidate set: 'I\\(x\\^2\\)'")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], label = deparse(case[[1]]))
  }
})

test_that("base information can make a set-up estimable", {
  flat <- candidates(~ x + z, data.frame(x = 1:4, z = 2 * (1:4)))
  d <- design(flat, prior = diag(3), n = 10)
  expect_gte(d$efficiency, 0.999999)
})
