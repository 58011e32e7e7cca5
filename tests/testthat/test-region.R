# Designs on continuous regions: known optima, the bound over the region,
# categorical levels, constraints, mixtures, and bad regions.

# Largest distance of the support from the known optimum, relative to the
# range, after matching points; and the largest weight error.
support_error <- function(d, points, weights, ranges) {
  got <- as.matrix(d$points[, colnames(points), drop = FALSE])
  expect_equal(nrow(got), nrow(points))
  dist <- 0
  werr <- 0
  for (i in seq_len(nrow(points))) {
    gap <- apply(abs(got - rep(points[i, ], each = nrow(got))) / rep(ranges, each = nrow(got)), 1L, max)
    j <- which.min(gap)
    dist <- max(dist, gap[j])
    werr <- max(werr, abs(d$weight[j] - weights[i]))
  }
  c(points = dist, weights = werr)
}

test_that("known optima on intervals are reproduced to 1e-6 of the range with weights to 1e-6", {
  legendre_d <- function(deg) {
    # zeros of (1 - x^2) P'_d(x): the eigenvalues of the Jacobi matrix of the
    # Gegenbauer polynomials C^(3/2)_(d-1), and +-1
    n <- deg - 1L
    if (n == 0L) return(c(-1, 1))
    i <- seq_len(n - 1L)
    b <- sqrt(i * (i + 2) / ((2 * i + 1) * (2 * i + 3)))
    J <- matrix(0, n, n)
    J[cbind(i, i + 1L)] <- b
    J[cbind(i + 1L, i)] <- b
    sort(c(-1, eigen(J, symmetric = TRUE)$values, 1))
  }
  cases <- list(
    list(model = ~ x + I(x^2), region = region(x = c(-1, 1)), crit = "D", x = legendre_d(2), w = rep(1 / 3, 3)),
    list(model = ~ x + I(x^2) + I(x^3), region = region(x = c(-1, 1)), crit = "D", x = legendre_d(3),
         w = rep(1 / 4, 4)),
    list(model = ~ x + I(x^2) + I(x^3) + I(x^4), region = region(x = c(-1, 1)), crit = "D",
         x = c(-1, -0.65465367, 0, 0.65465367, 1), w = rep(1 / 5, 5)),
    list(model = ~ x + I(x^2), region = region(x = c(-1, 1)), crit = "A", x = c(-1, 0, 1), w = c(1, 2, 1) / 4),
    list(model = ~ x + I(x^2), region = region(x = c(-1, 1)), crit = "I", x = c(-1, 0, 1), w = c(1, 2, 1) / 4)
  )
  for (cs in cases) {
    d <- design(candidates(cs$model, cs$region), cs$crit)
    err <- support_error(d, cbind(x = cs$x), cs$w, 2)
    expect_lt(err[["points"]], 1e-6)
    expect_lt(err[["weights"]], 1e-6)
    expect_gte(d$efficiency, 0.999999)
    expect_true(d$converged)
  }
  expect_equal(legendre_d(4)[2:3], c(-0.65465367, 0), tolerance = 1e-8)
})

test_that("nonlinear and GLM optima on intervals", {
  # logistic: eta = +-1.5434046384, the root of 1 = eta (2 p - 1)
  eta <- uniroot(function(e) 1 - e * (2 * plogis(e) - 1), c(1, 2), tol = 1e-14)$root
  x <- candidates(~ x, region(x = c(-5, 5)), family = binomial(), theta = c("(Intercept)" = 0, x = 1))
  err <- support_error(design(x), cbind(x = c(-eta, eta)), c(0.5, 0.5), 10)
  expect_lt(err[["points"]], 1e-6)
  expect_lt(err[["weights"]], 1e-6)
  # Emax: 0, ed50 D / (2 ed50 + D), D with thirds
  x <- candidates(~ e0 + emax * dose / (ed50 + dose), region(dose = c(0, 100)),
                  theta = c(e0 = 0, emax = 1, ed50 = 15))
  err <- support_error(design(x), cbind(dose = c(0, 1500 / 130, 100)), rep(1 / 3, 3), 100)
  expect_lt(err[["points"]], 1e-6)
  expect_lt(err[["weights"]], 1e-6)
  # exponential decay: one point at 1 / theta; a mean given as a function
  x <- candidates(function(data, th) exp(-th[["theta"]] * data$t), region(t = c(0, 10)), theta = c(theta = 0.5))
  err <- support_error(design(x), cbind(t = 2), 1, 10)
  expect_lt(err[["points"]], 1e-6)
})

test_that("a GLM family given as a name, a function or a family object gives the same region design", {
  # The logistic D-optimum: equal weights at eta = +-1.5434046384 (as above);
  # the design on a fine grid over the same interval finds the grid points
  # nearest to them and is at most as good.
  eta <- uniroot(function(e) 1 - e * (2 * plogis(e) - 1), c(1, 2), tol = 1e-14)$root
  fine <- design(candidates(~ x, data.frame(x = seq(-3, 3, by = 0.001)), family = binomial(), theta = c(0, 1)))
  forms <- list(name = "binomial", "function" = binomial, object = binomial())
  designs <- lapply(forms, function(f) design(candidates(~ x, region(x = c(-3, 3)), family = f, theta = c(0, 1))))
  for (form in names(designs)) {
    d <- designs[[form]]
    err <- support_error(d, cbind(x = c(-eta, eta)), c(0.5, 0.5), 6)
    expect_lt(err[["points"]], 1e-6, label = form)
    expect_lt(max(abs(sort(d$points$x) - sort(fine$points$x))), 1e-3, label = form)
    expect_lte(d$value, fine$value, label = form)
    expect_identical(d$candidates$family$family, "binomial", label = form)
    expect_identical(d$points, designs$object$points, label = form)
  }
  # a name that is not a family fails as on a data frame
  for (data in list(data.frame(x = seq(-3, 3, by = 0.5)), region(x = c(-3, 3)))) {
    expect_error(candidates(~ x, data, family = "nofamily", theta = c(0, 1)),
                 "'family' \"nofamily\" is not a family function")
    expect_error(candidates(~ x, data, family = 3, theta = c(0, 1)), "'family' must be a family object")
  }
})

test_that("c-optimal, a stage with prior and efficiency weights on a region", {
  x <- candidates(~ x + I(x^2), region(x = c(-1, 1)))
  # c for the curvature: 1/4, 1/2, 1/4 on -1, 0, 1
  err <- support_error(design(x, "c", interest = "I(x^2)"), cbind(x = c(-1, 0, 1)), c(1, 2, 1) / 4, 2)
  expect_lt(max(err), 1e-6)
  # After an optimal first stage the best continuation is the same design
  d1 <- design(x)
  d2 <- design(x, prior = d1, n_prior = 10, n = 5)
  err <- support_error(d2, cbind(x = c(-1, 0, 1)), rep(1 / 3, 3), 2)
  expect_lt(max(err), 1e-6)
  expect_equal(d2$n_prior, 10)
  # After 3 runs at x = 1 the stage is the best continuation: the
  # equivalence theorem with base information, checked on a fine grid in
  # plain R.
  prior <- 3 * tcrossprod(c(1, 1, 1))
  d3 <- design(x, prior = prior, n = 6)
  S <- d3$information + d3$base
  g <- seq(-1, 1, by = 1e-4)
  Fg <- rbind(1, g, g^2)
  dg <- colSums(Fg * solve(S, Fg)) - sum(diag(solve(S, d3$information)))
  expect_lt(max(dg), 1e-8)
  # efficiency exp(x) for the quadratic: equal weights on -1, t, 1 with t
  # maximising exp(t) (1 - t^2)^2, the root of t^2 + 4 t - 1, sqrt(5) - 2
  xw <- candidates(~ x + I(x^2), region(x = c(-1, 1)), weights = function(p) exp(p$x))
  dw <- design(xw)
  expect_equal(sort(dw$points$x), c(-1, sqrt(5) - 2, 1), tolerance = 1e-7)
})

test_that("two factors, a constraint, categorical levels and a mixture", {
  # full quadratic in two factors on the square: the 3 x 3 lattice
  x <- candidates(~ (a + b)^2 + I(a^2) + I(b^2), region(a = c(-1, 1), b = c(-1, 1)))
  d <- design(x)
  lattice <- as.matrix(expand.grid(a = -1:1, b = -1:1))
  w <- ifelse(rowSums(lattice != 0) == 2, 0.14579089, ifelse(rowSums(lattice != 0) == 1, 0.08016085, 0.09619302))
  err <- support_error(d, lattice, w, c(2, 2))
  expect_lt(err[["points"]], 1e-6)
  expect_lt(err[["weights"]], 1e-6)
  # Scheffe quadratic mixture: the {3, 2} simplex lattice with 1/6 each
  m <- candidates(~ -1 + x1 + x2 + x3 + x1:x2 + x1:x3 + x2:x3, region(mixture = c("x1", "x2", "x3")))
  dm <- design(m)
  simplex <- rbind(diag(3), (1 - diag(3)) / 2)
  colnames(simplex) <- c("x1", "x2", "x3")
  err <- support_error(dm, simplex, rep(1 / 6, 6), c(1, 1, 1))
  expect_lt(max(err), 1e-6)
  expect_equal(unname(rowSums(as.matrix(dm$points[, c("x1", "x2", "x3")]))), rep(1, 6), tolerance = 1e-12)
  # A categorical factor crossed with a line: D-optimal at the ends, each level
  xc <- candidates(~ g * x, region(x = c(-1, 1), g = c("a", "b")))
  dc <- design(xc)
  expect_equal(nrow(dc$points), 4L)
  expect_equal(sort(dc$points$x), c(-1, -1, 1, 1), tolerance = 1e-9)
  expect_true(is.factor(dc$points$g))
  expect_equal(dc$weight, rep(0.25, 4), tolerance = 1e-8)
  # A linear constraint: every support point satisfies it, and the bound
  # holds on a fine grid of the cut square
  xl <- candidates(~ (a + b)^2 + I(a^2) + I(b^2), region(a = c(-1, 1), b = c(-1, 1), constraints = ~ a + b <= 1))
  dl <- design(xl)
  expect_true(all(dl$points$a + dl$points$b <= 1 + 1e-9))
  grid <- expand.grid(a = seq(-1, 1, by = 0.005), b = seq(-1, 1, by = 0.005))
  grid <- grid[grid$a + grid$b <= 1, ]
  expect_lte(max(sensitivity(dl, grid)), dl$max_sensitivity + 1e-9)
})

test_that("the polish of the support drops points whose weight vanishes and moves the others", {
  # The quadratic's D-optimum on [-1, 1] puts no weight at -0.5 and 0.45: the
  # polish goes on with the other three and returns them alone.
  x <- candidates(~ x + I(x^2), region(x = c(-1, 1)))
  setup <- Quillon:::criterion_setup(x, "D")
  r <- x$region
  sensitivity_at <- function(info) {
    function(Z, g) directional_deriv_cpp(setup$order, setup$wb, 0L, x$evaluate_free(Z, g), info, setup$base)[, 1]
  }
  grad_at <- function(Z, g, info) Quillon:::sensitivity_gradient(r, Z, g, sensitivity_at(info))$G
  Z <- matrix(c(-1, -0.5, 0.02, 0.45, 1))
  pol <- Quillon:::newton_polish(r, setup, x$evaluate_free, Z, rep(1L, 5), grad_at, 2)
  expect_equal(length(pol$g), nrow(pol$Z))
  expect_equal(sort(drop(pol$Z)), c(-1, 0, 1), tolerance = 1e-7)
  expect_equal(pol$w, rep(1 / 3, 3), tolerance = 1e-7)
})

test_that("the certified bound never exceeds the true efficiency (checked in plain R)", {
  # A design stopped early: its bound, against the optimum found on a fine
  # grid in plain R for the quadratic D-criterion (optimum known: log det).
  x <- candidates(~ x + I(x^2), region(x = c(-1, 1)))
  for (pts in list(c(-1, 0.1, 1), c(-0.9, 0, 0.8), c(-1, -0.5, 0.5, 1))) {
    u <- as_design(x, data.frame(x = pts))
    F <- rbind(1, pts, pts^2)
    ld <- determinant(F %*% t(F) / length(pts))$modulus
    best <- determinant(rbind(1, c(-1, 0, 1), c(1, 0, 1)) %*% t(rbind(1, c(-1, 0, 1), c(1, 0, 1))) / 3)$modulus
    true_eff <- exp((ld - best) / 3)
    expect_lte(u$efficiency, true_eff + 1e-12)
    g <- seq(-1, 1, by = 1e-4)
    Fg <- rbind(1, g, g^2)
    Minv <- solve(F %*% t(F) / length(pts))
    grid_bound <- 3 / (3 + max(colSums(Fg * (Minv %*% Fg)) - 3))
    expect_lte(u$efficiency, grid_bound + 1e-9)
    expect_gt(u$efficiency, grid_bound - 1e-6)
  }
  # logistic in two covariates: no point of a fine grid beats the search
  x <- candidates(~ a + b, region(a = c(-3, 3), b = c(-3, 3)), family = binomial(),
                  theta = c("(Intercept)" = 0.5, a = 1, b = -1))
  d <- design(x)
  grid <- expand.grid(a = seq(-3, 3, by = 0.02), b = seq(-3, 3, by = 0.02))
  expect_lte(max(sensitivity(d, grid)), max(d$max_sensitivity, 0) + 1e-9)
  expect_gte(d$efficiency, 0.999999)
})

test_that("methods work on region designs", {
  x <- candidates(~ x + I(x^2), region(x = c(-1, 1)))
  d <- design(x)
  expect_identical(class(d), "quillon_design")
  expect_identical(d$candidates, x)
  out <- capture.output(print(d))
  expect_true(any(grepl("continuous design: 3 support points", out)))
  expect_true(any(grepl("not a proof", out)))
  expect_output(print(summary(d)), "Standard errors")
  df <- as.data.frame(d)
  expect_equal(names(df), c("x", "weight"))
  v <- verify(d)
  expect_equal(nrow(v$violators), 0L)
  expect_gte(v$efficiency, 0.999999)
  s <- sensitivity(d)
  expect_true(is.function(s))
  expect_equal(s(data.frame(x = c(-1, 0, 1))), c(0, 0, 0), tolerance = 1e-8)
  # f' M^-1 f - 3 of the design 1/3 at -1, 0, 1
  M <- rbind(1, c(-1, 0, 1), c(1, 0, 1)) %*% t(rbind(1, c(-1, 0, 1), c(1, 0, 1))) / 3
  f <- c(1, 0.5, 0.25)
  expect_equal(sensitivity(d, data.frame(x = 0.5)), drop(f %*% solve(M, f)) - 3, tolerance = 1e-8)
  u <- as_design(x, data.frame(x = c(-1, 0.3, 1)), c(0.3, 0.4, 0.3))
  expect_lt(efficiency(u, d), 1)
  expect_lte(u$efficiency, efficiency(u, d) + 1e-12)
  expect_equal(round_design(d, 6)$count, c(2L, 2L, 2L))
  vu <- verify(u)
  expect_gt(nrow(vu$violators), 0L)
  expect_error(as_design(x, data.frame(x = c(-1, 2))), "outside the region")
  expect_error(sensitivity(d, data.frame(y = 1)), "lacks the variable")
  expect_true(file.exists(draw_design_plots(d)))
  # the support is kept as points of the region: moved outside it, or
  # altered, the design is refused by the methods
  for (broken in list(list(at = list(Z = matrix(c(-2, 0, 1)), g = c(1L, 1L, 1L))),
                      list(at = list(Z = matrix(c(-1, 0)), g = c(1L, 1L))),
                      list(index = c(2L, 3L, 1L)))) {
    bad <- d
    bad[names(broken)] <- broken
    expect_error(verify(bad), "'d' is not a valid design: its \\$at must hold the points of its support")
  }
  moved <- d
  moved$at$Z[2] <- 0.5
  expect_error(verify(moved), "its \\$information is not that of its support")
})

test_that("bad regions get errors naming the variable", {
  cases <- list(
    list(quote(region(x = c(1, -1))), "'x' has an empty or reversed interval"),
    list(quote(region(x = c(1, 1))), "'x' has an empty or reversed interval"),
    list(quote(region(x = c(0, Inf))), "'x' has a bound that is not finite"),
    list(quote(region(x = c(NA, 1))), "'x' has a bound that is not finite"),
    list(quote(region(x = 1:3)), "'x' must be an interval"),
    list(quote(region(c(0, 1))), "must be named"),
    list(quote(region(a = c(0, 1), b = c(0, 1), constraints = ~ a + b >= 3)), "the region is empty"),
    list(quote(region(a = c(0, 1), constraints = ~ a * a <= 1)), "not linear"),
    list(quote(region(a = c(0, 1), constraints = ~ a + z <= 1)), "'z', not a continuous variable"),
    list(quote(region(mixture = c("x1", "x2"), x1 = c(0.6, 1), x2 = c(0.6, 1))), "mixture is infeasible"),
    list(quote(region(mixture = c("x1", "x2"), x1 = c(0, 0.3), x2 = c(0, 0.3))), "mixture is infeasible"),
    list(quote(region(mixture = c("x1", "x2"), x1 = c(-1, 1))), "'x1' must have bounds within"),
    list(quote(region(g = character())), "'g' needs at least one level")
  )
  for (cs in cases) expect_error(eval(cs[[1]]), cs[[2]], fixed = TRUE)
  expect_error(candidates(~ x + z, region(x = c(0, 1))), "'z', not a variable of the region")
  expect_error(candidates(~ x, region(x = c(0, 1)), weights = 1), "function of the design variables")
  expect_error(candidates(~ x, region(x = c(0, 1)), weights = function(p) -p$x - 1), "non-negative")
  # Terms computed from the whole batch of points would change with every
  # batch the solver evaluates.
  for (model in list(~ poly(x, 2), ~ scale(x), ~ I(x - mean(x)) + I((x - mean(x))^2))) {
    expect_error(candidates(model, region(x = c(0, 2))), "depend on the other points evaluated with it",
                 label = deparse(model))
  }
  expect_output(print(region(a = c(0, 1), g = c("u", "v"), constraints = ~ a <= 0.5)), "a <= 0.5")
  # A model undefined somewhere in the region, or overflowing there, is told
  # of a point of the region (the user gave no data frame).
  models <- list(
    list(~ I(1 / x), region(x = c(-1, 1)), "not finite at x = 0 in the region"),
    list(~ I(1 / x) + g, region(x = c(-1, 1), g = c("u", "v")), "not finite at x = 0, g = u in the region"),
    list(~ x + I(x^2), region(x = c(-1e300, 1e300)), "not finite at x = -1e+300 in the region"),
    list(~ x, region(x = c(-1e300, 1e300)), "the information on the region overflows")
  )
  for (cs in models) {
    expect_error(suppressWarnings(candidates(cs[[1]], cs[[2]])), cs[[3]], fixed = TRUE, label = deparse(cs[[1]]))
  }
  expect_error(candidates(~ x, data.frame(x = c(1, NA))), "first at row 2 of 'data'", fixed = TRUE)
})

test_that("grid designs say when an optimal point is split between neighbouring grid points", {
  x <- candidates(~ x, data.frame(x = seq(-5, 5, by = 0.01)), family = binomial(),
                  theta = c("(Intercept)" = 0, x = 1))
  # +-1.5434 falls between grid points: which side the solver splits is a tie
  expect_output(print(design(x)),
                "neighbours on the grid \\(first pair: x = (-1.55 and x = -1.54|1.54 and x = 1.55)\\)")
  # optimum on the grid: no note, also on a grid of three points where -1, 0, 1 are neighbours
  for (g in list(seq(-1, 1, by = 0.1), c(-1, 0, 1))) {
    out <- capture.output(print(design(candidates(~ x + I(x^2), data.frame(x = g)))))
    expect_false(any(grepl("neighbours", out)))
  }
})

test_that("compound designs on a region are solved on the region, not on the start grid", {
  # the D-optimum of the quadratic twice: thirds on -1, 0, 1, the points off
  # any grid of the start set only within rounding
  x <- candidates(~ x + I(x^2), region(x = c(-1, 1)))
  d <- design(list(a = x, b = x))
  expect_equal(sort(d$points$x), c(-1, 0, 1), tolerance = 1e-9)
  expect_equal(d$components$efficiency, c(1, 1), tolerance = 1e-9)
  xs <- candidates(~ e0 + emax * dose / (ed50 + dose), region(dose = c(0, 100)),
                   theta = cbind(e0 = 0, emax = 1, ed50 = c(5, 50)))
  expect_s3_class(xs[[1]], "quillon_region_candidates")
})

test_that("a mixture with a lower bound: the linear Scheffe model puts thirds on the vertices", {
  x <- candidates(~ -1 + x1 + x2 + x3, region(mixture = c("x1", "x2", "x3"), x1 = c(0.2, 1)))
  d <- design(x)
  vertices <- rbind(c(1, 0, 0), c(0.2, 0.8, 0), c(0.2, 0, 0.8))
  colnames(vertices) <- c("x1", "x2", "x3")
  err <- support_error(d, vertices, rep(1 / 3, 3), c(0.8, 1, 1))
  expect_lt(max(err), 1e-6)
})

test_that("the regressors of a batch of region points are those of candidates() on the same points", {
  pts <- data.frame(a = c(-0.91, -0.2, 0.33, 0.7, 1), b = c(0.5, -1, 0.05, 0.61, -0.37), c = c(0, 0.2, -0.8, 1, 0.4))
  r3 <- region(a = c(-1, 1), b = c(-1, 1), c = c(-1, 1))
  cases <- list(
    list(model = ~ (a + b + c)^3 + I(a^2) + exp(b), region = r3),
    list(model = ~ -1 + a:b + c + I(c^3), region = r3, weights = function(p) 1 + p$a^2),
    list(model = ~ a + b, region = r3, family = binomial(), theta = c("(Intercept)" = 0.5, a = 1, b = -1)),
    list(model = ~ a + b, region = r3, family = poisson(), theta = c(b = 0.3, a = -1, "(Intercept)" = 0.1)),
    list(model = ~ e0 + emax * a / (ed50 + a + 2), region = r3, theta = c(e0 = 0, emax = 1, ed50 = 1.5)),
    list(model = ~ g * a + I(a^2), region = region(a = c(-1, 1), b = c(-1, 1), c = c(-1, 1), g = c("u", "v", "w")),
         points = cbind(pts, g = factor(c("w", "u", "u", "v", "w"), levels = c("u", "v", "w"))))
  )
  for (cs in cases) {
    p <- if (is.null(cs$points)) pts else cs$points
    x <- candidates(cs$model, cs$region, theta = cs$theta, family = cs$family, weights = cs$weights)
    grid <- candidates(cs$model, p, theta = cs$theta, family = cs$family,
                       weights = if (!is.null(cs$weights)) cs$weights(p))
    expect_equal(x$evaluate(p), grid$engine$matrix, tolerance = 1e-13)
    # one point at a time as well
    expect_equal(x$evaluate(p[3, , drop = FALSE]), grid$engine$matrix[, 3, drop = FALSE], tolerance = 1e-13)
  }
})

test_that("uniform moments of a mixture simplex are exact (Dirichlet moments)", {
  # E[x_1^a1 x_2^a2 x_3^a3] for the uniform simplex = 2 a1! a2! a3! / (2 + sum a)!
  dm <- function(a) 2 * prod(factorial(a)) / factorial(2 + sum(a))
  x <- candidates(~ -1 + x1 + x2 + x3 + x1:x2 + x1:x3 + x2:x3, region(mixture = c("x1", "x2", "x3")))
  L <- x$engine$mean_information
  expect_equal(L["x1", "x1"], dm(c(2, 0, 0)), tolerance = 1e-12)
  expect_equal(L["x1", "x2"], dm(c(1, 1, 0)), tolerance = 1e-12)
  expect_equal(L["x1:x2", "x1:x2"], dm(c(2, 2, 0)), tolerance = 1e-12)
  expect_equal(L["x1:x2", "x1:x3"], dm(c(2, 1, 1)), tolerance = 1e-12)
  expect_match(x$moments$method, "Gauss-Legendre")
  # a lower bound that leaves a smaller simplex: x = l + (1 - sum l) s
  xl <- candidates(~ -1 + x1 + x2 + x3, region(mixture = c("x1", "x2", "x3"), x1 = c(0.2, 1)))
  l <- c(0.2, 0, 0)
  Es <- rep(1 / 3, 3)
  Ess <- matrix(dm(c(1, 1, 0)), 3, 3) + diag(dm(c(2, 0, 0)) - dm(c(1, 1, 0)), 3)
  expect_equal(unname(xl$engine$mean_information),
               tcrossprod(l) + 0.8 * (tcrossprod(l, Es) + tcrossprod(Es, l)) + 0.64 * Ess, tolerance = 1e-12)
  # an upper bound that cuts the simplex: quasi-Monte Carlo with its error
  xu <- candidates(~ -1 + x1 + x2 + x3, region(mixture = c("x1", "x2", "x3"), x1 = c(0, 0.5)))
  expect_match(xu$moments$method, "quasi-Monte Carlo")
})

test_that("a region of categorical variables alone is a finite set, solved and checked point by point", {
  x <- candidates(~ f, region(f = c("a", "b", "c")))
  d <- design(x)
  expect_equal(sort(as.character(d$points$f)), c("a", "b", "c"))
  expect_equal(d$weight, rep(1 / 3, 3), tolerance = 1e-9)
  expect_gte(d$efficiency, 0.999999)
  e <- design(x, runs = 4)
  expect_equal(sort(e$count), c(1, 1, 2))
  expect_output(print(design(x, criterion = "I")), "over the region")
})

test_that("a mean defined where its symbolic derivative is not (0 * log 0) gets the derivative's limit", {
  theta <- c(e0 = 0, emax = 1, ed50 = 15, h = 2)
  emax_formula <- ~ e0 + emax * dose^h / (ed50^h + dose^h)
  emax_function <- function(data, theta) {
    theta[["e0"]] + theta[["emax"]] * data$dose^theta[["h"]] / (theta[["ed50"]]^theta[["h"]] + data$dose^theta[["h"]])
  }
  # at dose = 0 the mean is e0 whatever ed50 and h: the gradient is (1, 0, 0, 0)
  grid <- candidates(emax_formula, data.frame(dose = c(0, 10, 100)), theta = theta)
  expect_equal(grid$engine$matrix[, 1], c(1, 0, 0, 0))
  by_function <- candidates(emax_function, data.frame(dose = c(0, 10, 100)), theta = theta)
  expect_equal(grid$engine$matrix, by_function$engine$matrix, tolerance = 1e-7)
  # on a region: the same design as the same model given as a function (placebo, two doses, the top dose)
  d <- design(candidates(emax_formula, region(dose = c(0, 100)), theta = theta))
  f <- design(candidates(emax_function, region(dose = c(0, 100)), theta = theta))
  expect_equal(d$value, f$value, tolerance = 1e-9)
  expect_equal(d$points$dose, f$points$dose, tolerance = 1e-5)
  expect_equal(d$points$dose[c(1, 4)], c(0, 100))
  expect_gte(d$efficiency, 0.999999 - 1e-12)
  # a mean that is itself undefined is still refused
  expect_error(candidates(~ e0 + emax * log(dose), data.frame(dose = 0:2), theta = c(e0 = 0, emax = 1)),
               "not finite at 1 candidate")
})

test_that("a mean function on a region is judged on the whole region, not on each batch of points", {
  # the compartmental model of Atkinson et al.: th2 moves the mean only for small t; the
  # D-optimal design puts thirds at 0.2288, 1.3886 and 18.4168
  mean_fun <- function(data, theta) theta[["th3"]] * (exp(-theta[["th1"]] * data$t) - exp(-theta[["th2"]] * data$t))
  theta <- c(th1 = 0.05884, th2 = 4.298, th3 = 21.80)
  d <- design(candidates(mean_fun, region(t = c(0, 20)), theta = theta))
  expect_equal(d$points$t, c(0.2288, 1.3886, 18.4168), tolerance = 2e-4)
  expect_equal(d$weight, rep(1 / 3, 3), tolerance = 1e-6)
})
