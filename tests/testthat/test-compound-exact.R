# Exact compound, robust and maximin designs (design() on a list of
# objectives with `runs`), checked against exhaustive enumeration of every
# exact design on five points, and on a region against the same design on a
# grid.

five <- c(-1, -0.5, 0, 0.5, 1)

# Every multiset of `runs` of the N points, as a matrix of point numbers (a
# column per design): stars and bars.
multisets <- function(N, runs) {
  s <- utils::combn(N + runs - 1L, runs)
  s - (seq_len(runs) - 1L)
}

# D-efficiency (A-efficiency) of the runs with regressor rows X against an
# approximate optimum with information Mstar.
d_efficiency <- function(X, Mstar) {
  max(det(crossprod(X) / nrow(X)), 0)^(1 / ncol(X)) / det(Mstar)^(1 / ncol(X))
}
a_efficiency <- function(X, Mstar) {
  M <- crossprod(X) / nrow(X)
  if (abs(det(M)) < 1e-12) return(0)
  sum(diag(solve(Mstar))) / sum(diag(solve(M)))
}

# The problems: their objectives, and each objective's efficiency of a set
# of runs (points numbered in `five`, or in the problem's own points),
# derived independently of the package's compound code.
quad_A_star <- local({
  X <- cbind(1, c(-1, 0, 1), c(1, 0, 1))
  crossprod(X * sqrt(c(0.25, 0.5, 0.25)))   # A-optimal: 1/4, 1/2, 1/4 at -1, 0, 1
})
exact_problems <- function() {
  g <- data.frame(x = five)
  decay <- data.frame(t = c(0, 0.5, 1, 2, 4))
  guesses <- candidates(~ a * exp(-b * t), decay, theta = cbind(a = 1, b = c(0.3, 2)))
  optima <- lapply(guesses, function(x) design(x)$information)
  list(
    line_quad = list(objs = list(line = objective(candidates(~ x, g)), quad = objective(candidates(~ x + I(x^2), g))),
                     eff = function(s) c(d_efficiency(cbind(1, five[s]), diag(2)),
                                         d_efficiency(cbind(1, five[s], five[s]^2),
                                                      matrix(c(1, 0, 2/3, 0, 2/3, 0, 2/3, 0, 2/3), 3)))),
    line_quad_A = list(objs = list(line = objective(candidates(~ x, g)),
                                   quadA = objective(candidates(~ x + I(x^2), g), criterion = "A")),
                       eff = function(s) c(d_efficiency(cbind(1, five[s]), diag(2)),
                                           a_efficiency(cbind(1, five[s], five[s]^2), quad_A_star))),
    robust_decay = list(objs = guesses,
                        eff = function(s) vapply(seq_along(guesses), function(k) {
                          d_efficiency(t(guesses[[k]]$engine$matrix[, s, drop = FALSE]), optima[[k]])
                        }, 1))
  )
}

# The best value over every exact design of `runs` runs (at most `cap` per
# point) under weights `lambda` (or "maximin").
enumerated_best <- function(problem, runs, lambda, cap = runs) {
  sets <- multisets(5L, runs)
  sets <- sets[, apply(sets, 2L, function(s) max(tabulate(s, 5L)) <= cap), drop = FALSE]
  E <- t(apply(sets, 2L, problem$eff))
  v <- if (identical(lambda, "maximin")) apply(E, 1L, min) else drop(E %*% lambda)
  max(v)
}

# The value of a design's runs computed as enumerated_best() does.
enumerated_value <- function(problem, d, lambda) {
  s <- rep(d$index, d$count)
  e <- problem$eff(s)
  if (identical(lambda, "maximin")) min(e) else sum(lambda * e)
}

check_against_enumeration <- function(problem, runs, lambda, cap = NULL) {
  d <- design(problem$objs, lambda = lambda, runs = runs, control = design_control(max_count = cap))
  best <- enumerated_best(problem, runs, lambda, if (is.null(cap)) runs else cap)
  label <- sprintf("runs = %d, lambda = %s, cap = %s", runs, paste(format(lambda), collapse = "/"), format(cap))
  expect_equal(d$value, enumerated_value(problem, d, lambda), tolerance = 1e-9, label = label)
  expect_equal(d$value, best, tolerance = 1e-9, label = label)
  # the bound: at most the true efficiency among exact designs, and useful
  expect_lte(d$efficiency, d$value / best + 1e-9)
  expect_lte(d$efficiency, 1)
  expect_gt(d$efficiency, 0.5)
  expect_identical(sum(d$count), runs)
  d
}

test_that("exact compound and maximin designs of the line and the quadratic reach the enumerated optimum", {
  p <- exact_problems()$line_quad
  for (runs in 3:6) for (lambda in list(c(0.5, 0.5), c(0.2, 0.8), "maximin")) {
    check_against_enumeration(p, runs, lambda)
  }
})

test_that("mixed D and A objectives, robust designs and capped designs reach the enumerated optimum", {
  skip_if_quick()
  problems <- exact_problems()
  cases <- list(
    list("line_quad_A", 3:6, list(c(0.5, 0.5), "maximin"), NULL),
    list("robust_decay", 2:5, list(c(0.5, 0.5), c(0.9, 0.1), "maximin"), NULL),
    list("line_quad", 4:5, list(c(0.5, 0.5), "maximin"), 1L),
    list("robust_decay", 4:6, list(c(0.5, 0.5)), 2L)
  )
  for (case in cases) {
    for (runs in case[[2L]]) for (lambda in case[[3L]]) {
      check_against_enumeration(problems[[case[[1L]]]], runs, lambda, case[[4L]])
    }
  }
})

test_that("an exact compound design has the classes and methods of both kinds", {
  p <- exact_problems()$line_quad
  d <- design(p$objs, runs = 7)
  expect_identical(class(d), c("quillon_exact_design", "quillon_compound_design", "quillon_design"))
  m <- design(p$objs, lambda = "maximin", runs = 7)
  expect_identical(class(m), c("quillon_exact_design", "quillon_maximin_design", "quillon_compound_design",
                               "quillon_design"))
  out <- capture.output(print(d))
  expect_match(out[1L], "^Exact Compound design")
  expect_true(any(grepl("against the best exact design of 7 runs", out)))
  expect_match(capture.output(print(m))[1L], "^Exact Maximin design")
  expect_equal(nrow(as.data.frame(d)), 7L)
  expect_equal(sort(as.data.frame(d)$x), sort(rep(d$points$x, d$points$count)))
  # verify() judges the runs as an approximate design: its bound is a true
  # one, at most the efficiency against the approximate optimum
  v <- verify(d)
  approx_eff <- d$value / d$approximate$value
  expect_lte(v$efficiency, approx_eff + 1e-9)
  expect_equal(max(sensitivity(d)), v$max_sensitivity)
  expect_lte(verify(m)$efficiency, m$value / m$approximate$value + 1e-9)
  expect_output(print(summary(d)), "Runs: 7")
  expect_true(file.exists(draw_design_plots(d)))
})

test_that("on a region the exact compound and maximin designs are never worse than on a grid in it", {
  skip_if_quick()
  r <- region(x = c(-1, 1))
  on_region <- list(line = objective(candidates(~ x, r)), quad = objective(candidates(~ x + I(x^2), r)))
  g <- data.frame(x = seq(-1, 1, by = 0.05))
  on_grid <- list(line = objective(candidates(~ x, g)), quad = objective(candidates(~ x + I(x^2), g)))
  for (runs in 3:6) for (lambda in list(c(0.5, 0.5), "maximin")) {
    dr <- design(on_region, lambda = lambda, runs = runs)
    dg <- design(on_grid, lambda = lambda, runs = runs)
    expect_gte(dr$value, dg$value - 1e-9)
    expect_lte(dr$efficiency, 1)
    expect_s3_class(dr, "quillon_exact_design")
    expect_identical(sum(dr$count), runs)
    expect_true(all(dr$points$x >= -1 & dr$points$x <= 1))
  }
})

test_that("in two factors the exact compound and maximin designs on the square beat those on a grid in it", {
  skip_if_quick()
  two <- function(space) {
    list(first = objective(candidates(~ a + b, space)),
         quad = objective(candidates(~ (a + b)^2 + I(a^2) + I(b^2), space)))
  }
  on_region <- two(region(a = c(-1, 1), b = c(-1, 1)))
  on_grid <- two(expand.grid(a = seq(-1, 1, by = 0.1), b = seq(-1, 1, by = 0.1)))
  # both optima are on the 3 x 3 lattice, so the efficiencies are comparable
  for (case in list(list(9L, NULL), list(12L, "maximin"))) {
    dr <- design(on_region, runs = case[[1L]], lambda = case[[2L]])
    dg <- design(on_grid, runs = case[[1L]], lambda = case[[2L]])
    expect_gte(dr$value, dg$value - 1e-9)
  }
})

test_that("with a categorical variable and on a mixture the region designs beat those on grids in them", {
  skip_if_quick()
  models <- list(list(~ x + f, ~ x * f + I(x^2)), list(~ -1 + a + b + c, ~ -1 + a + b + c + a:b + a:c + b:c))
  spaces <- list(list(region(x = c(-1, 1), f = c("a", "b")),
                      expand.grid(x = seq(-1, 1, by = 0.1), f = c("a", "b"), stringsAsFactors = FALSE)),
                 list(region(a = c(0, 1), b = c(0, 1), c = c(0, 1), mixture = c("a", "b", "c")),
                      subset(expand.grid(a = seq(0, 1, by = 0.1), b = seq(0, 1, by = 0.1)), a + b <= 1 + 1e-9) |>
                        transform(c = pmax(1 - a - b, 0))))
  for (i in seq_along(models)) {
    on <- function(space) {
      lapply(stats::setNames(models[[i]], c("small", "large")), function(m) objective(candidates(m, space)))
    }
    dr <- design(on(spaces[[i]][[1L]]), runs = 8)
    dg <- design(on(spaces[[i]][[2L]]), runs = 8)
    expect_gte(dr$value, dg$value - 1e-9)
    expect_identical(sum(dr$count), 8L)
  }
})

test_that("a robust exact design on a region moves its runs off the start points and keeps its bound", {
  skip_if_quick()
  guesses <- candidates(~ e0 + emax * dose / (ed50 + dose), region(dose = c(0, 100)),
                        theta = cbind(e0 = 0, emax = 1, ed50 = c(10, 50)))
  d <- design(guesses, runs = 7)
  on_grid <- candidates(~ e0 + emax * dose / (ed50 + dose), data.frame(dose = seq(0, 100, by = 1)),
                        theta = cbind(e0 = 0, emax = 1, ed50 = c(10, 50)))
  dg <- design(on_grid, runs = 7)
  # both designs' runs under the region's objectives: each guess's
  # D-efficiency against its own optimum on the region, from the Emax
  # model's gradient
  region_value <- function(dd) {
    dose <- rep(dd$points$dose, dd$points$count)
    mean(vapply(seq_along(d$objectives), function(k) {
      ed50 <- c(10, 50)[k]
      F <- cbind(1, dose / (ed50 + dose), -dose / (ed50 + dose)^2)
      Mstar <- d$objectives[[k]]$optimum$design$information
      (det(crossprod(F) / nrow(F)) / det(Mstar))^(1 / 3)
    }, 1))
  }
  expect_equal(region_value(d), d$value, tolerance = 1e-9)
  expect_gte(d$value, region_value(dg) - 1e-9)
  expect_gt(d$efficiency, 0.95)
  expect_lte(d$efficiency, 1)
  expect_true(d$converged)
})

test_that("designs of very many runs are the rounded approximate optimum, at once, within the cap", {
  g <- data.frame(x = seq(-1, 1, by = 0.1))
  objs <- list(line = objective(candidates(~ x, g)), quad = objective(candidates(~ x + I(x^2), g)))
  for (case in list(list(1e9, NULL), list(3000, 200L))) {
    d <- design(objs, runs = case[[1L]], control = design_control(max_count = case[[2L]]))
    expect_identical(sum(as.numeric(d$count)), case[[1L]])
    if (!is.null(case[[2L]])) expect_lte(max(d$count), case[[2L]])
    # no exact design beats the approximate optimum, and the bound says no more than the value allows
    expect_lte(d$value, d$approximate$value / d$approximate$efficiency + 1e-12)
    expect_lte(d$efficiency, 1)
  }
  expect_gt(design(objs, runs = 1e9)$efficiency, 0.99999)
})

test_that("impossible exact compound designs stop with errors naming the argument", {
  g <- data.frame(x = five)
  objs <- list(line = objective(candidates(~ x, g)), quad = objective(candidates(~ x + I(x^2), g)))
  r <- region(x = c(-1, 1))
  staged <- objective(candidates(~ x, g), prior = diag(2), n = 4)
  cases <- list(
    list(function() design(objs, runs = 2), "objective 'quad': 'runs' = 2 is too few"),
    list(function() design(objs, runs = 0), "^'runs' must be a single positive whole number"),
    list(function() design(objs, runs = 2.5), "^'runs' must be a single positive whole number"),
    list(function() design(objs, runs = 6, control = design_control(max_count = 1)), "'max_count' = 1 is too small"),
    list(function() design(list(a = objective(candidates(~ x, r))), runs = 3,
                           control = design_control(max_count = 1)), "'max_count' caps the runs"),
    list(function() design(objs, runs = 5, blocks = 2), "unused argument\\(s\\) 'blocks'"),
    list(function() design(objs, runs = 5, n = 5), "'n' cannot be given"),
    list(function() design(list(a = staged, b = objs$quad), runs = 5), "n = 4 observations, but 'runs' = 5")
  )
  for (case in cases) expect_error(case[[1L]](), case[[2L]])
})
