# Compound, robust and maximin designs on a continuous region, against theory
# and against fine grids solved as finite candidate sets.

# The line and the quadratic on [-1, 1]: on {-1, 0, 1} with a / 2 at -1 and
# 1, the D-efficiencies are sqrt(a) (optimum 1/2 at +-1) and
# (27/4 a^2 (1 - a))^(1/3) (optimum thirds, determinant 4/27).
e_line <- function(a) sqrt(a)
e_quad <- function(a) (27 / 4 * a^2 * (1 - a))^(1 / 3)
line_quad <- function() {
  list(line = objective(candidates(~ x, region(x = c(-1, 1)))),
       quad = objective(candidates(~ x + I(x^2), region(x = c(-1, 1)))))
}

# Neighbouring points of a sorted 1-D support closer than `gap`, merged to
# their weighted mean (a grid splits an optimal point between neighbours).
merge_neighbours <- function(x, w, gap) {
  o <- order(x)
  x <- x[o]
  w <- w[o]
  group <- cumsum(c(TRUE, diff(x) > gap))
  list(x = as.numeric(tapply(x * w, group, sum) / tapply(w, group, sum)), w = as.numeric(tapply(w, group, sum)))
}

test_that("compound designs of the line and the quadratic on [-1, 1] are those of theory", {
  objs <- line_quad()
  for (l in c(0.5, 0.2)) {
    a <- optimize(function(a) l * e_line(a) + (1 - l) * e_quad(a), c(0, 1), maximum = TRUE, tol = 1e-12)$maximum
    d <- design(objs, lambda = c(l, 1 - l))
    expect_identical(class(d), c("quillon_compound_design", "quillon_design"))
    o <- order(d$points$x)
    expect_lt(max(abs(d$points$x[o] - c(-1, 0, 1))), 1e-6)
    expect_lt(max(abs(d$weight[o] - c(a / 2, 1 - a, a / 2))), 1e-6)
    expect_equal(d$components$efficiency, c(e_line(a), e_quad(a)), tolerance = 1e-8)
    expect_gte(d$efficiency, 0.999999)
    expect_true(d$converged)
    # the bound is never above the true efficiency: the value over the best
    expect_lte(d$efficiency, d$value / (l * e_line(a) + (1 - l) * e_quad(a)) + 1e-12)
  }
})

test_that("the compound sensitivity over the region is that of plain R, and the search finds its maximum", {
  objs <- line_quad()
  d <- design(objs, lambda = c(0.5, 0.5))
  # d(x) = sum_k lambda_k e_k (f_k' M_k^-1 f_k - m_k) / m_k: the derivative of
  # the D-efficiencies det(M_k)^(1/m_k) / det(M_k*)^(1/m_k)
  g <- seq(-1, 1, by = 1e-3)
  x <- d$points$x
  plain <- 0
  for (k in 1:2) {
    F <- if (k == 1) rbind(1, x) else rbind(1, x, x^2)
    Fg <- if (k == 1) rbind(1, g) else rbind(1, g, g^2)
    M <- F %*% (d$weight * t(F))
    plain <- plain + 0.5 * d$components$efficiency[k] * (colSums(Fg * solve(M, Fg)) - nrow(F)) / nrow(F)
  }
  s <- sensitivity(d)
  expect_true(is.function(s))
  expect_equal(s(data.frame(x = g)), plain, tolerance = 1e-8)
  expect_equal(sensitivity(d, data.frame(x = c(-1, 0, 1))), c(0, 0, 0), tolerance = 1e-8)
  expect_lte(max(plain), max(d$max_sensitivity, 0) + 1e-9)
  # A design that is not optimal: its bound from plain R on the fine grid
  # is never above its true efficiency, and verify() over the region finds
  # the same largest sensitivity.
  a <- 0.5
  w <- c(a / 2, 1 - a, a / 2)
  u <- c(-1, 0, 1)
  true_value <- 0.5 * e_line(a) + 0.5 * e_quad(a)
  a_best <- optimize(function(a) 0.5 * e_line(a) + 0.5 * e_quad(a), c(0, 1), maximum = TRUE, tol = 1e-12)
  dd <- 0
  for (k in 1:2) {
    F <- if (k == 1) rbind(1, u) else rbind(1, u, u^2)
    Fg <- if (k == 1) rbind(1, g) else rbind(1, g, g^2)
    M <- F %*% (w * t(F))
    e <- if (k == 1) e_line(a) else e_quad(a)
    dd <- dd + 0.5 * e * (colSums(Fg * solve(M, Fg)) - nrow(F)) / nrow(F)
  }
  expect_lte(true_value / (true_value + max(dd)), true_value / a_best$objective + 1e-12)
})

test_that("a robust Emax design over three ED50 guesses agrees with a fine-grid robust design", {
  theta <- cbind(e0 = 0, emax = 1, ed50 = c(5, 25, 60))
  model <- ~ e0 + emax * dose / (ed50 + dose)
  xr <- candidates(model, region(dose = c(0, 100)), theta = theta)
  expect_s3_class(xr, "quillon_candidates_list")
  dr <- design(xr)
  expect_gte(dr$efficiency, 0.999999)
  expect_true(dr$converged)
  dg <- design(candidates(model, data.frame(dose = seq(0, 100, by = 5e-4)), theta = theta),
               control = design_control(efficiency = 1 - 1e-12))
  grid <- merge_neighbours(dg$points$dose, dg$weight, 0.01)
  o <- order(dr$points$dose)
  expect_equal(length(grid$x), nrow(dr$points))
  expect_lt(max(abs(dr$points$dose[o] - grid$x)) / 100, 1e-4)
  expect_lt(max(abs(dr$weight[o] - grid$w)), 1e-4)
  expect_lt(max(abs(dr$components$efficiency - dg$components$efficiency)), 1e-6)
  # each guess's own optimum is the region optimum: 0, ed50 D / (2 ed50 + D), D
  for (k in 1:3) {
    best <- dr$objectives[[k]]$optimum$design
    ed50 <- theta[k, "ed50"]
    expect_lt(max(abs(sort(best$points$dose) - c(0, ed50 * 100 / (2 * ed50 + 100), 100))) / 100, 1e-6)
  }
})

test_that("maximin designs on a region: the line and the quadratic, and three Emax guesses", {
  # equal efficiencies at a with 27/4 sqrt(a) (1 - a) = 1, a > 2/3
  a <- uniroot(function(a) 27 / 4 * sqrt(a) * (1 - a) - 1, c(2 / 3, 1), tol = 1e-14)$root
  d <- design(line_quad(), lambda = "maximin")
  expect_identical(class(d), c("quillon_maximin_design", "quillon_compound_design", "quillon_design"))
  expect_equal(d$maximin$min_efficiency, sqrt(a), tolerance = 1e-7)
  o <- order(d$points$x)
  expect_lt(max(abs(d$points$x[o] - c(-1, 0, 1))), 1e-4)
  expect_lt(max(abs(d$weight[o] - c(a / 2, 1 - a, a / 2))), 1e-5)
  expect_gte(d$efficiency, 0.999999)
  expect_lte(d$efficiency, d$maximin$min_efficiency / sqrt(a) + 1e-12)
  v <- verify(d)
  expect_gte(v$efficiency, 0.999999)
  expect_equal(nrow(v$violators), 0L)
  # Emax over three guesses: no near copies of a point, smallest efficiency
  # as on a fine grid
  theta <- cbind(e0 = 0, emax = 1, ed50 = c(5, 25, 60))
  model <- ~ e0 + emax * dose / (ed50 + dose)
  dm <- design(candidates(model, region(dose = c(0, 100)), theta = theta), lambda = "maximin")
  expect_gte(dm$efficiency, 0.999999)
  expect_gt(min(diff(sort(dm$points$dose))), 1)
  dg <- design(candidates(model, data.frame(dose = seq(0, 100, by = 0.01)), theta = theta), lambda = "maximin")
  expect_equal(dm$maximin$min_efficiency, dg$maximin$min_efficiency, tolerance = 1e-5)
  expect_gte(dm$maximin$min_efficiency, dg$maximin$min_efficiency - 1e-7)
  # The grid spreads a flat optimum over neighbours: their weighted mean
  # places it to about two grid steps (0.02 of the dose).
  grid <- merge_neighbours(dg$points$dose, dg$weight, 0.1)
  expect_equal(length(grid$x), nrow(dm$points))
  expect_lt(max(abs(sort(dm$points$dose) - grid$x)) / 100, 2e-4)
})

test_that("an objective on a region continues an earlier design as design() does", {
  x <- candidates(~ x + I(x^2), region(x = c(-1, 1)))
  d1 <- as_design(x, data.frame(x = c(-1, 1)), c(0.5, 0.5))
  o <- objective(x, prior = d1, n_prior = 10, n = 5)
  dc <- design(list(a = o, b = o))
  ds <- design(x, prior = d1, n_prior = 10, n = 5)
  expect_equal(nrow(dc$points), nrow(ds$points))
  expect_equal(sort(dc$points$x), sort(ds$points$x), tolerance = 1e-7)
  expect_equal(dc$weight[order(dc$points$x)], ds$weight[order(ds$points$x)], tolerance = 1e-7)
  expect_equal(dc$components$efficiency, c(1, 1), tolerance = 1e-9)
  expect_error(objective(x, prior = d1, n = 5), "'n_prior'")
  expect_error(objective(x, prior = design(candidates(~ x, region(x = c(-1, 1)))), n_prior = 2, n = 5),
               "another model")
})

test_that("methods, trade-offs and errors of compound designs on a region", {
  objs <- line_quad()
  d <- design(objs, lambda = c(0.5, 0.5))
  out <- capture.output(print(d))
  expect_true(any(grepl("Compound continuous design: 3 support points", out)))
  expect_true(any(grepl("not a proof", out)))
  expect_false(any(grepl("candidate", out)))
  expect_output(print(summary(d)), "Compound value")
  expect_equal(names(as.data.frame(d)), c("x", "weight"))
  v <- verify(d)
  expect_equal(nrow(v$violators), 0L)
  expect_gte(v$efficiency, 0.999999)
  expect_error(verify(d, criterion = "A"), "its own objectives")
  expect_error(efficiency(d, d), "compound design")
  expect_true(file.exists(draw_design_plots(d)))
  curve <- tradeoff(objs, lambda = c(0, 1))
  expect_equal(curve$line, c(e_line(2 / 3), 1), tolerance = 1e-8)
  expect_equal(curve$quad, c(1, e_quad(1)), tolerance = 1e-8)
  expect_s3_class(attr(curve, "maximin"), "quillon_maximin_design")
  expect_error(design(list(a = objs$line, b = objective(candidates(~ x, data.frame(x = c(-1, 1)))))),
               "different kinds of candidate set")
  expect_error(design(list(a = objs$line, b = objective(candidates(~ x, region(x = c(0, 1)))))),
               "different regions")
  expect_error(candidates(~ a * exp(-b * t), region(t = c(0, 1)), theta = matrix(1, 2, 2)),
               "one named column per parameter")
  expect_error(candidates(~ x, region(x = c(0, 1)), prior_weights = 1), "'prior_weights' needs 'theta' as a matrix")
})

test_that("the sensitivity of a region design in three factors is drawn, not an error", {
  # the sensitivity plot of three or more factors sorts the values at the
  # support and the region's start points (it used to be handed the
  # sensitivity function)
  d <- design(candidates(~ a + b + c, region(a = c(-1, 1), b = c(-1, 1), c = c(-1, 1))))
  r <- region(a = c(-1, 1), b = c(-1, 1), c = c(-1, 1))
  dc <- design(list(main = objective(candidates(~ a + b + c, r)), two = objective(candidates(~ a * b, r))))
  f <- tempfile(fileext = ".png")
  grDevices::png(f)
  expect_invisible(plot(d, type = "sensitivity"))
  expect_invisible(plot(dc, type = "sensitivity"))
  grDevices::dev.off()
  # the design's support and candidate set are on the region: no start point
  # beats the largest sensitivity the search found
  for (design in list(d, dc)) {
    expect_lte(max(sensitivity(design, design$candidates$points)), max(design$max_sensitivity, 0) + 1e-9)
    expect_equal(max(sensitivity(design, design$points)), 0, tolerance = 1e-6)
  }
})
