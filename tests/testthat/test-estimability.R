# Estimability and the rank decisions built on it do not depend on the units
# of the regressors: a design on rescaled candidates is the design on the
# original ones, while truly rank-deficient set-ups keep their error.

test_that("designs do not depend on the units of the regressor, for D, A and I", {
  unit <- seq(0, 1, length.out = 101)
  cases <- list(
    list(formula = ~ x + I(x^2), scale = 1000, criterion = "I"),
    list(formula = ~ x + I(x^2), scale = 1000, criterion = "D"),
    list(formula = ~ x + I(x^2), scale = 1e-5, criterion = "I"),
    list(formula = ~ x + I(x^2) + I(x^3), scale = 100, criterion = "I"),
    list(formula = ~ x + I(x^2) + I(x^3), scale = 100, criterion = "D")
  )
  for (case in cases) {
    label <- paste(deparse(case$formula), "scaled by", case$scale, case$criterion)
    small <- design(candidates(case$formula, data.frame(x = unit)), case$criterion)
    big <- design(candidates(case$formula, data.frame(x = unit * case$scale)), case$criterion)
    expect_equal(big$index, small$index, label = label)
    expect_equal(big$weight, small$weight, tolerance = 1e-3, label = label)
    expect_gte(big$efficiency, 0.999999 - 1e-12)
    # a design given by the user on the scaled candidates is judged alike
    mine <- as_design(candidates(case$formula, data.frame(x = unit * case$scale)), small$index, small$weight,
                      criterion = case$criterion)
    expect_gte(mine$efficiency, 0.99999)
  }
})

test_that("the I-criterion averages over every direction of the candidates, whatever their scale", {
  # I-optimal quadratic on [0, 1000]: the prediction variance is averaged over
  # three parameters, not over the two directions that dominate in raw units
  x <- candidates(~ x + I(x^2), data.frame(x = seq(0, 1000, length.out = 101)))
  d <- design(x, "I")
  expect_equal(nrow(d$interest), 3L)
  expect_equal(d$points$x, c(0, 500, 1000))
})

test_that("truly rank-deficient set-ups keep their clear error", {
  cases <- list(
    list(x = candidates(~ x + I(x^2), data.frame(x = c(0, 1000))), what = "'I\\(x\\^2\\)'"),
    list(x = candidates(~ a + b, data.frame(a = 1:5 * 1000, b = 1:5 * 2000)), what = "'b'")
  )
  for (case in cases) {
    expect_error(design(case$x), paste0("not estimable.*", case$what))
    expect_error(as_design(case$x, 1:2), "not estimable")
  }
  # nearly collinear columns in double precision: the message says how to help
  x <- candidates(~ x + I(x^2), data.frame(x = seq(1000, 1001, length.out = 101)))
  expect_error(design(x), "centre the design variables")
})

test_that("compound designs with a singular objective are certified alike in any units", {
  # the intercept's c-optimal design is the single point x = 0, so that
  # objective is differentiated with a small ridge: small for every parameter
  for (scale in c(1, 1000)) {
    q <- candidates(~ x + I(x^2), data.frame(x = seq(0, 1, by = 0.05) * scale))
    d <- design(list(D = objective(q), icpt = objective(q, "c", interest = "(Intercept)")), lambda = c(0.5, 0.5))
    expect_equal(d$points$x / scale, c(0, 0.5, 1), label = paste("scale", scale))
    expect_gte(d$efficiency, 0.999999 - 1e-9)
    expect_gte(verify(d)$efficiency, 0.999999 - 1e-9)
  }
})
