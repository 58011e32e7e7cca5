# Speed of design() (the certified randomized exchange solver) against the exchange loop appro_opt_cpp
# and, when the package OptimalDesign is installed, its od_REX, all at the certified efficiency 0.999999.
# design() runs at the default thread count (option quillon.threads as set when the package loads) and
# at quillon.threads = 1, in turn.  The candidate set is built once with candidates() before the clock
# starts, as od_REX gets its matrix.  Every solver's efficiency is recomputed here in plain R from the
# design it returns (sensitivities of all candidates with R's own linear algebra).
#
#   R_LIBS=$PWD/.Rlib Rscript bench/speed.R                          (idle machine)
#   QUILLON_BENCH_BUSY=1 R_LIBS=$PWD/.Rlib Rscript bench/speed.R     (one core kept busy)
#
# With QUILLON_BENCH_BUSY=1 the script first starts a busy process of its own (a forked R process
# spinning on one core, which stops by itself after QUILLON_BENCH_BUSY_SECONDS, default 1800) and stops
# it by its process id when the table is done (or the script fails).
#
# Environment: QUILLON_BENCH_SKIP_SLOW=1 leaves out appro_opt_cpp on the rows with N >= 10^5 (the run then
# takes a few minutes); QUILLON_BENCH_REPEAT=k takes the median of k samples of design() at each thread
# count (default 5; a sample of a short run repeats it for about 0.2 s); QUILLON_BENCH_ROWS=1,3 runs only those rows.  Other scripts can take the problem
# builders and the efficiency check with options(quillon.bench.builders_only = TRUE); source("bench/speed.R").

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

# Emax model eta = e0 + emax d / (ed50 + d) at (e0, emax, ed50) = (0, 1, 15): its gradient at `N` doses
# on [0, 100].
emax_candidates <- function(N) {
  dose <- seq(0, 100, length.out = N)
  rbind(1, dose / (15 + dose), -dose / (15 + dose)^2)
}

# Efficiency lower bound of a design from the sensitivities of every candidate, computed in blocks: D
# (p = 0, full interest), A (p = 1, L = identity) and I (p = 1 with L = the mean of f f' over the
# candidates), all without base information.  For the linear criteria tr(L inv(M)) the bound is
# tr(L inv(M)) / max_x x' inv(M) L inv(M) x.
certified_efficiency <- function(p, X, idx, w, L = NULL) {
  m <- nrow(X)
  Xs <- X[, idx, drop = FALSE]
  M <- Xs %*% (w * t(Xs))
  Minv <- solve(M)
  if (p == 0) {
    A <- Minv
    base <- m
  } else {
    if (is.null(L)) L <- diag(m)
    A <- Minv %*% L %*% Minv
    base <- sum(L * Minv)
  }
  dmax <- -Inf
  for (first in seq(1, ncol(X), by = 1e6)) {
    cols <- first:min(ncol(X), first + 1e6 - 1)
    B <- X[, cols, drop = FALSE]
    dmax <- max(dmax, max(colSums(B * (A %*% B))))
  }
  if (p == 0) m / (m + dmax - m) else base / dmax
}

# Seconds per call of f(): a sample repeats f until it lasts about 0.2 s (short runs are otherwise
# lost in the clock's resolution and the machine's noise).
per_call <- function(f, inner) {
  t0 <- proc.time()[["elapsed"]]
  for (i in seq_len(inner)) value <- f()
  list(value = value, time = (proc.time()[["elapsed"]] - t0) / inner)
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

# design() with `threads` threads (NULL: the default).
run_new <- function(crit, x, threads = NULL) {
  if (!is.null(threads)) {
    old <- options(quillon.threads = threads)
    on.exit(options(old))
  }
  d <- design(x, criterion = crit, control = design_control(efficiency = target))
  list(idx = d$index, w = d$weight, passes = d$iterations, iter = d$iterations, value = d$value)
}

# The exchange loop with a tolerance on the largest sensitivity that gives the same bound (A and I: order
# 1 with interest R, R'R = L).
run_exchange <- function(crit, X, value, L) {
  m <- nrow(X)
  p <- if (crit == "D") 0L else 1L
  wb <- if (crit == "I") chol(L) else diag(m)
  base <- if (p == 0) m else value
  tol <- base * (1 / target - 1)
  r <- appro_opt_cpp(p, wb, 0L, X, matrix(0, m, m), integer(), 1L, 10000L, tol, FALSE, 1L, m)
  list(idx = r$index, w = r$weight)
}

run_rex <- function(crit, X) {
  r <- NULL
  utils::capture.output(r <- OptimalDesign::od_REX(t(X), crit = crit, eff = target, t.max = 600, track = FALSE))
  list(idx = r$supp, w = r$w.supp)
}

# A busy process of this script's own: a forked R process spinning on one core until `seconds` have
# passed.  Returns its process id.
start_busy <- function(seconds) {
  job <- parallel::mcparallel({
    deadline <- proc.time()[["elapsed"]] + seconds
    x <- 0
    while (proc.time()[["elapsed"]] < deadline) for (i in 1:1e6) x <- x + 1
    NULL
  }, silent = TRUE)
  job$pid
}

stop_busy <- function(pid) {
  if (is.null(pid)) return(invisible())
  tools::pskill(pid, tools::SIGTERM)
  invisible(parallel::mccollect(wait = FALSE))
}

if (!isTRUE(getOption("quillon.bench.builders_only"))) {
# ---- The table --------------------------------------------------------------------------------------

problems <- list(
  list(name = "quadratic, 3 factors, 21 levels", crit = "D", X = function() quadratic_candidates(3, 21)),
  list(name = "quadratic, 3 factors, 21 levels", crit = "A", X = function() quadratic_candidates(3, 21)),
  list(name = "quadratic, 3 factors, 21 levels", crit = "I", X = function() quadratic_candidates(3, 21)),
  list(name = "quadratic, 4 factors, 11 levels", crit = "D", X = function() quadratic_candidates(4, 11)),
  list(name = "quadratic, 5 factors, 7 levels", crit = "D", X = function() quadratic_candidates(5, 7)),
  list(name = "Emax, 10^4 doses", crit = "D", X = function() emax_candidates(1e4)),
  list(name = "Gaussian regressors", crit = "D", X = function() gaussian_candidates(1e5, 10)),
  list(name = "Gaussian regressors", crit = "D", X = function() gaussian_candidates(1e5, 25)),
  list(name = "Gaussian regressors", crit = "D", X = function() gaussian_candidates(1e6, 10)),
  list(name = "Gaussian regressors", crit = "D", X = function() gaussian_candidates(1e7, 5)))

skip_slow <- identical(Sys.getenv("QUILLON_BENCH_SKIP_SLOW"), "1")
repeats <- max(1L, as.integer(Sys.getenv("QUILLON_BENCH_REPEAT", "5")))
rows <- Sys.getenv("QUILLON_BENCH_ROWS")
rows <- if (nzchar(rows)) as.integer(strsplit(rows, ",")[[1]]) else seq_along(problems)
have_rex <- requireNamespace("OptimalDesign", quietly = TRUE)
busy <- identical(Sys.getenv("QUILLON_BENCH_BUSY"), "1")
busy_seconds <- as.numeric(Sys.getenv("QUILLON_BENCH_BUSY_SECONDS", "1800"))

fmt <- function(x, digits = 3) if (is.na(x)) "-" else formatC(x, digits = digits, format = "f")
fmt_eff <- function(x) if (is.na(x)) "-" else formatC(x, digits = 7, format = "f")

bench_table <- function() {
  cat(sprintf("%s; processor cores %s; default threads %s; load average %s\n",
              if (busy) "one core busy with a process of the benchmark's own" else "no busy process",
              parallel::detectCores(), getOption("quillon.threads"),
              paste(utils::head(scan("/proc/loadavg", what = "", quiet = TRUE), 3), collapse = " ")))
  cat(sprintf("%-32s %2s %8s %3s %9s %9s %6s %5s %8s %8s %10s %10s %10s %8s\n", "problem", "", "N", "m",
              "default s", "1 thread", "ratio", "iter", "exch (s)", "REX (s)", "eff design", "eff exch",
              "eff REX", "REX/def"))
  for (k in rows) {
    pr <- problems[[k]]
    X <- pr$X()
    x <- as_candidate_set(X)
    L <- if (pr$crit == "I") tcrossprod(X) / ncol(X) else NULL

    # Default and one thread in turn, so that a change in the machine's load hits both alike.
    first <- elapsed(run_new(pr$crit, x))$time
    inner <- max(1L, as.integer(ceiling(0.2 / max(first, 1e-4))))
    times <- matrix(NA_real_, repeats, 2)
    for (i in seq_len(repeats)) {
      r <- per_call(function() run_new(pr$crit, x), inner)
      times[i, 1] <- r$time
      times[i, 2] <- per_call(function() run_new(pr$crit, x, threads = 1L), inner)$time
    }
    new <- r$value
    t_new <- apply(times, 2, stats::median)
    e_new <- certified_efficiency(if (pr$crit == "D") 0 else 1, X, new$idx, new$w, L)

    t_ex <- NA
    e_ex <- NA
    if (!(skip_slow && ncol(X) >= 1e5)) {
      ex <- elapsed(run_exchange(pr$crit, X, new$value, L))
      t_ex <- ex$time
      e_ex <- certified_efficiency(if (pr$crit == "D") 0 else 1, X, ex$value$idx, ex$value$w, L)
    }
    t_rex <- NA
    e_rex <- NA
    if (have_rex) {
      rx <- elapsed(run_rex(pr$crit, X))
      t_rex <- rx$time
      e_rex <- certified_efficiency(if (pr$crit == "D") 0 else 1, X, rx$value$idx, rx$value$w, L)
    }
    cat(sprintf("%-32s %2s %8d %3d %9s %9s %6s %5d %8s %8s %10s %10s %10s %8s\n", pr$name, pr$crit, ncol(X),
                nrow(X), fmt(t_new[1], 4), fmt(t_new[2], 4), fmt(t_new[1] / t_new[2], 2), new$passes,
                fmt(t_ex, 2), fmt(t_rex, 3), fmt_eff(e_new), fmt_eff(e_ex), fmt_eff(e_rex),
                fmt(t_rex / t_new[1], 1)))
    rm(X, x)
    invisible(gc())
  }
}

busy_pid <- if (busy) start_busy(busy_seconds)
tryCatch(bench_table(), finally = stop_busy(busy_pid))
}
