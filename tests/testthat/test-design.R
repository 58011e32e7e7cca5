# design() against optimal designs known from theory, through the user interface.

quadratic <- function(step = 0.05) candidates(~ x + I(x^2), data.frame(x = seq(-1, 1, by = step)))

support_of <- function(d, var = names(d$points)[1]) d$points[[var]]

test_that("quadratic regression on [-1, 1]: D, A, Ds and c designs from theory", {
  x <- quadratic()
  cases <- list(
    list(criterion = "D", interest = NULL, at = c(-1, 0, 1), w = c(1, 1, 1) / 3),
    list(criterion = "A", interest = NULL, at = c(-1, 0, 1), w = c(1, 2, 1) / 4),
    # Ds for the quadratic term: the same as c for (0, 0, 1)
    list(criterion = "D", interest = "I(x^2)", at = c(-1, 0, 1), w = c(1, 2, 1) / 4),
    list(criterion = "c", interest = c(0, 0, 1), at = c(-1, 0, 1), w = c(1, 2, 1) / 4),
    # the slope: a singular optimum on the two ends
    list(criterion = "c", interest = "x", at = c(-1, 1), w = c(1, 1) / 2)
  )
  for (case in cases) {
    d <- design(x, case$criterion, case$interest)
    label <- paste(case$criterion, paste(case$interest, collapse = ","))
    expect_equal(support_of(d), case$at, tolerance = 1e-8, label = label)
    expect_equal(d$weight, case$w, tolerance = 1e-4, label = label)
    expect_gte(d$efficiency, 0.999999)
    expect_true(d$converged)
  }
  # D: Psi = ln det(M^-1) / 3 with det M = 4/27
  expect_equal(design(x)$value, log(27 / 4) / 3, tolerance = 1e-8)
})

test_that("c-optimal extrapolation for the line at x0 = 2 follows Elfving's theorem", {
  line <- candidates(~ x, data.frame(x = seq(-1, 1, by = 0.1)))
  d <- design(line, "c", interest = c(1, 2))
  expect_equal(support_of(d), c(-1, 1))
  expect_equal(d$weight, c(0.25, 0.75), tolerance = 1e-5)
  expect_equal(d$value, 4, tolerance = 1e-6)   # (|1.5| + |-0.5|)^2
})

test_that("locally D-optimal designs of nonlinear models", {
  # Michaelis-Menten on [0, 10] at K = 2: equal weights at K xmax / (2K + xmax) and xmax
  mm <- candidates(~ vmax * x / (K + x), data.frame(x = seq(0, 10, by = 0.01)), theta = c(vmax = 1, K = 2))
  d <- design(mm)
  expect_equal(support_of(d), c(20 / 14, 10), tolerance = 0.006)
  expect_equal(d$weight, c(0.5, 0.5), tolerance = 1e-3)
  # Emax on [0, 100] at ED50 = 15: thirds at 0, ED50 dmax / (2 ED50 + dmax), dmax; a formula and a
  # function (numeric gradient) give the same design
  grid <- data.frame(dose = seq(0, 100, by = 0.25))
  th <- c(e0 = 0, emax = 1, ed50 = 15)
  by_formula <- design(candidates(~ e0 + emax * dose / (ed50 + dose), grid, theta = th))
  mean_fun <- function(data, theta) theta[["e0"]] + theta[["emax"]] * data$dose / (theta[["ed50"]] + data$dose)
  by_function <- design(candidates(mean_fun, grid, theta = th))
  for (d in list(by_formula, by_function)) {
    xs <- support_of(d)
    expect_equal(c(xs[1], sum(xs * d$weight) * 3 - xs[1] - 100, xs[length(xs)]), c(0, 1500 / 130, 100),
                 tolerance = 0.01)
    expect_gte(d$efficiency, 0.999999)
  }
  expect_equal(by_function$value, by_formula$value, tolerance = 1e-6)
})

test_that("logistic regression: D-optimal at eta = +-1.5434, equal weights", {
  lg <- candidates(~ x, data.frame(x = seq(-4, 4, by = 0.002)), family = binomial(),
                   theta = c(x = 2, "(Intercept)" = 1))   # matched by name, eta = 1 + 2 x
  d <- design(lg)
  eta <- 1 + 2 * support_of(d)
  expect_equal(sum(d$weight[eta > 0]), 0.5, tolerance = 1e-3)
  expect_equal(sum((d$weight * eta)[eta > 0]) / 0.5, 1.5434, tolerance = 1e-3)
  expect_equal(sum((d$weight * eta)[eta < 0]) / 0.5, -1.5434, tolerance = 1e-3)
  expect_gte(d$efficiency, 0.999999)
})

test_that("two stages: the continuation of a design with prior observations at x = 1", {
  line <- candidates(~ x, data.frame(x = seq(-1, 1, by = 0.1)))
  first <- as_design(line, data.frame(x = 1))
  # det(0.5 F(1) + M(w)) = 2.25 - (1.5 - 2w)^2 is largest at w = 3/4 on x = -1
  d <- design(line, prior = first, n_prior = 10, n = 20)
  expect_equal(support_of(d), c(-1, 1))
  expect_equal(d$weight, c(0.75, 0.25), tolerance = 1e-5)
  expect_gte(d$efficiency, 0.999999)
  # the same base information as a matrix of total information
  by_matrix <- design(line, prior = 10 * matrix(1, 2, 2), n = 20)
  expect_equal(by_matrix$weight, d$weight, tolerance = 1e-6)
  # equal stage sizes: all of the new stage at -1
  expect_equal(design(line, prior = first, n_prior = 10, n = 10)$points$x, -1)
})

test_that("information matrices of rank two, stored per candidate, give the design of their regressors", {
  grid <- data.frame(x = seq(-1, 1, by = 0.1))
  # two responses per run: (1, x) and (x^2) with equal variance gives f f' + g g'
  info <- lapply(grid$x, function(v) tcrossprod(c(1, v, 0)) + tcrossprod(c(0, 0, v^2)))
  x <- candidates(~ a + b + c, grid, information = info)
  expect_identical(x$parameters, c("a", "b", "c"))
  d <- design(x)
  expect_gte(d$efficiency, 0.999999)
  # independent check of optimality: the sensitivity computed in plain R is at most 0
  M <- Reduce(`+`, Map(`*`, info[d$index], d$weight))
  sens <- vapply(info, function(I) sum(diag(solve(M, I))), 0) - 3
  expect_lte(max(sens), 3 * (1 / 0.999999 - 1))
})

test_that("phi_p orders, I-optimality and the classic exchange solver", {
  x <- quadratic(0.1)
  # I-optimal quadratic on the uniform grid: weights from the A-criterion on chol(mean information)
  i_opt <- design(x, "I")
  M_bar <- x$engine$mean_information
  direct <- design(x, "A", interest = chol(M_bar))
  expect_equal(i_opt$weight, direct$weight, tolerance = 1e-5)
  for (p in list(2, 3, -1)) {
    d <- design(x, p)
    expect_match(d$criterion, paste0("phi_", p))
  }
  classic <- design(x, "A", control = design_control(solver = "exchange"))
  expect_equal(classic$weight, c(1, 2, 1) / 4, tolerance = 1e-5)
  expect_gte(classic$efficiency, 0.999999)
  # max_iter reached: the status names it and the bound is still reported
  square <- candidates(~ (a + b)^2 + I(a^2) + I(b^2), expand.grid(a = seq(-1, 1, by = 0.1), b = seq(-1, 1, by = 0.1)))
  stopped <- design(square, control = design_control(max_iter = 2, solver = "exchange"))
  expect_false(stopped$converged)
  expect_match(stopped$status, "max_iter = 2")
})

test_that("small versions of the benchmark problems are certified at the target, checked in plain R", {
  grid <- function(factors, levels) {
    g <- expand.grid(rep(list(seq(-1, 1, length.out = levels)), factors))
    names(g) <- letters[seq_len(factors)]
    g
  }
  quadratic_model <- function(vars) {
    stats::as.formula(paste("~ (", paste(vars, collapse = " + "), ")^2 +",
                            paste0("I(", vars, "^2)", collapse = " + ")))
  }
  set.seed(5)
  gauss <- function(n, m) as.data.frame(matrix(rnorm(n * m), n, m))
  problems <- list(
    list(x = candidates(quadratic_model(letters[1:3]), grid(3, 7)), criterion = "D"),
    list(x = candidates(quadratic_model(letters[1:3]), grid(3, 7)), criterion = "A"),
    list(x = candidates(quadratic_model(letters[1:4]), grid(4, 5)), criterion = "D"),
    list(x = candidates(quadratic_model(letters[1:5]), grid(5, 3)), criterion = "D"),
    list(x = candidates(~ . - 1, gauss(3000, 10)), criterion = "D"),
    list(x = candidates(~ . - 1, gauss(3000, 25)), criterion = "D"),
    list(x = candidates(~ . - 1, gauss(20000, 5)), criterion = "A")
  )
  for (pr in problems) {
    d <- design(pr$x, pr$criterion)
    F <- t(pr$x$engine$matrix)
    m <- ncol(F)
    Minv <- solve(crossprod(F[d$index, , drop = FALSE] * sqrt(d$weight)))
    if (pr$criterion == "D") {
      sens <- rowSums((F %*% Minv) * F) - m
      bound <- m / (m + max(sens))
    } else {
      psi <- sum(diag(Minv)) / m
      sens <- (rowSums((F %*% Minv %*% Minv) * F) - sum(diag(Minv))) / m
      bound <- psi / (psi + max(sens))
    }
    expect_gte(bound, 0.999999 - 1e-9)
    expect_equal(d$efficiency, min(bound, 1), tolerance = 1e-8)
    expect_true(d$converged)
  }
})

test_that("a design's points are the candidate set's rows, with factor, character and matrix variables as given", {
  grid <- expand.grid(dose = c(0, 25, 50, 100), drug = factor(c("B", "A"), levels = c("B", "A")),
                      site = c("north", "south"), stringsAsFactors = FALSE)
  line <- data.frame(a = seq(-1, 1, length.out = 9))
  line$z <- cbind(line$a, line$a^2)  # a matrix column: the model's one variable
  for (x in list(candidates(~ drug * dose + site, grid), candidates(~ z, line))) {
    for (d in list(design(x), design(x, runs = 7))) {
      amount <- if (inherits(d, "quillon_exact_design")) "count" else "weight"
      expected <- x$points[d$index, x$variables, drop = FALSE]
      expected[[amount]] <- d[[amount]]
      expect_identical(d$points, expected, info = paste(x$variables[1], amount))
    }
  }
  expect_identical(levels(design(candidates(~ drug * dose + site, grid))$points$drug), c("B", "A"))
})
