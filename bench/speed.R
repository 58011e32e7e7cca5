# Speed of design() (the certified randomized exchange solver) against the exchange loop appro_opt_cpp
# and, when the package OptimalDesign is installed, its od_REX, all at the certified efficiency 0.999999.
# The candidate set is built once with candidates() before the clock starts, as od_REX gets its matrix.  Every
# solver's efficiency is recomputed here in plain R from the design it returns (sensitivities of all
# candidates with R's own linear algebra).
#
#   R_LIBS=$PWD/.Rlib Rscript bench/speed.R
#
# Environment: QUILLON_BENCH_SKIP_SLOW=1 leaves out appro_opt_cpp on the rows with N >= 10^5 (the run then
# takes a few minutes); QUILLON_BENCH_REPEAT=k takes the median of k runs of the new routine (default 3);
# QUILLON_BENCH_ROWS=1,3 runs only those rows.  Other scripts can take the problem builders and the
# efficiency check with options(quillon.bench.builders_only = TRUE); source("bench/speed.R").

suppressPackageStartupMessages(library(Quillon))

# ---- Problem builders -------------------------------------------------------------------------------

# Full second-order model (intercept, linear, two-factor interactions, squares) on the grid of `levels`
# equally spaced levels on [-1, 1] in each of `factors` factors; candidates as columns.
quadratic_candidates <- function(factors, levels) {
  g <- as.matrix(expand.grid(rep(list(seq(-1, 1, length.out = levels)), factors)))
  cols <- list(rep(1, nrow(g)))
  for (i in seq_len(factors)) cols[[length(cols) + 1]] <- g[, i]
  for (i in seq_len(factors)) for (j in seq_len(factors)) if (i < j) cols[[length(cols) + 1]] <- g[, i] * g[, j]
  for (i in seq_len(factors)) cols[[length(cols) + 1]] <- g[, i]^2
  t(do.call(cbind, cols))
}

# m x N matrix of independent standard normal regressors.
gaussian_candidates <- function(N, m, seed = 1) {
  set.seed(seed)
  matrix(rnorm(N * m), m, N)
}

# Efficiency lower bound of a design (D: p = 0, A: p = 1, full interest, no base information) from the
# sensitivities of every candidate, computed in blocks.
certified_efficiency <- function(p, X, idx, w) {
  m <- nrow(X)
  Xs <- X[, idx, drop = FALSE]
  M <- Xs %*% (w * t(Xs))
  Minv <- solve(M)
  A <- if (p == 0) Minv else Minv %*% Minv
  s <- if (p == 0) 1 else 1 / m
  base <- if (p == 0) m else sum(diag(Minv)) / m
  t0 <- sum(M * A)
  dmax <- -Inf
  for (first in seq(1, ncol(X), by = 1e6)) {
    cols <- first:min(ncol(X), first + 1e6 - 1)
    B <- X[, cols, drop = FALSE]
    dmax <- max(dmax, max(colSums(B * (A %*% B))))
  }
  base / (base + s * (dmax - t0))
}

elapsed <- function(expr) {
  t0 <- proc.time()[["elapsed"]]
  value <- force(expr)
  list(value = value, time = proc.time()[["elapsed"]] - t0)
}

# ---- Solvers ----------------------------------------------------------------------------------------

target <- 0.999999

# The candidate set of design() for the regressors X (columns).
as_candidate_set <- function(X) {
  data <- as.data.frame(t(X))
  candidates(~ . - 1, data)
}

run_new <- function(p, x) {
  d <- design(x, criterion = if (p == 0) "D" else "A", control = design_control(efficiency = target))
  list(idx = d$index, w = d$weight, passes = d$iterations, iter = d$iterations, value = d$value)
}

# The exchange loop with a tolerance on the largest sensitivity that gives the same bound.
run_exchange <- function(p, X, value) {
  m <- nrow(X)
  base <- if (p == 0) m else value
  tol <- base * (1 / target - 1)
  r <- appro_opt_cpp(p, diag(m), 0L, X, matrix(0, m, m), integer(), 1L, 10000L, tol, FALSE, 1L, m)
  list(idx = r$index, w = r$weight)
}

run_rex <- function(p, X) {
  r <- NULL
  utils::capture.output(r <- OptimalDesign::od_REX(t(X), crit = if (p == 0) "D" else "A", eff = target,
                                                   t.max = 600, track = FALSE))
  list(idx = r$supp, w = r$w.supp)
}

if (!isTRUE(getOption("quillon.bench.builders_only"))) {
# ---- The table --------------------------------------------------------------------------------------

problems <- list(
  list(name = "quadratic, 3 factors, 21 levels", p = 0, X = function() quadratic_candidates(3, 21)),
  list(name = "quadratic, 3 factors, 21 levels, A", p = 1, X = function() quadratic_candidates(3, 21)),
  list(name = "quadratic, 4 factors, 11 levels", p = 0, X = function() quadratic_candidates(4, 11)),
  list(name = "quadratic, 5 factors, 7 levels", p = 0, X = function() quadratic_candidates(5, 7)),
  list(name = "Gaussian regressors", p = 0, X = function() gaussian_candidates(1e5, 10)),
  list(name = "Gaussian regressors", p = 0, X = function() gaussian_candidates(1e5, 25)),
  list(name = "Gaussian regressors", p = 0, X = function() gaussian_candidates(1e6, 10)),
  list(name = "Gaussian regressors", p = 0, X = function() gaussian_candidates(1e7, 5)))

skip_slow <- identical(Sys.getenv("QUILLON_BENCH_SKIP_SLOW"), "1")
repeats <- max(1L, as.integer(Sys.getenv("QUILLON_BENCH_REPEAT", "3")))
rows <- Sys.getenv("QUILLON_BENCH_ROWS")
rows <- if (nzchar(rows)) as.integer(strsplit(rows, ",")[[1]]) else seq_along(problems)
have_rex <- requireNamespace("OptimalDesign", quietly = TRUE)

fmt <- function(x, digits = 3) if (is.na(x)) "-" else formatC(x, digits = digits, format = "f")
fmt_eff <- function(x) if (is.na(x)) "-" else formatC(x, digits = 8, format = "f")

cat(sprintf("%-38s %9s %3s %8s %6s %8s %8s %12s %12s %12s %8s\n", "problem", "N", "m", "design()", "iter",
            "exch (s)", "REX (s)", "eff design", "eff exch", "eff REX", "REX/design"))
for (k in rows) {
  pr <- problems[[k]]
  X <- pr$X()
  x <- as_candidate_set(X)

  times <- numeric(repeats)
  for (i in seq_len(repeats)) {
    r <- elapsed(run_new(pr$p, x))
    times[i] <- r$time
  }
  new <- r$value
  t_new <- stats::median(times)
  e_new <- certified_efficiency(pr$p, X, new$idx, new$w)

  t_ex <- NA
  e_ex <- NA
  if (!(skip_slow && ncol(X) >= 1e5)) {
    ex <- elapsed(run_exchange(pr$p, X, new$value))
    t_ex <- ex$time
    e_ex <- certified_efficiency(pr$p, X, ex$value$idx, ex$value$w)
  }
  t_rex <- NA
  e_rex <- NA
  if (have_rex) {
    rx <- elapsed(run_rex(pr$p, X))
    t_rex <- rx$time
    e_rex <- certified_efficiency(pr$p, X, rx$value$idx, rx$value$w)
  }
  cat(sprintf("%-38s %9d %3d %8s %6d %8s %8s %12s %12s %12s %8s\n", pr$name, ncol(X), nrow(X), fmt(t_new),
              new$passes, fmt(t_ex, 2), fmt(t_rex, 2), fmt_eff(e_new), fmt_eff(e_ex), fmt_eff(e_rex),
              fmt(t_rex / t_new, 1)))
  rm(X, x)
  invisible(gc())
}
}
