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
  # Three variables, not a mixture: pairwise projections and sorted sensitivities.
  expect_silent(plot(cube_d))
  expect_silent(plot(cube_d, type = "sensitivity"))
  # Not a complete grid: the sensitivity as coloured points over the two variables.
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
  # the mean prediction variance itself is printed beside the value it is divided into
  F <- cbind(1, quad_x, quad_x^2)
  M <- crossprod(F[i_design$index, ] * sqrt(i_design$weight))
  mean_variance <- sum(diag(solve(M, crossprod(F) / nrow(F))))
  expect_equal(i_design$value * 3, mean_variance, tolerance = 1e-10)
  expect_length(grep(sprintf("per observation (%s), divided by 3", format(mean_variance, digits = 6)), out,
                     fixed = TRUE), 2L)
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

test_that("plot_layout() draws two variables as a grid only when complete, three summing to 1 as a mixture", {
  grid <- expand.grid(a = 1:3, b = c(0.5, 2))
  mix <- data.frame(a = c(1, 0, 0, 0.5, 0.5, 0), b = c(0, 1, 0, 0.5, 0, 0.5), c = c(0, 0, 1, 0, 0.5, 0.5))
  f <- factor(c("lo", "hi", "lo", "hi", "lo", "hi"))
  cases <- list(
    list(points = grid, vars = character(), layout = "none"),
    list(points = grid, vars = "a", layout = "line"),
    list(points = data.frame(g = f), vars = "g", layout = "line"),
    list(points = grid, vars = c("a", "b"), layout = "grid"),
    list(points = grid[-2, ], vars = c("a", "b"), layout = "scatter"),              # a point missing
    list(points = rbind(grid, grid[1, ]), vars = c("a", "b"), layout = "scatter"),  # a point twice
    list(points = data.frame(x = c(1, 2, 1, 2, 1, 2), g = f), vars = c("x", "g"), layout = "scatter"),
    list(points = data.frame(x = rep(1:3, 2), g = f), vars = c("x", "g"), layout = "grid"),
    list(points = mix, vars = c("a", "b"), layout = "scatter"),
    list(points = mix, vars = c("a", "b", "c"), layout = "mixture"),
    list(points = transform(mix, c = c + 1e-3), vars = c("a", "b", "c"), layout = "pairs"),   # sums to 1.001
    list(points = transform(mix, a = a - 0.5, b = b + 0.5), vars = c("a", "b", "c"), layout = "pairs"),  # a < 0
    list(points = transform(mix, c = f), vars = c("a", "b", "c"), layout = "pairs"),
    list(points = cbind(mix, e = 1), vars = c("a", "b", "c", "e"), layout = "pairs"),
    list(points = cube_grid, vars = c("a", "b", "c"), layout = "pairs")
  )
  for (k in cases) {
    expect_identical(Quillon:::plot_layout(k$points, k$vars), k$layout, info = paste(k$vars, collapse = ", "))
  }
})

test_that("every plot method draws on 1-variable, grid, non-grid, mixture, factor and 4-variable designs", {
  mix <- expand.grid(a = seq(0, 1, by = 0.1), b = seq(0, 1, by = 0.1))
  mix <- mix[mix$a + mix$b <= 1 + 1e-9, ]
  mix$c <- 1 - mix$a - mix$b
  set.seed(2)
  random <- data.frame(u = runif(60, -1, 1), v = runif(60, -1, 1))
  levels3 <- factor(c("low", "mid", "high"), c("low", "mid", "high"))
  grid4 <- expand.grid(a = -1:1, b = -1:1, c = -1:1, e = -1:1)
  line <- data.frame(x = seq(-1, 1, by = 0.1))
  objs <- list(line = objective(candidates(~ x, line)), quadratic = objective(candidates(~ x + I(x^2), line)))
  designs <- list(
    "1 variable" = list(design(candidates(~ x + I(x^2), line)), "line"),
    "2 variables on a grid" = list(design(candidates(~ a * b, expand.grid(a = -2:2, b = -2:2))), "grid"),
    "2 variables at random" = list(design(candidates(~ u * v, random)), "scatter"),
    "mixture" = list(design(candidates(~ (a + b + c)^2 - 1, mix)), "mixture"),
    "factor and variable" = list(design(candidates(~ g + x, expand.grid(x = -1:1, g = levels3))), "grid"),
    "factor alone" = list(design(candidates(~ g, data.frame(g = levels3))), "line"),
    "4 variables" = list(design(candidates(~ a + b + c + e, grid4)), "pairs"),
    "compound" = list(design(objs, lambda = c(0.5, 0.5)), "line"),
    "maximin" = list(design(objs, lambda = "maximin"), "line")
  )
  pdf(NULL)
  on.exit(dev.off())
  for (name in names(designs)) {
    d <- designs[[name]][[1L]]
    layout <- Quillon:::plot_layout(d$candidates$points, Quillon:::plot_variables(d))
    expect_identical(layout, designs[[name]][[2L]], info = name)
    expect_silent(expect_identical(plot(d), d))
    expect_silent(expect_identical(plot(d, type = "sensitivity"), d))
    expect_silent(plot(d, type = "sensitivity", main = "a title much too long to fit the width of the plot"))
  }
  expect_silent(plot(tradeoff(objs, lambda = seq(0, 1, by = 0.1))))
  objs3 <- c(objs, cubic = list(objective(candidates(~ x + I(x^2) + I(x^3), line))))
  expect_silent(plot(tradeoff(objs3, lambda = diag(3) + 1)))
})

test_that("what a newcomer reads: given designs, stages, region candidates, exact standard errors, verify()", {
  qc <- candidates(~ x + I(x^2), data.frame(x = quad_x))
  # a design given by the user is not called optimal
  expect_match(capture.output(print(as_design(qc, c(1, 11, 21))))[1],
               "^Design given by the user, D-criterion: 3 support points")
  # a stage after information given as a matrix has no unknown counts
  line <- candidates(~ dose, data.frame(dose = 0:10))
  staged <- design(line, prior = design(line)$information, n = 5)
  out <- capture.output(print(staged))
  expect_false(any(grepl("?", out, fixed = TRUE)))
  expect_length(grep("^Stage: 5 runs planned after earlier runs whose information was given as a matrix", out), 1L)
  # a region prints as a region, its support sorted with one number of decimals per column
  reg <- candidates(~ dose + I(dose^2), region(dose = c(0, 100)))
  out <- capture.output(print(reg))
  expect_match(out[1], "^Candidates on a region of dose")
  expect_false(any(grepl("Candidate set:", out)))
  d <- as_design(reg, data.frame(dose = c(100, 0, 12.345678)), criterion = "D")
  rows <- capture.output(print(d))[4:6]
  expect_identical(sub(" +[0-9.]+$", "", rows), c("   0.00000", "  12.34568", " 100.00000"))
  # an exact design's standard errors are those of its n runs
  e <- design(qc, runs = 6)
  s <- summary(e)
  expect_equal(s$runs_standard_errors, s$standard_errors / sqrt(6))
  F <- cbind(1, quad_x, quad_x^2)[rep(e$index, e$count), ]
  expect_equal(unname(s$runs_standard_errors), unname(sqrt(diag(solve(crossprod(F))))), tolerance = 1e-10)
  expect_true(any(grepl("Standard errors from its 6 runs", capture.output(print(s)), fixed = TRUE)))
  # verify() of an exact design says how it judges it, beside the exact certificate
  out <- capture.output(print(verify(e)))
  expect_match(out[1], "judged as an approximate one")
  expect_true(any(grepl(sprintf("efficiency >= %s against the best exact design of 6 runs",
                                Quillon:::format_bound(e$efficiency)), out, fixed = TRUE)))
  # three runs of the quadratic at -1, 0, 1 are proven optimal
  three <- design(qc, runs = 3)
  expect_true(any(grepl("against the best exact design of 3 runs: it is optimal among them",
                        capture.output(print(three)), fixed = TRUE)))
})
