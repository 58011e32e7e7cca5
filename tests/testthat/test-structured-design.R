# design() with blocks and whole plots: the designs theory predicts, the run
# sheet in its structure, the certificate, and clear errors.

cube <- candidates(~ (a + b + c)^2, expand.grid(a = c(-1, 1), b = c(-1, 1), c = c(-1, 1)))

test_that("the 2^3 in two blocks confounds abc with blocks, for fixed and random blocks, and is proven optimal", {
  for (eta in list(NULL, 0.5, 5)) {
    d <- design(cube, runs = 8, blocks = 2, variance_ratio = eta)
    expect_s3_class(d, c("quillon_blocked_design", "quillon_exact_design", "quillon_design"))
    runs <- as.data.frame(d)
    abc <- with(runs, a * b * c)
    expect_equal(as.vector(abs(tapply(abc, runs$block, sum))), c(4, 4))
    expect_equal(nrow(unique(runs[c("a", "b", "c")])), 8)
  }
  # fixed blocks: the six effects have information 8 I, as in the unblocked
  # factorial, which is the approximate optimum: efficiency 1
  d <- design(cube, runs = 8, blocks = c(4, 4))
  expect_equal(d$efficiency, 1)
  expect_equal(unname(d$information[-1, -1]), diag(6))
  expect_error(design(cube, runs = 8, blocks = 2, interest = "(Intercept)"), "intercept cannot be estimated")
})

test_that("split plots keep the hard variables in each whole plot; the run sheet is randomised within the structure", {
  oven <- candidates(~ (temp + time)^2 + I(time^2), expand.grid(temp = c(-1, 0, 1), time = c(-1, 0, 1)))
  seed_before <- if (exists(".Random.seed", globalenv())) get(".Random.seed", globalenv())
  d <- design(oven, runs = 12, whole_plots = 6, hard = "temp", variance_ratio = 2)
  expect_identical(if (exists(".Random.seed", globalenv())) get(".Random.seed", globalenv()), seed_before)
  sheet <- as.data.frame(d)
  expect_identical(sheet, as.data.frame(d))
  expect_identical(names(sheet), c("run", "whole_plot", "temp", "time"))
  # whole plots run one after another, numbered in run order, temp constant in each
  expect_identical(sheet$whole_plot, rep(1:6, each = 2))
  expect_true(all(tapply(sheet$temp, sheet$whole_plot, function(v) length(unique(v))) == 1))
  # the same runs as the grouped order, in another order
  grouped <- as.data.frame(d, order = "grouped")
  key <- function(df) sort(paste(df$temp, df$time))
  expect_identical(key(sheet), key(grouped))
  # the information is X'V^-1X with V = I + 2 Z Z', per run
  X <- model.matrix(~ (temp + time)^2 + I(time^2), grouped)
  Z <- outer(grouped$whole_plot, 1:6, "==") * 1
  M <- crossprod(X, solve(diag(12) + 2 * tcrossprod(Z), X)) / 12
  expect_equal(unname(d$information), unname(M))
  expect_equal(d$value, as.numeric(determinant(M)$modulus) / -5)
  # the certificate: against the approximate optimum for independent runs
  expect_equal(d$efficiency, exp(d$approximate$value - d$value) * d$approximate$efficiency)
  # evaluate() takes the structure: temp is tested between whole plots
  ev <- evaluate(d)
  expect_identical(ev$effects$stratum[ev$effects$term == "temp"], "between whole plots")
  expect_output(print(d), "6 whole plots of 2, variance ratio 2; hard to change: temp")
})

test_that("A, I and c designs with blocks report the criterion of their information", {
  sq <- candidates(~ a + b + I(a^2) + I(b^2), expand.grid(a = -1:1, b = -1:1))
  for (criterion in c("A", "I", "c")) {
    interest <- if (criterion == "c") "I(a^2)"
    d <- design(sq, criterion, interest = interest, runs = 12, blocks = 3, variance_ratio = 1)
    K <- d$interest
    expect_equal(d$value, sum(diag(K %*% solve(d$information, t(K)))) / nrow(K), info = criterion)
    expect_lte(d$efficiency, 1)
    expect_gt(d$efficiency, 0.5)
  }
})

test_that("on a region the runs move off the lattice, stay inside, keep the hard variable and never lose", {
  model <- ~ (temp + time)^2 + I(time^2)
  reg <- region(temp = c(150, 200), time = c(10, 30), constraints = ~ temp + 5 * time <= 320)
  d <- design(candidates(model, reg), runs = 12, whole_plots = 4, hard = "temp")
  sheet <- as.data.frame(d)
  expect_true(all(sheet$temp + 5 * sheet$time <= 320 + 1e-9))
  expect_true(all(sheet$temp >= 150 & sheet$temp <= 200 & sheet$time >= 10 & sheet$time <= 30))
  expect_true(all(tapply(sheet$temp, sheet$whole_plot, function(v) length(unique(v))) == 1))
  expect_lte(d$efficiency, 1)
  # the same exchange on the region's lattice given as points: the region's
  # design starts from it and only keeps moves that improve
  lattice <- expand.grid(temp = seq(150, 200, length.out = 5), time = seq(10, 30, length.out = 5))
  lattice <- lattice[lattice$temp + 5 * lattice$time <= 320, ]
  on_lattice <- design(candidates(model, lattice), runs = 12, whole_plots = 4, hard = "temp")
  expect_lte(d$value, on_lattice$value + 1e-10)
  # its value is that of its runs' X'V^-1X
  X <- model.matrix(model, sheet)
  V <- diag(12) + tcrossprod(outer(sheet$whole_plot, 1:4, "==") * 1)
  expect_equal(d$value, -log(det(crossprod(X, solve(V, X)) / 12)) / 5, tolerance = 1e-8)
})

test_that("mixtures take random blocks and process variables held per whole plot", {
  scheffe <- ~ -1 + x1 + x2 + x3 + x1:x2 + x1:x3 + x2:x3
  # the {3, 2} lattice is the exact D-optimal 6 runs; once in each block it
  # is orthogonally blocked, which no design in two random blocks of six beats
  x <- candidates(scheffe, region(mixture = c("x1", "x2", "x3")))
  d <- design(x, runs = 12, blocks = 2, variance_ratio = 1)
  lattice <- data.frame(x1 = c(1, 0, 0, 0.5, 0.5, 0), x2 = c(0, 1, 0, 0.5, 0, 0.5), x3 = c(0, 0, 1, 0, 0.5, 0.5))
  X <- model.matrix(scheffe, lattice[rep(1:6, 2), ])
  V <- diag(12) + kronecker(diag(2), matrix(1, 6, 6))
  expect_equal(d$value, -log(det(crossprod(X, solve(V, X)) / 12)) / 6, tolerance = 1e-8)
  runs <- as.data.frame(d)
  expect_equal(runs$x1 + runs$x2 + runs$x3, rep(1, 12))
  # a bounded mixture: every run inside the bounds
  bounded <- design(candidates(scheffe, region(mixture = c("x1", "x2", "x3"), x1 = c(0.1, 0.6))), runs = 12,
                    blocks = 2, variance_ratio = 1)
  expect_true(all(bounded$run_points$x1 >= 0.1 - 1e-12 & bounded$run_points$x1 <= 0.6 + 1e-12))
  # fixed blocks would be confounded with the components' sum
  expect_error(design(x, runs = 12, blocks = 2), "make the blocks random with 'variance_ratio'")
  # a process variable held constant per whole plot
  xp <- candidates(~ -1 + x1 + x2 + x3 + x1:temp + x2:temp + x3:temp,
                   region(mixture = c("x1", "x2", "x3"), temp = c(-1, 1)))
  s <- as.data.frame(design(xp, runs = 16, whole_plots = 4, hard = "temp"))
  expect_true(all(tapply(s$temp, s$whole_plot, function(v) length(unique(v))) == 1L))
  expect_equal(s$x1 + s$x2 + s$x3, rep(1, 16))
})

test_that("impossible structures are clear errors naming the argument", {
  oven <- candidates(~ temp + time, expand.grid(temp = c(-1, 1), time = c(-1, 1)))
  oven3 <- candidates(~ temp + I(temp^2) + time, expand.grid(temp = -1:1, time = c(-1, 1)))
  mixture <- candidates(~ -1 + x1 + x2 + x3, data.frame(x1 = c(1, 0, 0, 1 / 3), x2 = c(0, 1, 0, 1 / 3),
                                                         x3 = c(0, 0, 1, 1 / 3)))
  cases <- list(
    list(quote(design(oven, runs = 8, blocks = c(3, 4))), "the sizes in 'blocks' add up to 7, not to 'runs' = 8"),
    list(quote(design(oven, runs = 7, blocks = 2)), "'blocks' = 2 equal groups cannot hold 7 runs: give their sizes, such as c(4, 3)"),
    list(quote(design(oven, runs = 8, blocks = 1)), "'blocks' = 1 is no structure"),
    list(quote(design(oven, runs = 8, blocks = 2.5)), "'blocks' must be a number of equal groups"),
    list(quote(design(oven, blocks = 2)), "'blocks' needs 'runs'"),
    list(quote(design(oven, runs = 8, blocks = 2, whole_plots = 2)), "either 'blocks' or 'whole_plots'"),
    list(quote(design(oven, runs = 8, whole_plots = 4, hard = "pressure")), "'hard' names 'pressure', not a variable"),
    list(quote(design(oven, runs = 8, whole_plots = 4)), "'hard' must name the hard-to-change variables"),
    list(quote(design(oven, runs = 8, hard = "temp")), "'hard' needs 'whole_plots'"),
    list(quote(design(oven, runs = 8, variance_ratio = 1)), "'variance_ratio' needs 'blocks' or 'whole_plots'"),
    list(quote(design(oven, runs = 8, blocks = 2, hard = "temp")), "'hard' applies to 'whole_plots'"),
    list(quote(design(oven, runs = 8, whole_plots = 4, hard = "temp", variance_ratio = -1)), "'variance_ratio' must be"),
    list(quote(design(oven3, runs = 8, whole_plots = 2, hard = "temp")),
         "'whole_plots' = 2 is too few: the 3 parameters that vary only between whole plots ('(Intercept)', 'temp', 'I(temp^2)') need at least 3"),
    list(quote(design(mixture, runs = 6, blocks = 2)), "fixed 'blocks' need a model with an intercept"),
    list(quote(design(oven, runs = 4, blocks = 2, prior = design(oven, runs = 4))), "'prior' is not available with 'blocks'"),
    list(quote(design(oven, runs = 8, blocks = 2, control = design_control(max_count = 2))),
         "'max_count' is not available with 'blocks'")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
})
