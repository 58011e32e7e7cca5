# evaluate(): power from the noncentral F distribution, the information under
# blocks and whole plots, the prediction variance and the diagnostics, each
# against a value derived independently of the code.

factorial_runs <- function(k) expand.grid(rep(list(c(-1, 1)), k), KEEP.OUT.ATTRS = FALSE)

test_that("the factorials' main effects have the published power at effect 2, alpha 0.05", {
  cases <- list(list(k = 3, power = 0.5716095), list(k = 4, power = 0.9527276))
  for (case in cases) {
    runs <- setNames(factorial_runs(case$k), letters[seq_len(case$k)])
    ev <- evaluate(runs, model = reformulate(letters[seq_len(case$k)]))
    expect_equal(ev$effects$power, rep(case$power, case$k), tolerance = 1e-6)
    # t test on n - p degrees of freedom: noncentrality beta^2 / var = 1 / (1 / n)
    expect_equal(ev$power$noncentrality, rep(2^case$k, case$k))
    expect_equal(ev$power$df2, rep(2^case$k - case$k - 1, case$k))
  }
  # a bigger effect, a stricter level: the same noncentral F, by hand
  ev <- evaluate(setNames(factorial_runs(3), c("a", "b", "c")), ~ a + b + c, effect = 3, alpha = 0.01)
  expect_equal(ev$power$power[1], pf(qf(0.99, 1, 4), 1, 4, ncp = 8 * 1.5^2, lower.tail = FALSE))
})

test_that("variables are coded to [-1, 1] over their range, from the runs or from 'coding'", {
  runs <- setNames(factorial_runs(3), c("a", "b", "c"))
  natural <- transform(runs, a = 150 + 25 * a, b = 10 * b + 20)
  expect_equal(evaluate(natural, ~ a + b + c)$power, evaluate(runs, ~ a + b + c)$power)
  # coded over a wider range the same runs span half of it: variance x 4
  wide <- evaluate(natural, ~ a + b + c, coding = list(a = c(100, 200)))
  expect_equal(wide$power$noncentrality, c(2, 8, 8))
})

test_that("a categorical variable is one effect tested by F on its contrasts", {
  runs <- data.frame(g = factor(rep(c("p", "q", "r"), 4)), t = rep(c(100, 200), each = 6))
  ev <- evaluate(runs, ~ g + t)
  X <- model.matrix(~ g + t, transform(runs, t = (t - 150) / 50), contrasts.arg = list(g = "contr.sum"))
  Minv <- solve(crossprod(X))
  b <- c(1, -1)
  ncp <- drop(t(b) %*% solve(Minv[2:3, 2:3], b))
  g_row <- ev$effects[ev$effects$term == "g", ]
  expect_equal(c(g_row$df1, g_row$df2), c(2, 8))
  expect_equal(g_row$power, pf(qf(0.95, 2, 8), 2, 8, ncp = ncp, lower.tail = FALSE))
  expect_equal(ev$power$coefficient[ev$power$term == "g"], c(1, -1))
})

test_that("orthogonal blocks cost only degrees of freedom; confounded terms are not estimable", {
  runs <- setNames(factorial_runs(3), c("a", "b", "c"))
  runs$day <- ifelse(runs$a * runs$b * runs$c > 0, "Mon", "Tue")
  blocked <- evaluate(runs, ~ a + b + c + a:b, block = "day")
  plain <- evaluate(runs, ~ a + b + c + a:b)
  # the block means of the treatment columns equal the overall means: same
  # variances, one degree of freedom fewer
  expect_equal(blocked$power$std_error, plain$power$std_error)
  expect_equal(blocked$power$df2, plain$power$df2 - 1)
  expect_equal(blocked$power$power, rep(pf(qf(0.95, 1, 2), 1, 2, ncp = 8, lower.tail = FALSE), 4))
  # the omitted interactions a:c and b:c are orthogonal to the model and the blocks
  expect_equal(unname(blocked$alias), matrix(0, 5, 2))
  # a:b:c is the block contrast
  expect_error(evaluate(runs, ~ a + b + c + a:b:c, block = "day"), "cannot estimate")
})

test_that("random blocks and whole plots use X' V^-1 X with V = I + eta Z Z' and containment degrees of freedom", {
  set.seed(3)
  runs <- data.frame(plot = rep(1:6, each = 3), w = rep(c(-1, 1, 0, 1, -1, 0), each = 3),
                     s = rep(c(-1, 0, 1), 6) * rep(c(1, -1), each = 9), u = runif(18, -1, 1))
  model <- ~ w + s + u + w:s
  for (eta in c(0.5, 1, 4)) {
    ev <- evaluate(runs, model, whole_plot = "plot", variance_ratio = eta, coding = list(u = c(-1, 1)))
    X <- model.matrix(model, runs)
    Z <- model.matrix(~ factor(plot) - 1, runs)
    V <- diag(18) + eta * tcrossprod(Z)
    expect_equal(ev$information, crossprod(X, solve(V, X)), ignore_attr = TRUE)
  }
  # whole-plot terms (intercept, w) on 6 - 2 = 4, the others on 18 - 6 - 3 = 9
  expect_equal(ev$power$df2, c(4, 9, 9, 9))
  expect_equal(ev$power$stratum[1], "between whole plots")
  # blocks given as random: the same information as whole plots
  rb <- evaluate(runs, model, block = "plot", variance_ratio = 4, coding = list(u = c(-1, 1)))
  expect_equal(rb$information, ev$information)
  # no variance ratio given for whole plots: 1
  expect_equal(evaluate(runs, model, whole_plot = "plot", coding = list(u = c(-1, 1)))$structure$eta, 1)
})

test_that("prediction variance, VIFs and correlations match their definitions", {
  runs <- setNames(factorial_runs(3), c("a", "b", "c"))
  ev <- evaluate(runs, ~ a + b + c)
  # f' (X'X)^-1 f = (1 + a^2 + b^2 + c^2) / 8 on the 3^3 lattice of the box
  lattice <- expand.grid(a = -1:1, b = -1:1, c = -1:1)
  expect_equal(ev$fds$variance, sort((1 + rowSums(lattice^2)) / 8))
  expect_equal(ev$prediction[["max"]], 0.5)
  # two correlated columns: VIF = 1 / (1 - r^2)
  x1 <- c(-1, -1, 0, 1, 1, 0.5, -0.5)
  x2 <- c(-1, 0, 0, 1, 0.5, 1, -1)
  ev2 <- evaluate(data.frame(x1, x2), ~ x1 + x2)
  expect_equal(unname(ev2$vif), rep(1 / (1 - cor(x1, x2)^2), 2))
  # main effects against the two-factor interactions of the 2^3: all uncorrelated
  expect_equal(unname(ev$correlation), diag(6))
  expect_identical(colnames(ev$correlation), c("a", "b", "c", "a:b", "a:c", "b:c"))
})

test_that("efficiencies against the approximate optima follow the equivalence theorem", {
  # quadratic regression, 2 runs at each of -1, 0, 1: D- and G-optimal; its
  # A-efficiency against the A-optimum (1/4, 1/2, 1/4) is 8/9
  for (x in list(candidates(~ x + I(x^2), data.frame(x = seq(-1, 1, by = 0.1))),
                 candidates(~ x + I(x^2), region(x = c(-1, 1))))) {
    e <- evaluate(design(x, runs = 6))$efficiencies
    expect_equal(e[["D"]], 1, tolerance = 1e-5)
    expect_equal(e[["G"]], 1, tolerance = 1e-5)
    expect_equal(e[["A"]], 8 / 9, tolerance = 1e-5)
  }
  expect_null(evaluate(design(x, runs = 6), efficiencies = FALSE)$efficiencies)
})

test_that("exact designs of the package are evaluated on their own space and compared", {
  x <- candidates(~ a + b + a:b, expand.grid(a = seq(0, 10, by = 5), b = c(-1, 0, 1)))
  d <- design(x, runs = 8)
  ev <- evaluate(d)
  # the coded design is the 2^2 factorial twice: variance 1/8 for every parameter
  expect_equal(ev$power$std_error, rep(sqrt(1 / 8), 3))
  expect_equal(nrow(ev$fds), 9)
  cmp <- compare(eight = d, twelve = design(x, runs = 12))
  expect_identical(cmp$runs, c(8L, 12L))
  expect_true(all(diff(cmp$min_power) > 0))
  f <- tempfile(fileext = ".png")
  grDevices::png(f)
  for (type in c("power", "fds", "correlation")) plot(ev, type)
  grDevices::dev.off()
  expect_gt(file.size(f), 1000)
})

test_that("GLM power by simulation agrees with the Wald test's asymptotic power and not with the plan", {
  skip_if_not_installed("future")
  # logistic regression, 100 runs at each of x = -1.5 and 1.5, slope 0.2:
  # var(slope) = 1 / (n p (1 - p) x^2), intercept and slope orthogonal
  runs <- data.frame(x = rep(c(-1.5, 1.5), 100))
  p <- plogis(0.3)
  se <- sqrt(1 / (200 * p * (1 - p) * 2.25))
  asymptotic <- pnorm(0.2 / se - qnorm(0.975)) + pnorm(-0.2 / se - qnorm(0.975))
  ev <- evaluate(runs, ~ x, family = "binomial", coefficients = c("(Intercept)" = 0, x = 0.2), nsim = 400)
  expect_lt(abs(ev$power$power - asymptotic), 4 * ev$power$mc_se)
  expect_equal(ev$effects$power, ev$power$power)
  # a design of the package: theta are the anticipated coefficients; the same
  # streams under a parallel plan
  g <- candidates(~ x, data.frame(x = seq(-3, 3, by = 0.5)), family = poisson(), theta = c(1, 0.3))
  d <- design(g, runs = 12)
  sequential <- evaluate(d, nsim = 60, seed = 7)
  old <- future::plan("multisession", workers = 2)
  on.exit(future::plan(old), add = TRUE)
  expect_identical(evaluate(d, nsim = 60, seed = 7)$power, sequential$power)
  expect_equal(sequential$power$coefficient, 0.3)
})

test_that("impossible evaluations are clear errors naming the argument", {
  runs <- data.frame(a = c(-1, 1, -1, 1, 0), b = c(-1, -1, 1, 1, 0), day = c(1, 1, 2, 2, 2))
  x <- candidates(~ a + b, expand.grid(a = c(-1, 1), b = c(-1, 1)))
  nonlinear <- candidates(~ e0 + emax * dose / (ed50 + dose), data.frame(dose = 0:100),
                          theta = c(e0 = 0, emax = 1, ed50 = 15))
  cases <- list(
    list(quote(evaluate(runs)), "'model' must be a one-sided formula"),
    list(quote(evaluate(runs, ~ a + z)), "'z', not a column of 'x'"),
    list(quote(evaluate(runs, ~ a, block = "week")), "'block' must name a column"),
    list(quote(evaluate(runs, ~ a, block = "day", whole_plot = "day")), "either 'block' or 'whole_plot'"),
    list(quote(evaluate(runs, ~ a, whole_plot = "day", variance_ratio = -1)), "'variance_ratio' must be"),
    list(quote(evaluate(runs, ~ a, variance_ratio = 1)), "'variance_ratio' needs 'block' or 'whole_plot'"),
    list(quote(evaluate(runs[1:4, ], ~ a * b)), "no degrees of freedom for error"),
    list(quote(evaluate(runs, ~ a + b, effect = 0)), "'effect' must be"),
    list(quote(evaluate(runs, ~ a + b, alpha = 1)), "'alpha' must be"),
    list(quote(evaluate(runs, ~ a + b, coding = list(a = c(1, -1)))), "'coding' of 'a'"),
    list(quote(evaluate(runs, ~ a + b, coding = list(z = c(0, 1)))), "'coding' names 'z'"),
    list(quote(evaluate(design(x))), "approximate design"),
    list(quote(evaluate(design(nonlinear, runs = 4))), "takes designs for linear models and GLMs"),
    list(quote(evaluate(1:3)), "'x' must be an exact design"),
    list(quote(evaluate(runs, ~ a, family = "binomial")), "'coefficients' is missing"),
    list(quote(evaluate(runs, ~ a, family = "binomial", coefficients = 1:3)), "'coefficients' has 3 values"),
    list(quote(evaluate(runs, ~ a, family = "binomial", coefficients = c(a = 1))), "no value for '(Intercept)'"),
    list(quote(evaluate(runs, ~ a, family = "binomial", coefficients = 1:2, block = "day")), "'family' is not available"),
    list(quote(evaluate(runs, ~ a, family = "binomial", coefficients = 1:2, nsim = 5)), "'nsim' must be"),
    list(quote(evaluate(runs, ~ a, family = "gaussian", coefficients = 1:2)), "binomial and poisson"),
    list(quote(evaluate(runs, ~ a, family = "nofamily", coefficients = 1:2)), "'family' \"nofamily\""),
    list(quote(evaluate(data.frame(a = 1:8, w = rep(c(-1, 1), each = 4), p = rep(1:2, each = 4)), ~ a + w,
                        whole_plot = "p")), "no degrees of freedom to test the whole plot parameters 'w'")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
})
