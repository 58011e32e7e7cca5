# Exact designs on continuous regions against exact designs on grids.
#
# For each problem: the time design(..., runs = n) takes on the region (candidates() included), its
# criterion value per run (recomputed in plain R from the points, smaller is better) and its certified
# efficiency. Beside it, design(..., runs = n) on grids of 11 and 41 levels per variable (fewer in many
# factors), with its time, its value and the efficiency of the grid design against the region design
# (exp(value_region - value_grid) for D, value_region / value_grid otherwise; below 1: the region design is
# better). The machine may be shared: timings are noisy.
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

problems <- list(
  c(list(name = "quadratic, 2 factors", runs = 6, crit = "D", levels = c(11, 41)), quadratic(2)),
  c(list(name = "quadratic, 2 factors", runs = 7, crit = "A", levels = c(11, 41)), quadratic(2)),
  c(list(name = "quadratic, 2 factors", runs = 8, crit = "D", levels = c(11, 41)), quadratic(2)),
  c(list(name = "quadratic, 3 factors", runs = 10, crit = "D", levels = c(11, 21)), quadratic(3)),
  c(list(name = "quadratic, 3 factors", runs = 15, crit = "D", levels = c(11, 21)), quadratic(3)),
  c(list(name = "quadratic, 4 factors", runs = 20, crit = "D", levels = c(5, 11)), quadratic(4)),
  list(name = "Scheffe quadratic mixture, 3", runs = 7, crit = "D", levels = c(11, 41),
       model = ~ -1 + x1 + x2 + x3 + x1:x2 + x1:x3 + x2:x3, region = region(mixture = c("x1", "x2", "x3")),
       vars = c("x1", "x2", "x3"), mixture = TRUE)
)

rows <- Sys.getenv("QUILLON_BENCH_ROWS")
if (nzchar(rows)) problems <- problems[as.integer(strsplit(rows, ",")[[1]])]

model_matrix <- function(p, points) model.matrix(p$model, points)

grid_points <- function(p, levels) {
  if (isTRUE(p$mixture)) {
    g <- expand.grid(x1 = seq(0, 1, length.out = levels), x2 = seq(0, 1, length.out = levels))
    g <- g[g$x1 + g$x2 <= 1 + 1e-12, ]
    g$x3 <- pmax(0, 1 - g$x1 - g$x2)
    return(g)
  }
  expand.grid(stats::setNames(rep(list(seq(-1, 1, length.out = levels)), length(p$vars)), p$vars))
}

cat(sprintf("%-30s %4s %4s | %8s %12s %9s | %-24s %-24s\n", "problem", "crit", "runs", "time s", "value",
            "cert eff", "grid 1: levels time eff", "grid 2: levels time eff"))
for (p in problems) {
  reg <- elapsed(design(candidates(p$model, p$region), p$crit, runs = p$runs))
  d <- reg$value
  runs <- as.data.frame(d)
  value <- plain_value(model_matrix(p, runs), p$crit)
  grids <- vapply(p$levels, function(l) {
    g <- elapsed(design(candidates(p$model, grid_points(p, l)), p$crit, runs = p$runs))
    gv <- plain_value(model_matrix(p, as.data.frame(g$value)), p$crit)
    eff <- if (p$crit == "D") exp(value - gv) else value / gv
    sprintf("%3d %7.2f %10.8f", l, g$time, eff)
  }, "")
  cat(sprintf("%-30s %4s %4d | %8.2f %12.9f %9.6f | %-24s %-24s\n", p$name, p$crit, p$runs, reg$time, value,
              d$efficiency, grids[1], grids[2]))
}
