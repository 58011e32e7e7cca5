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
