# print, summary, as.data.frame, sensitivity() and plot of designs, on
# designs whose properties are known by hand.

test_that("print shows the support table, value, efficiency bound and status", {
  out <- capture.output(expect_invisible(print(quad_d)))
  expect_match(out[1], "D-optimal design: 3 support points")
  table <- out[grep("^ +(1|11|21) ", out)]
  expect_length(table, 3L)
  expect_match(table, "0.3333$")
  expect_match(table[1], "^ +1 +-1 ")
  expect_match(table[2], "^ +11 +0 ")
  # value = -log det(M) / 3 with det(M) = 4/27
  value <- format(log(27 / 4) / 3, digits = 6)
  expect_true(any(grepl(value, out, fixed = TRUE)))
  expect_true(any(grepl("Efficiency >= 1.000000 ", out, fixed = TRUE)))
  # The bound is rounded down: 3 / (3 + 1e-6) prints as 0.999999, not 1.
  near <- quad_d
  near$efficiency <- 3 / (3 + 1e-6)
  expect_true(any(grepl("Efficiency >= 0.999999 ", capture.output(print(near)), fixed = TRUE)))
  expect_true(any(grepl(quad_d$status, out, fixed = TRUE)))
  long <- capture.output(print(cube_d, max_points = 5))
  expect_true(any(grepl("... and 3 more support points (weight 0.375)", long, fixed = TRUE)))
})

test_that("summary gives the condition number and the standard errors per observation", {
  s <- summary(quad_d)
  expect_s3_class(s, "summary.quillon_design")
  # M = [1 0 2/3; 0 2/3 0; 2/3 0 2/3]: inv(M) has diagonal 3, 3/2, 9/2;
  # eigenvalues 2/3 and (5 -+ sqrt(17)) / 6.
  expect_equal(s$standard_errors, c("(Intercept)" = sqrt(3), x = sqrt(1.5), "I(x^2)" = sqrt(4.5)))
  expect_equal(s$condition_number, (5 + sqrt(17)) / (5 - sqrt(17)))
  expect_identical(s$iterations, 7L)
  expect_true(s$converged)
  out <- capture.output(expect_invisible(print(s)))
  expect_true(any(grepl("1.732 +1.225 +2.121", out)))
  expect_true(any(grepl("Condition number of the information matrix: 10.4", out, fixed = TRUE)))

  # Base information is added: inv(M + I) has diagonal 15/26, 3/5, 9/13.
  staged <- quad_d
  staged$base <- diag(3)
  expect_equal(unname(summary(staged)$standard_errors), sqrt(c(15 / 26, 3 / 5, 9 / 13)))

  # Two points -1, 1 with weight 1/2: M is singular. The slope and the mean
  # response at x = +-1 are estimable (variance 1), the intercept is not.
  two <- quad_d
  two$index <- c(1L, 21L)
  two$weight <- c(0.5, 0.5)
  two$points <- data.frame(x = c(-1, 1), weight = 0.5, row.names = c(1, 21))
  two$information <- matrix(c(1, 0, 1, 0, 1, 0, 1, 0, 1), 3, 3)
  two$interest <- rbind(slope = c(0, 1, 0), intercept = c(1, 0, 0), "mean at 1" = c(1, 0, 1))
  s2 <- summary(two)
  expect_equal(s2$standard_errors, c(slope = 1, intercept = NA, "mean at 1" = 1))
  expect_gt(s2$condition_number, 1e10)
  expect_true(any(grepl("not estimable", capture.output(print(s2)))))
})

test_that("as.data.frame gives one row per support point with its candidate row", {
  df <- as.data.frame(sq_d)
  expect_identical(names(df), c("index", "x1", "x2", "weight"))
  expect_identical(df$index, sq_corners)
  expect_identical(nrow(df), 4L)
  expect_equal(df$weight, rep(0.25, 4))
  expect_equal(abs(df$x1) + abs(df$x2), rep(2, 4))
})

test_that("a candidate set prints its size, variables, parameters and kind of model", {
  out <- capture.output(expect_invisible(print(quad_cand)))
  expect_match(out[1], "Candidate set: 21 points in x")
  expect_match(out[2], "Parameters (3): (Intercept), x, I(x^2)", fixed = TRUE)
  expect_match(out[3], "~x + I(x^2) (linear)", fixed = TRUE)

  glm <- quad_cand
  glm$kind <- "glm"
  glm$family <- binomial()
  glm$theta <- c("(Intercept)" = 0.5, x = -2, "I(x^2)" = 1)
  out <- capture.output(print(glm))
  expect_true(any(grepl("binomial family with logit link", out, fixed = TRUE)))
  expect_true(any(grepl("at theta: (Intercept) = 0.5, x = -2, I(x^2) = 1", out, fixed = TRUE)))

  info <- quad_cand
  info$kind <- "information"
  info$model <- NULL
  expect_true(any(grepl("point information matrices, 3 x 3", capture.output(print(info)), fixed = TRUE)))
})

test_that("sensitivity() is f' inv(M) f - m for D-optimal designs: 0 at the support, negative elsewhere", {
  s <- sensitivity(quad_d)
  expect_equal(s, 4.5 * quad_x^2 * (quad_x^2 - 1))
  expect_equal(s[c(1, 11, 21)], c(0, 0, 0))
  expect_true(all(s[-c(1, 11, 21)] < -0.04))
  expect_equal(sensitivity(sq_d), (1 + sq_grid$x1^2) * (1 + sq_grid$x2^2) - 4)
  expect_error(sensitivity(quad_cand), "'d' must be a design.*quillon_candidates")
  expect_error(sensitivity(NULL), "'d' must be a design")
})

test_that("plots of 1-, 2- and 3-variable designs and of large candidate sets draw without error", {
  pdf(NULL)
  on.exit(dev.off())
  for (d in list(quad_d, sq_d)) {
    expect_invisible(plot(d))
    expect_identical(plot(d, type = "sensitivity"), d)
  }
  expect_message(plot(cube_d), "3 design variables.*a and b")
  expect_silent(plot(cube_d, type = "sensitivity"))
  # Not a complete grid: the sensitivity is drawn over the candidate number.
  part <- fixture_candidates(sq_grid[-5, ], sq_cand$engine$matrix[, -5], sq_cand$parameters)
  expect_silent(plot(fixture_design(part, c(1L, 8L, 72L, 80L), rep(0.25, 4)), type = "sensitivity"))
  # Many candidates: faint subsample and the upper envelope of the curve.
  x <- seq(-1, 1, length.out = 30001)
  big <- fixture_candidates(data.frame(x = x), rbind(1, x, x^2), quad_cand$parameters)
  big_d <- fixture_design(big, c(1L, 15001L, 30001L), rep(1 / 3, 3))
  expect_silent(plot(big_d))
  expect_silent(plot(big_d, type = "sensitivity", main = "many candidates"))
  expect_error(plot(quad_d, type = "weights"), "'type' must be \"design\" or \"sensitivity\"")
})

test_that("printed weights are in fixed notation and add up; values within rounding of zero print as 0", {
  weight_column <- function(d) {
    out <- capture.output(print(d))
    rows <- out[grep("^ +[0-9]+ ", out)]
    vapply(strsplit(trimws(rows), " +"), function(r) r[length(r)], "")
  }
  cases <- list(
    list(weight = c(0.3, 0.4, 0.3), shown = c("0.3000", "0.4000", "0.3000")),
    list(weight = c(2e-5, 0.5, 0.49998), shown = c("0.000020", "0.500000", "0.499980")),
    list(weight = c(9.997e-03, 0.49, 0.500003), shown = c("0.0100", "0.4900", "0.5000"))
  )
  for (case in cases) {
    expect_identical(weight_column(fixture_design(quad_cand, c(1L, 11L, 21L), case$weight)), case$shown,
                     label = paste(case$weight, collapse = ", "))
  }
  # Seven equal weights: as many decimals as it takes for the printed ones to add up to 1.
  seven <- weight_column(fixture_design(quad_cand, c(1L, 4L, 7L, 11L, 15L, 18L, 21L), rep(1 / 7, 7)))
  expect_identical(seven, rep("0.142857", 7))
  # x = -0.3 + 3 * 0.1 is 5.6e-17, a zero within rounding.
  x <- seq(-0.3, 0.3, by = 0.1)
  near_zero <- fixture_candidates(data.frame(x = x), rbind(1, x, x^2), quad_cand$parameters)
  out <- capture.output(print(fixture_design(near_zero, c(1L, 4L, 7L), rep(1 / 3, 3))))
  expect_match(out[grep("^ +4 ", out)], "^ +4 +0 +0.3333$")
  expect_false(any(grepl("e-", out)))
})

test_that("the criterion value is explained once, with the determinant per parameter for D", {
  out <- capture.output(print(quad_d))
  expect_length(grep("smaller is better", out), 1L)
  expect_length(grep("log det(V) / 3, V the covariance of the parameters per observation", out, fixed = TRUE), 1L)
  # det(M) = 4/27 for 1/3 at -1, 0, 1
  expect_length(grep(sprintf("determinant per parameter det(M)^(1/m) = %s (larger is better)",
                             format((4 / 27)^(1 / 3), digits = 6)), out, fixed = TRUE), 1L)
  a <- capture.output(print(fixture_design(quad_cand, c(1L, 11L, 21L), c(0.25, 0.5, 0.25), criterion = "A",
                                           order = 1L)))
  expect_length(grep("tr(V) / 3, the mean variance of the parameters per observation", a, fixed = TRUE), 1L)
  expect_false(any(grepl("determinant", a)))
  # The I-criterion's combinations are internal: neither print nor summary shows them.
  i_design <- design(candidates(~ x + I(x^2), data.frame(x = quad_x)), "I")
  out <- c(capture.output(print(i_design)), capture.output(print(summary(i_design))))
  expect_false(any(grepl("I1|I2|I3|Combinations of interest", out)))
  expect_length(grep("mean variance of the predicted mean over the candidate points", out, fixed = TRUE), 2L)
  expect_named(summary(i_design)$standard_errors, c("(Intercept)", "x", "I(x^2)"))
})

test_that("plot() of a candidate set or an objective draws the candidate points", {
  pdf(NULL)
  on.exit(dev.off())
  mixed <- data.frame(dose = rep(c(0, 10, 50), 2), drug = factor(rep(c("A", "B"), each = 3), levels = c("B", "A")))
  sets <- list(candidates(~ x + I(x^2), data.frame(x = quad_x)),
               candidates(~ x1 * x2, sq_grid),
               candidates(~ a + b + c, expand.grid(a = -1:1, b = -1:1, c = -1:1)),
               candidates(~ drug * dose, mixed),
               candidates(~ x, data.frame(x = seq(0, 1, length.out = 20001))))
  for (x in sets) {
    expect_invisible(plot(x))
    expect_identical(plot(objective(x, "A")), objective(x, "A"))
  }
  guesses <- candidates(~ e0 + emax * dose / (ed50 + dose), data.frame(dose = 0:100),
                        theta = cbind(e0 = 0, emax = 1, ed50 = c(5, 50)))
  expect_identical(plot(guesses), guesses)
  no_variables <- candidates(NULL, data.frame(row.names = 1:3), information = lapply(1:3, function(i) diag(2)))
  expect_error(plot(no_variables), "no design variables to draw")
})
