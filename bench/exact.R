# Exact designs against OptimalDesign::od_KL and AlgDesign::optFederov (not a
# test; the peers are used for timing and values only, when installed).
#
#   R_LIBS=$PWD/.Rlib Rscript bench/exact.R [problem numbers, default all]
#
# Every design is judged the same way, in plain R from its points: the
# D-loss Psi = -ln det(X'X / n) / m (smaller is better), and its certified
# efficiency against the best exact design of n runs, b exp(Psi_A - Psi),
# with Psi_A and b the loss and certified efficiency of Quillon's approximate
# optimum. Times are elapsed seconds (the median of a few runs); a peer's time
# counts as at least 0.1 s.
# od_KL runs with rest.max = 10, t.max = 30; optFederov with its defaults.
# "ratio" is Quillon's time over the faster peer's (goal: at most 0.1), "as
# good" whether Quillon's loss is at most the best peer's (to 1e-9 relative).
# The machine may be shared: the load average is printed before and after;
# repeat a run before trusting a ratio.
library(Quillon)

has <- function(pkg) requireNamespace(pkg, quietly = TRUE)
peers <- c(od_KL = has("OptimalDesign"), optFederov = has("AlgDesign"))

grid <- function(k, levels) {
  g <- expand.grid(rep(list(seq(-1, 1, length.out = levels)), k))
  names(g) <- paste0("x", seq_len(k))
  g
}
quadratic <- function(k) {
  v <- paste0("x", seq_len(k))
  stats::as.formula(paste("~ (", paste(v, collapse = " + "), ")^2 +", paste0("I(", v, "^2)", collapse = " + ")))
}
main_effects <- function(k) stats::as.formula(paste("~", paste0("x", seq_len(k), collapse = " + ")))

problems <- list(
  list(name = "quadratic, 3 factors, 21^3", make = function() candidates(quadratic(3), grid(3, 21)), runs = c(10, 15, 20)),
  list(name = "quadratic, 4 factors, 11^4", make = function() candidates(quadratic(4), grid(4, 11)), runs = c(15, 20, 30)),
  list(name = "quadratic, 5 factors, 7^5", make = function() candidates(quadratic(5), grid(5, 7)), runs = c(21, 30)),
  list(name = "main effects, 2^11", make = function() candidates(main_effects(11), grid(11, 2)), runs = 12),
  list(name = "Gaussian, m = 10, 10^5 rows", make = function() {
    set.seed(2024)
    g <- as.data.frame(matrix(stats::rnorm(1e6), 1e5, 10, dimnames = list(NULL, paste0("x", 1:10))))
    candidates(stats::update(main_effects(10), ~ . - 1), g)
  }, runs = c(10, 20)),
  list(name = "Emax (local), dose 0-100 by 0.1", make = function() {
    candidates(~ e0 + emax * dose / (ed50 + dose), data.frame(dose = seq(0, 100, by = 0.1)),
               theta = c(e0 = 0, emax = 1, ed50 = 15))
  }, runs = c(6, 12))
)

args <- commandArgs(trailingOnly = TRUE)
chosen <- if (length(args)) as.integer(args) else seq_along(problems)

loss_of <- function(F, rows) {
  X <- F[rows, , drop = FALSE]
  M <- crossprod(X) / length(rows)
  d <- determinant(M)
  if (d$sign <= 0) Inf else -as.numeric(d$modulus) / ncol(F)
}
# Every solver runs `repeats` times (QUILLON_BENCH_REPEATS, default 3) and its
# median time counts: a single run of a few milliseconds is at the mercy of
# the machine. The value is that of the last run.
repeats <- max(1L, as.integer(Sys.getenv("QUILLON_BENCH_REPEATS", "3")))
timed <- function(expr) {
  e <- substitute(expr)
  env <- parent.frame()
  times <- numeric(repeats)
  for (i in seq_len(repeats)) times[i] <- system.time(value <- eval(e, env))[["elapsed"]]
  list(value = value, time = stats::median(times))
}

load_average <- function() {
  if (file.exists("/proc/loadavg")) paste(strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3], collapse = " ") else "unknown"
}
cat(sprintf("Load average (1, 5, 15 min) at the start: %s; %d cores\n", load_average(), parallel::detectCores()))
cat(sprintf("%-34s %4s | %8s %8s %8s | %7s %5s | %11s %11s %11s | %8s %8s %8s | %s\n", "problem", "runs", "Quillon",
            "od_KL", "optFed", "ratio", "<=0.1", "Psi Quillon", "Psi od_KL", "Psi optFed", "eff Q", "eff KL",
            "eff Fed", "as good"))
ratios <- numeric()
goods <- logical()
for (p in problems[chosen]) {
  x <- p$make()
  F <- t(x$engine$matrix)
  colnames(F) <- paste0("f", seq_len(ncol(F)))
  for (n in p$runs) {
    q <- timed(design(x, runs = n))
    d <- q$value
    approx <- d$approximate
    certify <- function(psi) min(1, approx$efficiency * exp(approx$value - psi))
    psi <- c(Quillon = loss_of(F, rep(d$index, d$count)), od_KL = NA, optFederov = NA)
    time <- c(Quillon = q$time, od_KL = NA, optFederov = NA)
    if (peers[["od_KL"]]) {
      k <- timed(suppressMessages(utils::capture.output(
        r <- OptimalDesign::od_KL(F, n, crit = "D", rest.max = 10, t.max = 30, echo = FALSE))))
      psi[["od_KL"]] <- loss_of(F, rep(seq_len(nrow(F)), r$w.best))
      time[["od_KL"]] <- max(k$time, 0.1)
    }
    if (peers[["optFederov"]]) {
      f <- timed(AlgDesign::optFederov(~ . + 0, data.frame(F), nTrials = n))
      psi[["optFederov"]] <- loss_of(F, f$value$rows)
      time[["optFederov"]] <- max(f$time, 0.1)
    }
    best_peer <- suppressWarnings(min(psi[-1], na.rm = TRUE))
    good <- if (is.finite(best_peer)) psi[["Quillon"]] <= best_peer + 1e-9 * abs(best_peer) else NA
    ratio <- time[["Quillon"]] / suppressWarnings(min(time[-1], na.rm = TRUE))
    ratios <- c(ratios, ratio)
    goods <- c(goods, good)
    cat(sprintf("%-34s %4d | %8.3f %8.3f %8.3f | %7.3f %5s | %11.6f %11.6f %11.6f | %8.6f %8.6f %8.6f | %s\n", p$name,
                n, time[[1]], time[[2]], time[[3]], ratio, if (is.finite(ratio)) format(ratio <= 0.1) else "NA",
                psi[[1]], psi[[2]], psi[[3]], certify(psi[[1]]), certify(psi[[2]]), certify(psi[[3]]), format(good)))
  }
}
if (length(ratios)) {
  cat(sprintf("Rows with ratio <= 0.1: %d of %d (largest ratio %.3f); as good as the best peer: %d of %d\n",
              sum(ratios <= 0.1, na.rm = TRUE), length(ratios), max(ratios, na.rm = TRUE), sum(goods, na.rm = TRUE),
              sum(!is.na(goods))))
}
cat(sprintf("Load average at the end: %s\n", load_average()))
