# Exact designs on continuous regions against exact designs on grids.
#
# For each problem: the time design(..., runs = n) takes on the region (candidates() excluded), its
# criterion value per run (recomputed in plain R from the points, smaller is better) and its certified
# efficiency. Beside it, design(..., runs = n) on grids of 11 and 41 levels per variable (fewer in many
# factors; for constrained boxes and bounded mixtures the grid points inside the region, steps 0.1 and
# 0.05, or 0.02 and 0.01 on mixtures), with its time (candidates() excluded), its value and the efficiency
# of the grid design against the region design (exp(value_region - value_grid) for D, value_region /
# value_grid otherwise; below 1: the region design is better), and the ratio of the region's time to the
# finer grid's. The machine may be shared: timings are noisy.
#
#   R_LIBS=$PWD/.Rlib Rscript bench/region_exact.R
#
# Environment: QUILLON_BENCH_ROWS=1,3 runs only those rows.

suppressPackageStartupMessages(library(Quillon))

elapsed <- function(expr) {
  t0 <- proc.time()[["elapsed"]]
  value <- force(expr)
  list(value = value, time = proc.time()[["elapsed"]] - t0)
}

# The criterion per run in plain R: D: -log det(M) / m; A: tr(M^-1) / m, M = X'X / n over the runs.
plain_value <- function(X, crit) {
  M <- crossprod(X) / nrow(X)
  if (crit == "D") -as.numeric(determinant(M)$modulus) / ncol(M) else sum(diag(solve(M))) / ncol(M)
}

quadratic <- function(k) {
  vars <- letters[seq_len(k)]
  model <- as.formula(paste("~ (", paste(vars, collapse = "+"), ")^2 +", paste0("I(", vars, "^2)", collapse = "+")))
  list(model = model, region = do.call(region, stats::setNames(rep(list(c(-1, 1)), k), vars)), vars = vars)
}

constrained <- function(k, constraint) {
  q <- quadratic(k)
  q$region <- do.call(region, c(stats::setNames(rep(list(c(-1, 1)), k), q$vars), list(constraints = constraint)))
  q
}

# The Scheffe quadratic on a mixture with bounds on its components.
bounded_mixture <- function(name, runs, b1, b2, b3) {
  list(name = name, runs = runs, crit = "D", levels = c(0.02, 0.01), mixture = TRUE, vars = c("x1", "x2", "x3"),
       model = ~ -1 + x1 + x2 + x3 + x1:x2 + x1:x3 + x2:x3,
       region = region(mixture = c("x1", "x2", "x3"), x1 = b1, x2 = b2, x3 = b3),
       inside = function(g) g$x1 >= b1[1] - 1e-9 & g$x1 <= b1[2] + 1e-9 & g$x2 >= b2[1] - 1e-9 &
         g$x2 <= b2[2] + 1e-9 & g$x3 >= b3[1] - 1e-9 & g$x3 <= b3[2] + 1e-9)
}

problems <- list(
  c(list(name = "quadratic, 2 factors", runs = 6, crit = "D", levels = c(11, 41)), quadratic(2)),
  c(list(name = "quadratic, 2 factors", runs = 7, crit = "A", levels = c(11, 41)), quadratic(2)),
  c(list(name = "quadratic, 2 factors", runs = 8, crit = "D", levels = c(11, 41)), quadratic(2)),
  c(list(name = "quadratic, 3 factors", runs = 10, crit = "D", levels = c(11, 21)), quadratic(3)),
  c(list(name = "quadratic, 3 factors", runs = 15, crit = "D", levels = c(11, 21)), quadratic(3)),
  c(list(name = "quadratic, 4 factors", runs = 20, crit = "D", levels = c(5, 11)), quadratic(4)),
  list(name = "Scheffe quadratic mixture, 3", runs = 7, crit = "D", levels = c(11, 41),
       model = ~ -1 + x1 + x2 + x3 + x1:x2 + x1:x3 + x2:x3, region = region(mixture = c("x1", "x2", "x3")),
       vars = c("x1", "x2", "x3"), mixture = TRUE),
  c(list(name = "quadratic 2, a + b <= 1", runs = 8, crit = "D", levels = c(0.1, 0.05),
         inside = function(g) g$a + g$b <= 1 + 1e-9), constrained(2, ~ a + b <= 1)),
  c(list(name = "quadratic 3, a + b <= 1.5", runs = 14, crit = "D", levels = c(0.1, 0.05),
         inside = function(g) g$a + g$b <= 1.5 + 1e-9), constrained(3, ~ a + b <= 1.5)),
  c(list(name = "quadratic 3, a+b+c <= 1, A", runs = 12, crit = "A", levels = c(0.1, 0.05),
         inside = function(g) g$a + g$b + g$c <= 1 + 1e-9), constrained(3, ~ a + b + c <= 1)),
  bounded_mixture("Scheffe 3, x1 in [.1,.6], x2 in [.2,.7]", 10, c(0.1, 0.6), c(0.2, 0.7), c(0, 1)),
  bounded_mixture("Scheffe 3, x1>=.1, x2<=.8, x3 in [.05,.7]", 12, c(0.1, 1), c(0, 0.8), c(0.05, 0.7)),
  bounded_mixture("Scheffe 3, x1 in [.2,.5], x3 >= .1", 8, c(0.2, 0.5), c(0, 1), c(0.1, 1))
)

rows <- Sys.getenv("QUILLON_BENCH_ROWS")
if (nzchar(rows)) problems <- problems[as.integer(strsplit(rows, ",")[[1]])]

model_matrix <- function(p, points) model.matrix(p$model, points)

# A grid of `levels` levels per variable (a step, when below 1), the points inside the region.
grid_points <- function(p, levels) {
  axis <- function(lo, hi) if (levels < 1) seq(lo, hi, by = levels) else seq(lo, hi, length.out = levels)
  if (isTRUE(p$mixture)) {
    g <- expand.grid(x1 = axis(0, 1), x2 = axis(0, 1))
    g <- g[g$x1 + g$x2 <= 1 + 1e-12, ]
    g$x3 <- pmax(0, 1 - g$x1 - g$x2)
  } else {
    g <- expand.grid(stats::setNames(rep(list(axis(-1, 1)), length(p$vars)), p$vars))
  }
  if (!is.null(p$inside)) g <- g[p$inside(g), , drop = FALSE]
  g
}

cat(sprintf("%-42s %4s %4s | %7s %12s %9s | %-26s %-26s | %7s\n", "problem", "crit", "runs", "time s", "value",
            "cert eff", "grid 1: levels time eff", "grid 2: levels time eff", "t ratio"))
for (p in problems) {
  x <- candidates(p$model, p$region)
  reg <- elapsed(design(x, p$crit, runs = p$runs))
  d <- reg$value
  runs <- as.data.frame(d)
  value <- plain_value(model_matrix(p, runs), p$crit)
  times <- numeric()
  grids <- vapply(p$levels, function(l) {
    xg <- candidates(p$model, grid_points(p, l))
    g <- elapsed(design(xg, p$crit, runs = p$runs))
    times[[length(times) + 1L]] <<- g$time
    gv <- plain_value(model_matrix(p, as.data.frame(g$value)), p$crit)
    eff <- if (p$crit == "D") exp(value - gv) else value / gv
    sprintf("%5s %7.2f %10.8f", format(l), g$time, eff)
  }, "")
  cat(sprintf("%-42s %4s %4d | %7.2f %12.9f %9.6f | %-26s %-26s | %7.1f\n", p$name, p$crit, p$runs, reg$time, value,
              d$efficiency, grids[1], grids[2], reg$time / max(times[length(times)], 0.01)))
}
