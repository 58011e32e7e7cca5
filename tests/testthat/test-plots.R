# Pictures of designs and of regions: every kind of design on every kind of
# space draws into a file device, the support markers of the sensitivity sit
# on the sensitivity derived from the information matrix, the colour key
# spans the values over the region, and the region's polygon and constraint
# lines are where the region's inequalities put them.

quad1 <- candidates(~ x + I(x^2), region(x = c(-1, 1)))
quad1_levels <- candidates(~ g + x + I(x^2), region(x = c(-1, 1), g = c("lo", "hi")))
box2 <- candidates(~ (a + b)^2 + I(a^2) + I(b^2), region(a = c(-1, 1), b = c(-1, 1)))
cut2 <- candidates(~ (a + b)^2 + I(a^2) + I(b^2), region(a = c(-1, 1), b = c(-1, 1), constraints = ~ a + b <= 1))
mix3 <- candidates(~ (a + b + c)^2 - 1, region(mixture = c("a", "b", "c"), a = c(0.1, 0.7)))
mix3_cut <- candidates(~ (a + b + c)^2 - 1, region(mixture = c("a", "b", "c"), c = c(0.2, 1)))
mix2_process <- candidates(~ m1 + m2 + m1:t + m2:t - 1, region(mixture = c("m1", "m2"), t = c(0, 1)))
lin3 <- candidates(~ a + b + c, region(a = c(-1, 1), b = c(-1, 1), c = c(-1, 1)))
two_level <- candidates(~ a + b + c + a:b, expand.grid(a = c(-1, 1), b = c(-1, 1), c = c(-1, 1)))

spaces <- list(quad1 = quad1, quad1_levels = quad1_levels, box2 = box2, cut2 = cut2, mix3 = mix3,
               mix3_cut = mix3_cut, mix2_process = mix2_process, lin3 = lin3, two_level = two_level)
runs <- c(quad1 = 5, quad1_levels = 8, box2 = 9, cut2 = 8, mix3 = 8, mix3_cut = 7, mix2_process = 6, lin3 = 6,
          two_level = 12)

test_that("approximate and exact designs draw both pictures on a constrained region, a mixture and points", {
  for (name in c("cut2", "mix3_cut", "two_level")) {
    expect_true(file.exists(draw_design_plots(design(spaces[[name]]))), info = name)
  }
  for (name in c("quad1", "two_level")) {
    expect_true(file.exists(draw_design_plots(design(spaces[[name]], runs = runs[[name]]))), info = name)
  }
})

test_that("approximate and exact designs draw both pictures on every kind of region", {
  skip_if_quick()
  for (name in setdiff(names(spaces), c("cut2", "mix3_cut", "two_level"))) {
    expect_true(file.exists(draw_design_plots(design(spaces[[name]]))), info = name)
  }
  for (name in setdiff(names(spaces), c("quad1", "two_level"))) {
    expect_true(file.exists(draw_design_plots(design(spaces[[name]], runs = runs[[name]]))), info = name)
  }
})

test_that("the support markers of a 1-factor region design sit on its sensitivity, f' M^-1 f - m", {
  by_hand <- function(d, x, g = NULL) {
    Minv <- solve(d$information)
    F <- if (is.null(g)) cbind(1, x, x^2) else cbind(1, g == "hi", x, x^2)
    rowSums((F %*% Minv) * F) - ncol(F)
  }
  png(tempfile(fileext = ".png"))
  on.exit(dev.off())
  exact <- design(quad1, runs = 5)
  drawn <- Quillon:::plot_region_sensitivity(exact, list())
  # the runs 1, 2, 2 at -1, 0, 1 are not an approximate optimum: the
  # markers are away from 0, on the curve
  expect_equal(drawn$markers$y, by_hand(exact, exact$points$x), tolerance = 1e-8)
  expect_gt(max(abs(drawn$markers$y)), 0.1)
  # an approximate optimum: every support point at 0 (equivalence theorem)
  approx <- design(quad1)
  expect_equal(Quillon:::plot_region_sensitivity(approx, list())$markers$y, rep(0, 3), tolerance = 1e-6)
  # with levels, each support point on the curve of its own level
  lev <- design(quad1_levels, runs = 8)
  drawn <- Quillon:::plot_region_sensitivity(lev, list())
  expect_equal(drawn$markers$y, by_hand(lev, lev$points$x, lev$points$g), tolerance = 1e-8)
  expect_null(drawn$key)
  # a design that cannot estimate x^2: d(x) is Inf off its support (where a
  # point would add what it lacks) and not defined at it; the pictures say so
  singular <- as_design(quad1, data.frame(x = c(-1, 1)))
  expect_true(all(is.na(Quillon:::plot_region_sensitivity(singular, list())$markers$y)))
  expect_identical(Quillon:::infinite_text(sensitivity(singular)(data.frame(x = 0.5))),
                   "d(x) = Inf where a point adds what the design cannot estimate")
  expect_true(file.exists(draw_design_plots(as_design(cut2, data.frame(a = c(-1, 1, 0), b = c(-1, -1, 1))))))
  expect_true(file.exists(draw_design_plots(as_design(candidates(~ x + I(x^2), data.frame(x = -1:1)),
                                                      data.frame(x = c(-1, 1))))))
})

test_that("the colour key of a sensitivity image spans f' M^-1 f - m over the region, vertices included", {
  skip_if_quick()
  png(tempfile(fileext = ".png"))
  on.exit(dev.off())
  lattice <- expand.grid(a = seq(-1, 1, by = 0.02), b = seq(-1, 1, by = 0.02))
  quadratic <- function(p) cbind(1, p$a, p$b, p$a^2, p$b^2, p$a * p$b)
  scheffe <- function(p) cbind(p$a, p$b, p$c, p$a * p$b, p$a * p$c, p$b * p$c)
  simplex <- expand.grid(a = seq(0.1, 0.7, by = 0.01), b = seq(0, 0.9, by = 0.01))
  simplex$c <- 1 - simplex$a - simplex$b
  cases <- list(
    list(x = box2, points = lattice, f = quadratic),
    list(x = cut2, points = lattice[lattice$a + lattice$b <= 1 + 1e-12, ], f = quadratic),
    list(x = mix3, points = simplex[simplex$c >= -1e-12, ], f = scheffe))
  for (case in cases) {
    d <- design(case$x)
    drawn <- Quillon:::plot_region_sensitivity(d, list())
    F <- case$f(case$points)
    by_hand <- rowSums((F %*% solve(d$information)) * F) - ncol(F)
    # the image's 121 x 121 cells and this lattice differ by a fraction of a
    # cell; both reach the region's faces and vertices (on the bounded
    # mixture the vertex (0.7, 0.3, 0), where d(x) > 0)
    expect_equal(drawn$key, range(by_hand), tolerance = 0.02, info = class(case$x$region)[1L])
    expect_equal(nrow(as.data.frame(drawn$markers)), length(d$weight))
  }
  # the grid's image has its key too: the sensitivity at the grid points
  grid <- candidates(~ (a + b)^2 + I(a^2) + I(b^2), expand.grid(a = seq(-1, 1, by = 0.25), b = seq(-1, 1, by = 0.25)))
  expect_true(file.exists(draw_design_plots(design(grid, runs = 9))))
})

test_that("a region's polygon and constraint lines are where its inequalities put them", {
  corners <- function(x) {
    V <- Quillon:::region_polygon(x$region)
    V[do.call(order, as.data.frame(round(V, 12))), , drop = FALSE]
  }
  expect_equal(corners(cut2), rbind(c(-1, -1), c(-1, 1), c(0, 1), c(1, -1), c(1, 0)))
  # a in [0.1, 0.7], b = the rest of the simplex's free coordinates
  expect_equal(corners(mix3), rbind(c(0.1, 0), c(0.1, 0.9), c(0.7, 0), c(0.7, 0.3)))
  expect_equal(corners(box2), rbind(c(-1, -1), c(-1, 1), c(1, -1), c(1, 1)))
  # a + b = 1 across the box [-1, 1]^2: from (0, 1) to (1, 0)
  box <- list(C = rbind(diag(2), -diag(2)), d = c(1, 1, 1, 1))
  ends <- Quillon:::clip_line(c(1, 1), 1, box$C, box$d)
  expect_equal(ends[order(ends[, 1L]), ], rbind(c(0, 1), c(1, 0)))
  expect_null(Quillon:::clip_line(c(1, 1), 3, box$C, box$d))
  expect_identical(Quillon:::constraint_labels(cut2$region), "a + b <= 1")
  A_form <- region(a = c(-1, 1), b = c(-1, 1), constraints = list(A = cbind(a = 1, b = 2), b = 1))
  expect_identical(Quillon:::constraint_labels(A_form), "a + 2 * b <= 1")
})

test_that("plot() of a region's candidate set draws the region with a title, for every number of variables", {
  f <- tempfile(fileext = ".png")
  png(f)
  on.exit(dev.off())
  levels_only <- candidates(~ g, region(g = c("lo", "mid", "hi")))
  for (x in list(quad1, quad1_levels, box2, cut2, mix3, mix2_process, lin3, levels_only)) {
    expect_identical(withVisible(plot(x)), list(value = x, visible = FALSE))
  }
  expect_identical(Quillon:::region_title(mix3$region), "Mixture region: a + b + c = 1, a in [0.1, 0.7]")
  expect_identical(Quillon:::region_title(quad1_levels$region), "Design region: x in [-1, 1]; g: lo, hi")
  expect_silent(plot(cut2, main = "my region", col = "red"))
})
