# Exact designs on a continuous region: design(region candidates, runs = n).
# Optima known by theory, the best exact design of a fine grid, the
# certificate, the methods and the errors.

# Largest distance (relative to `range`) of the design's distinct points from
# `points`, after matching, with the counts of the matched points.
matched <- function(d, points, range) {
  got <- as.matrix(d$points[, colnames(points), drop = FALSE])
  j <- vapply(seq_len(nrow(points)), function(i) {
    which.min(apply(abs(got - rep(points[i, ], each = nrow(got))) / rep(range, each = nrow(got)), 1L, max))
  }, 1L)
  gap <- max(abs(got[j, , drop = FALSE] - points) / rep(range, each = nrow(points)))
  list(gap = gap, count = d$count[j], distinct = length(unique(j)) == nrow(points) && nrow(got) == nrow(points))
}

quad1 <- candidates(~ x + I(x^2), region(x = c(-1, 1)))

test_that("known exact optima: the quadratic in 3 and 6 runs, Emax in 6 runs, a mixture and a triangle", {
  emax <- candidates(~ e0 + emax * dose / (ed50 + dose), region(dose = c(0, 100)),
                     theta = c(e0 = 0, emax = 1, ed50 = 15))
  scheffe <- candidates(~ -1 + x1 + x2 + x3 + x1:x2 + x1:x3 + x2:x3, region(mixture = c("x1", "x2", "x3")))
  triangle <- candidates(~ a + b, region(a = c(0, 1), b = c(0, 1), constraints = ~ a + b <= 1))
  lattice <- rbind(diag(3), (1 - diag(3)) / 2)
  colnames(lattice) <- c("x1", "x2", "x3")
  cases <- list(
    # D-optimal exact designs with n a multiple of m: the approximate optimum
    # with equal counts (efficiency 1 against it)
    list(x = quad1, runs = 3, points = cbind(x = c(-1, 0, 1)), count = 1, range = 2),
    list(x = quad1, runs = 6, points = cbind(x = c(-1, 0, 1)), count = 2, range = 2),
    list(x = emax, runs = 6, points = cbind(dose = c(0, 1500 / 130, 100)), count = 2, range = 100),
    list(x = scheffe, runs = 6, points = lattice, count = 1, range = c(1, 1, 1)),
    list(x = triangle, runs = 3, points = cbind(a = c(0, 1, 0), b = c(0, 0, 1)), count = 1, range = c(1, 1)),
    # the prediction at x = 1: both runs there (a singular design), variance 1
    list(x = quad1, runs = 2, points = cbind(x = 1), count = 2, range = 2, crit = "c", interest = c(1, 1, 1),
         value = 1)
  )
  for (cs in cases) {
    d <- design(cs$x, if (is.null(cs$crit)) "D" else cs$crit, interest = cs$interest, runs = cs$runs)
    if (!is.null(cs$value)) expect_equal(d$value, cs$value, tolerance = 1e-9)
    # the same kind of design as on a data frame of points
    expect_identical(class(d), c("quillon_exact_design", "quillon_design"))
    m <- matched(d, cs$points, cs$range)
    expect_true(m$distinct)
    expect_lt(m$gap, 1e-6)
    expect_equal(m$count, rep(cs$count, nrow(cs$points)))
    expect_equal(d$runs, cs$runs)
    expect_gt(d$efficiency, 1 - 1e-6)
    expect_lte(d$efficiency, 1)
  }
})

test_that("on [-1, 1]^2 the full quadratic in 6 runs (D) and 7 runs (A) beats the best exact design of a fine grid; the certificate is below the truth", {
  model <- ~ a + b + I(a^2) + I(b^2) + a:b
  d <- design(candidates(model, region(a = c(-1, 1), b = c(-1, 1))), runs = 6)
  grid <- candidates(model, expand.grid(a = seq(-1, 1, by = 0.05), b = seq(-1, 1, by = 0.05)))
  dg <- design(grid, runs = 6, control = design_control(starts = 100))
  # the criterion recomputed in plain R from the points
  loss <- function(pts, count) {
    X <- cbind(1, pts$a, pts$b, pts$a^2, pts$b^2, pts$a * pts$b)
    -as.numeric(determinant(crossprod(X * sqrt(count)) / sum(count))$modulus) / 6
  }
  expect_equal(d$value, loss(d$points, d$count), tolerance = 1e-10)
  expect_lte(d$value, loss(dg$points, dg$count) + 1e-9 * abs(d$value))
  expect_equal(sum(d$count), 6L)
  best <- min(d$value, dg$value)
  expect_lte(d$efficiency, exp(best - d$value) + 1e-12)
  expect_lte(dg$efficiency, exp(best - dg$value) + 1e-12)
  # a run order of the design is a design of the region
  expect_true(all(abs(as.data.frame(d)[, c("a", "b")]) <= 1))
  # A in 7 runs: its optimum has two runs close together near the centre,
  # which a start from the region solver's last points alone missed.
  a_loss <- function(pts, count) {
    X <- cbind(1, pts$a, pts$b, pts$a^2, pts$b^2, pts$a * pts$b)
    sum(diag(solve(crossprod(X * sqrt(count)) / sum(count)))) / 6
  }
  da <- design(candidates(model, region(a = c(-1, 1), b = c(-1, 1))), "A", runs = 7)
  ga <- design(grid, "A", runs = 7, control = design_control(starts = 100))
  expect_equal(da$value, a_loss(da$points, da$count), tolerance = 1e-10)
  expect_lte(da$value, a_loss(ga$points, ga$count) + 1e-9 * da$value)
})

test_that("runs at one optimal point are one point with a count, also along a flat edge of a constrained mixture", {
  x <- candidates(~ -1 + x1 + x2 + x3 + x1:x2, region(mixture = c("x1", "x2", "x3"), x1 = c(0.1, 0.8),
                                                       constraints = ~ x2 <= 0.6))
  d <- design(x, runs = 6)
  P <- as.matrix(d$points[, c("x1", "x2", "x3")])
  expect_equal(unname(rowSums(P)), rep(1, nrow(P)), tolerance = 1e-12)
  expect_true(all(P[, "x1"] >= 0.1 - 1e-12 & P[, "x1"] <= 0.8 + 1e-12 & P[, "x2"] <= 0.6 + 1e-12 & P >= -1e-12))
  gaps <- as.matrix(dist(P, method = "maximum"))
  expect_gt(min(gaps[upper.tri(gaps)]), 1e-4)
  expect_equal(sum(d$count), 6L)
  expect_lt(nrow(P), 6L)
})

test_that("replicated runs move together: the update for moving c runs at once is the criterion recomputed", {
  x <- candidates(~ (a + b)^2 + I(a^2) + I(b^2), region(a = c(-1, 1), b = c(-1, 1)))
  set.seed(3)
  Z <- rbind(matrix(runif(16, -1, 1), 8), matrix(c(0.3, -0.2), 4, 2, byrow = TRUE))
  F <- x$evaluate(data.frame(a = Z[, 1], b = Z[, 2]))
  Fc <- x$evaluate(data.frame(a = runif(5, -1, 1), b = runif(5, -1, 1)))
  for (crit in c("D", "A", "I")) {
    setup <- Quillon:::criterion_setup(x, crit)
    state <- Quillon:::exchange_state(setup, F)
    for (runs in list(9L, 9:12)) {
      direct <- vapply(seq_len(ncol(Fc)), function(j) {
        G <- F
        G[, runs] <- Fc[, j]
        Quillon:::exchange_loss(setup, G)
      }, 0)
      expect_equal(Quillon:::exchange_losses(setup, state, runs, Fc), direct, tolerance = 1e-10,
                   label = paste(crit, length(runs), "runs"))
    }
  }
  # Many runs per point: the exact optimum shifts the points a little from
  # the approximate optimum's, and each group of replicates moves as one
  # (run by run this took minutes and could stop with the groups scattered).
  d <- design(x, runs = 3000)
  expect_true(d$converged)
  expect_equal(nrow(d$points), 9L)
  expect_equal(sum(d$count), 3000L)
  expect_gte(d$efficiency, 0.999999)
  expect_true(grepl("1 pass|[0-9] passes", d$status))
  # Stopped by its limit of tried runs, the exchange says so.
  setup <- Quillon:::criterion_setup(x, "D")
  grid <- 0.8 * as.matrix(expand.grid(-1:1, -1:1))
  ce <- Quillon:::coordinate_exchange(x, setup, grid[rep(1:9, each = 2), ], rep(1L, 18), max_trials = 3L)
  expect_false(ce$converged)
  expect_identical(ce$limit, "run trials")
})

test_that("region exact designs print counts, convert to runs, continue an earlier design and work with the methods", {
  d <- design(quad1, runs = 3)
  out <- capture.output(print(d))
  expect_match(out[1], "^Exact D-optimal")
  expect_true(any(grepl("count", out)))
  expect_false(any(grepl("candidate", out)))
  runs <- as.data.frame(design(quad1, runs = 6))
  expect_equal(names(runs), c("run", "x"))
  expect_equal(sort(runs$x), c(-1, -1, 0, 0, 1, 1), tolerance = 1e-7)
  grouped <- as.data.frame(design(quad1, runs = 6), order = "grouped")
  expect_equal(grouped$x, c(-1, -1, 0, 0, 1, 1), tolerance = 1e-7)
  expect_output(print(summary(d)), "Standard errors")
  v <- verify(d)
  expect_gt(v$efficiency, 1 - 1e-6)
  expect_equal(nrow(v$violators), 0L)
  expect_equal(efficiency(d, d$approximate), 1, tolerance = 1e-8)
  expect_equal(sensitivity(d, data.frame(x = c(-1, 0, 1))), c(0, 0, 0), tolerance = 1e-6)
  png(tempfile(fileext = ".png"))
  expect_silent(plot(d))
  expect_silent(plot(d, type = "sensitivity"))
  dev.off()
  # after -1, 0, 1 the best 3 further runs are -1, 0, 1 again
  d2 <- design(quad1, runs = 3, prior = d)
  expect_equal(d2$n_prior, 3)
  expect_equal(sort(d2$points$x), c(-1, 0, 1), tolerance = 1e-7)
  expect_equal(d2$combined$count, c(2L, 2L, 2L))
  expect_equal(d2$combined$runs, 6L)
  # the same seed gives the same design; a categorical variable is tried at every level
  lev <- candidates(~ t + I(t^2) + g, region(t = c(0, 1), g = c("a", "b")))
  e1 <- design(lev, "A", runs = 5)
  e2 <- design(lev, "A", runs = 5)
  expect_identical(e1$points, e2$points)
  expect_setequal(as.character(e1$points$g), c("a", "b"))
})

test_that("bad runs, too few runs and settings that do not apply are clear errors", {
  expect_error(design(quad1, runs = 0), "'runs' must be a single positive whole number")
  expect_error(design(quad1, runs = 2.5), "'runs' must be a single positive whole number")
  expect_error(design(quad1, runs = "a"), "'runs' must be a single positive whole number")
  expect_error(design(quad1, runs = 2), "'runs' = 2 is too few")
  expect_error(design(quad1, runs = 4, n = 5), "'n' \\(5\\) and 'runs' \\(4\\) differ")
  # a cap too small for the points a region has
  few <- candidates(~ x + I(x^2), region(x = c(-1, 1), step = c(x = 1)))
  expect_error(design(few, runs = 7, control = design_control(max_count = 2)), "'max_count' = 2 is too small")
})

# The best exact design of `runs` on the points `grid` (a data frame) of the
# region, by the exchange algorithm of the finite sets.
lattice_value <- function(model, grid, runs, crit = "D", theta = NULL) {
  design(candidates(model, grid, theta = theta), crit, runs = runs, control = design_control(starts = 100))$value
}

test_that("exact designs on a region are never worse than the exact design on a lattice inside it", {
  box2 <- ~ a + b + I(a^2) + I(b^2) + a:b
  g2 <- expand.grid(a = seq(-1, 1, by = 0.05), b = seq(-1, 1, by = 0.05))
  scheffe <- ~ -1 + x1 + x2 + x3 + x1:x2 + x1:x3 + x2:x3
  mix <- expand.grid(x1 = seq(0, 1, by = 0.01), x2 = seq(0, 1, by = 0.01))
  mix$x3 <- 1 - mix$x1 - mix$x2
  mix <- mix[mix$x1 >= 0.1 - 1e-9 & mix$x1 <= 0.6 + 1e-9 & mix$x2 >= 0.2 - 1e-9 & mix$x2 <= 0.7 + 1e-9 &
               mix$x3 >= -1e-9, ]
  mix$x3 <- pmax(mix$x3, 0)
  lev <- expand.grid(t = seq(0, 1, by = 0.01), g = c("a", "b"), stringsAsFactors = FALSE)
  cases <- list(
    list(name = "box", model = box2, region = region(a = c(-1, 1), b = c(-1, 1)), grid = g2, runs = 7),
    list(name = "constrained box", model = box2, region = region(a = c(-1, 1), b = c(-1, 1), constraints = ~ a + b <= 1),
         grid = g2[g2$a + g2$b <= 1 + 1e-9, ], runs = 8),
    list(name = "bounded mixture", model = scheffe, runs = 10, grid = mix,
         region = region(mixture = c("x1", "x2", "x3"), x1 = c(0.1, 0.6), x2 = c(0.2, 0.7))),
    list(name = "categorical factor", model = ~ t + I(t^2) + g, region = region(t = c(0, 1), g = c("a", "b")),
         grid = lev, runs = 5, crit = "A")
  )
  for (cs in cases) {
    crit <- if (is.null(cs$crit)) "D" else cs$crit
    d <- design(candidates(cs$model, cs$region), crit, runs = cs$runs)
    best <- lattice_value(cs$model, cs$grid, cs$runs, crit)
    expect_lte(d$value, best + 1e-9 * abs(best))
    # the certificate does not claim more than the lattice design shows
    ratio <- if (crit == "D") exp(best - d$value) else best / d$value
    expect_lte(d$efficiency, 1 / ratio + 1e-9)
    expect_equal(sum(d$count), cs$runs, label = cs$name)
  }
})

test_that("a constrained box in three factors and the factorial with face centres: the design found beats both", {
  skip_if_quick()
  model <- ~ (a + b + c)^2 + I(a^2) + I(b^2) + I(c^2)
  # 14 runs of the box cut by a + b <= 1.5, against the exact design on its
  # 1/20 grid
  cut <- region(a = c(-1, 1), b = c(-1, 1), c = c(-1, 1), constraints = ~ a + b <= 1.5)
  d <- design(candidates(model, cut), runs = 14)
  g <- expand.grid(a = seq(-1, 1, by = 0.1), b = seq(-1, 1, by = 0.1), c = seq(-1, 1, by = 0.1))
  expect_lte(d$value, lattice_value(model, g[g$a + g$b <= 1.5 + 1e-9, ], 14))
  # On the whole box the 2^3 factorial with the six face centres is a design
  # no move of one coordinate improves; the design found is better by more
  # than rounding (its efficiency against it is 0.99953).
  box <- candidates(model, region(a = c(-1, 1), b = c(-1, 1), c = c(-1, 1)))
  corners <- expand.grid(a = c(-1, 1), b = c(-1, 1), c = c(-1, 1))
  saddle <- rbind(corners, data.frame(a = c(1, -1, 0, 0, 0, 0), b = c(0, 0, 1, -1, 0, 0), c = c(0, 0, 0, 0, 1, -1)))
  setup <- Quillon:::criterion_setup(box, "D")
  ce <- Quillon:::coordinate_exchange(box, setup, as.matrix(saddle), rep(1L, 14))
  expect_identical(ce$moves, 0L)
  found <- design(box, runs = 14)
  expect_lt(exp(found$value - ce$value), 0.9996)
})

test_that("max_count on a region: at most that many runs at one point, runs closer than the tolerance one point", {
  model <- ~ x + I(x^2)
  x <- candidates(model, region(x = c(-1, 1)))
  # a cap of 2: the optimum -1, 0, 1 twice each is allowed
  d2 <- design(x, runs = 6, control = design_control(max_count = 2))
  expect_equal(d2$count, c(2L, 2L, 2L))
  # a cap of 1: six points, no two within the tolerance, and no worse than
  # the best capped design of a fine grid
  d1 <- design(x, runs = 6, control = design_control(max_count = 1))
  at <- as.matrix(d1$points["x"])
  clusters <- Quillon:::point_clusters(at, rep(1L, nrow(at)), 2, Quillon:::kCountTolerance)
  expect_equal(max(tabulate(clusters)), 1L)
  expect_equal(sum(d1$count), 6L)
  grid <- design(candidates(model, data.frame(x = seq(-1, 1, by = 0.001))), runs = 6,
                 control = design_control(max_count = 1))
  expect_lte(d1$value, grid$value + 1e-9)
  expect_match(d1$status, "at most 1 run per point")
  expect_output(print(d1), "with at most 1 per point")
})

test_that("practical levels: exact designs use only the allowed values and state the cost", {
  emax <- ~ e0 + emax * dose / (ed50 + dose)
  theta <- c(e0 = 0, emax = 1, ed50 = 15)
  free <- design(candidates(emax, region(dose = c(0, 100)), theta = theta), runs = 6)
  stepped <- design(candidates(emax, region(dose = c(0, 100), step = c(dose = 2.5)), theta = theta), runs = 6)
  expect_equal(stepped$points$dose / 2.5, round(stepped$points$dose / 2.5), tolerance = 1e-12)
  # as good as the best design on the allowed values themselves
  expect_lte(stepped$value, lattice_value(emax, data.frame(dose = seq(0, 100, by = 2.5)), 6, theta = theta) + 1e-9)
  # the cost against the unrestricted exact design
  cost <- exp(free$value - stepped$value)
  expect_lt(cost, 1)
  expect_equal(stepped$restricted$efficiency, cost, tolerance = 1e-6)
  expect_match(stepped$status, "Levels restricted to dose in steps of 2.5: efficiency 0.99")
  # a set of allowed values, in two factors with a constraint
  reg <- region(a = c(-1, 1), b = c(-1, 1), constraints = ~ a + b <= 1, step = list(a = c(-1, -0.2, 0.3, 1), b = 0.5))
  expect_output(print(reg), "Practical levels of exact designs: a at -1.0, -0.2,  0.3,  1.0; b in steps of 0.5")
  d <- design(candidates(~ a + b + I(a^2) + I(b^2) + a:b, reg), runs = 8)
  expect_true(all(d$points$a %in% c(-1, -0.2, 0.3, 1)))
  expect_true(all(abs(d$points$b * 2 - round(d$points$b * 2)) < 1e-12))
  expect_true(all(d$points$a + d$points$b <= 1 + 1e-12))
  # the approximate optimum is not restricted
  expect_gt(d$approximate$efficiency, 0.9999)
  # a bounded mixture whose components all come in steps of 0.05, and a
  # categorical factor beside a stepped variable with a cap
  mix <- region(mixture = c("x1", "x2", "x3"), x1 = c(0.1, 0.7), step = list(x1 = 0.05, x2 = 0.05, x3 = 0.05))
  dm <- design(candidates(~ -1 + x1 + x2 + x3 + x1:x2 + x1:x3 + x2:x3, mix), runs = 8)
  P <- as.matrix(dm$points[, c("x1", "x2", "x3")])
  expect_equal(P * 20, round(P * 20), tolerance = 1e-9)
  expect_equal(unname(rowSums(P)), rep(1, nrow(P)), tolerance = 1e-12)
  dc <- design(candidates(~ t + I(t^2) + g, region(t = c(0, 10), g = c("a", "b"), step = c(t = 0.5))), "A", runs = 7,
               control = design_control(max_count = 2))
  expect_true(all(dc$points$t * 2 == round(dc$points$t * 2)) && max(dc$count) <= 2L)
  # errors name the argument
  expect_error(region(x = c(0, 1), step = c(y = 0.1)), "'step' names 'y'")
  expect_error(region(x = c(0, 1), step = c(x = -0.1)), "'step\\$x' must be a positive step")
  expect_error(region(x = c(0, 1), step = list(x = c(0, 2))), "outside the interval")
  expect_error(region(x = c(0, 1), step = 0.1), "named list")
  expect_error(region(x = c(0, 1), step = c(x = 2)), "fewer than two allowed values")
})
